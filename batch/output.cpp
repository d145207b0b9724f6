/*
 * Prints rows of typed cells to a stream as they arrive, as a table, CSV or JSON. The constructor
 * writes the header or the opening bracket, each Write adds one row, and Finish closes the JSON
 * array and flushes, so they must run in that order with Finish called once. Table and CSV turn
 * cells into text, while JSON keeps their types. Cells match columns by position, so a row may not
 * hold more cells than there are columns.
 */
#include "batch/output.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace duxam::batch {
namespace {

std::string CellText(const Cell& cell) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return std::string(*text);
  if (const auto* whole = std::get_if<std::int64_t>(&cell)) return std::to_string(*whole);
  if (const auto* amount = std::get_if<double>(&cell)) return FormatAmount(*amount);
  return {};
}

// Inner quotes are doubled: a"b becomes "a""b", and a text without special characters passes
// unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Numbers stay JSON numbers; the library writes an infinite or NaN amount as null.
nlohmann::ordered_json JsonOf(const Cell& cell) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return std::string(*text);
  if (const auto* whole = std::get_if<std::int64_t>(&cell)) return *whole;
  if (const auto* amount = std::get_if<double>(&cell)) return *amount;
  return nullptr;
}

bool IsNumber(const Cell& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

}  // namespace

std::string FormatAmount(double value) {
  char text[32];
  // The shorter of plain and scientific notation is chosen, plain on a tie: 2.50 gives 2.5, and
  // 100000 gives 1e+05. No terminator is written, so result.ptr marks the end.
  const auto result = std::to_chars(std::begin(text), std::end(text), value);
  return {text, result.ptr};
}

RowWriter::RowWriter(std::FILE* out, Format format, std::vector<OutputColumn> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  std::string header;
  switch (format_) {
    case Format::kTable:
      for (OutputColumn& c : columns_) {
        // Stored back for Write to use, and never below the name's length, which keeps the
        // unsigned subtraction below from wrapping.
        c.width = std::max(c.width, c.name.size());
        if (!header.empty()) header += "  ";
        header += std::string(c.name) + std::string(c.width - c.name.size(), ' ');
      }
      header.erase(header.find_last_not_of(' ') + 1);
      std::fprintf(out_, "%s\n", header.c_str());
      break;
    case Format::kCsv:
      for (const OutputColumn& c : columns_) header += (header.empty() ? "" : ",") + std::string(c.name);
      std::fprintf(out_, "%s\r\n", header.c_str());
      break;
    // No line break yet: the first row brings its own, so an empty result reads [] on one line.
    case Format::kJson: std::fputs("[", out_); break;
  }
}

void RowWriter::Write(std::span<const Cell> cells) {
  std::string line;
  switch (format_) {
    case Format::kTable:
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string text = CellText(cells[i]);
        // A text wider than its column is written whole with no padding, pushing the rest of the
        // line right.
        const std::size_t pad = columns_[i].width > text.size() ? columns_[i].width - text.size() : 0;
        if (i > 0) line += "  ";
        // Amounts line up on the right, texts on the left.
        line += IsNumber(cells[i]) ? std::string(pad, ' ') + text : text + std::string(pad, ' ');
      }
      // On an all-blank line the search gives npos, and adding 1 wraps to 0, so the whole line is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      line += "\n";
      break;
    case Format::kCsv:
      for (std::size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + CsvField(CellText(cells[i]));
      line += "\r\n";
      break;
    case Format::kJson: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (std::size_t i = 0; i < cells.size(); ++i) object[std::string(columns_[i].name)] = JsonOf(cells[i]);
      // Texts cut inside a multi-byte character are not UTF-8: replaced, not refused.
      line = (rows_ > 0 ? ",\n" : "\n") + object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    }
  }
  std::fputs(line.c_str(), out_);
  // Counted after writing, so the first JSON row sees 0 and gets no comma before it.
  ++rows_;
}

void RowWriter::Finish() {
  if (format_ == Format::kJson) std::fputs(rows_ > 0 ? "\n]\n" : "]\n", out_);
  std::fflush(out_);
}

}  // namespace duxam::batch
