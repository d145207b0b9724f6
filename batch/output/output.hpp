// The run's rows on standard output, one row at a time: a readable table,
// CSV (RFC 4180), JSON (an array of objects keyed by column name) or JSON
// Lines (one such object a line, nothing around them, so that a reader can
// take each row as it comes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/display_width.hpp"

namespace duxam::batch {

enum class Format { kTable, kCsv, kJson, kJsonl };

// Standard output could not take the output whole (full disk, closed pipe,
// file size limit, closed descriptor): nothing may be stored.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format -o FILE's extension names (ASCII case ignored): .csv, .json,
// .jsonl or .ndjson, .txt the table; none for any other, or none at all.
// Where --format is not given, a file's name says what it holds.
std::optional<Format> FormatOfFileName(std::string_view file);

// Makes output failures errors and keeps standard output standard output,
// once, before anything else: SIGPIPE and SIGXFSZ are ignored so that a
// write fails with EPIPE or EFBIG instead of killing the process, and a
// closed descriptor 0, 1 or 2 is filled with /dev/null, so that no file the
// process opens later (the run's temporary file, the database) becomes its
// standard output. True when standard output was closed.
bool PrepareStandardStreams();

// Flushes standard output (and std::cout) and closes it; OutputError when
// any write to it failed, or the flush or the close.
void CloseStandardOutput();


// A value that is already JSON text (an array of texts): JSON and JSON
// Lines embed it as it is, CSV and the table show its text.
struct JsonText {
  std::string_view text;
};

// A cell: a text, a whole number, an amount, a JSON value, or nothing (JSON
// null, an empty CSV field, a blank table cell).
using Cell = std::variant<std::monostate, std::string_view, std::int64_t, double, JsonText>;

struct OutputColumn {
  std::string_view name;
  std::size_t width = 0;  // table format: the widest cell the caller expects, in columns
};

// The decimals of --decimals: none shows every amount exactly.
using Decimals = std::optional<int>;

// An amount as the shortest text that reads back as the same REAL.
std::string FormatAmount(double value);

// A cell's text as every format prints it: an amount's rounded to
// `decimals` when given, nothing's empty.
std::string CellText(const Cell& cell, Decimals decimals);

// The columns a cell takes in the table format: its text's display width,
// escapes included.
std::size_t WidthOf(const Cell& cell, Decimals decimals);

// Where output goes, and its name for messages.
struct Destination {
  std::FILE* stream = stdout;
  std::string_view name = "standard output";
};

// Text already formatted handed to the stream of `out`, and the stream
// flushed, as RowWriter hands its own: a failure is an OutputError naming
// the destination.
void WriteOutput(Destination out, std::string_view text);
void FlushOutput(Destination out);

class RowWriter {
 public:
  // `gap`: the blanks between two columns of the table.
  RowWriter(Destination out, Format format, std::vector<OutputColumn> columns, Decimals decimals = {},
            std::size_t gap = 2);
  ~RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  void Write(std::span<const Cell> cells);
  // Ends the output (the closing bracket of JSON) and hands all of it to
  // the stream.
  void Finish();

 private:
  // Hands the pending output to the stream.
  void Flush();
  void AppendJsonValue(const Cell& cell);

  std::FILE* out_;
  std::string_view destination_;
  Format format_;
  std::vector<OutputColumn> columns_;
  Decimals decimals_;
  std::string gap_;  // table format: between two columns
  std::int64_t rows_ = 0;
  std::vector<std::string> json_keys_;  // JSON, JSON Lines: each column's key and its colon
  std::string pending_;  // the lines not yet handed to the stream
  std::string cell_;     // table format: the cell being written
};

class OutputFile;

// Where a run's output goes: standard output, or the file of -o, which is
// replaced only by Publish, after the commit.
class RunOutput {
 public:
  // `path` empty: standard output.
  explicit RunOutput(const std::string& path);
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  Destination destination() const;
  std::FILE* stream() const { return destination().stream; }
  // The whole output handed to the system (and, for a file, synced to the
  // disk): OutputError when any of it could not be written.
  void Finish();
  // Makes the output the file's content; nothing for standard output.
  void Publish();

 private:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace duxam::batch
