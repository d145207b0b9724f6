// The run's rows on standard output, one row at a time: a readable table,
// CSV (RFC 4180) or JSON (an array of objects keyed by column name).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace duxam::batch {

enum class Format { kTable, kCsv, kJson };

// A cell: a text, a whole number, an amount, or nothing (JSON null, an
// empty CSV field, a blank table cell).
using Cell = std::variant<std::monostate, std::string_view, std::int64_t, double>;

struct OutputColumn {
  std::string_view name;
  std::size_t width = 0;  // table format: the widest cell the caller expects
};

// An amount as the shortest text that reads back as the same REAL.
std::string FormatAmount(double value);

class RowWriter {
 public:
  RowWriter(std::FILE* out, Format format, std::vector<OutputColumn> columns);
  void Write(std::span<const Cell> cells);
  // Ends the output (the closing bracket of JSON).
  void Finish();

 private:
  std::FILE* out_;
  Format format_;
  std::vector<OutputColumn> columns_;
  std::int64_t rows_ = 0;
};

}  // namespace duxam::batch
