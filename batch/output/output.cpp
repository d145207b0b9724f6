#include "batch/output/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "batch/display_width.hpp"
#include "batch/output/amount_text.hpp"
#include "batch/output/output_file.hpp"

namespace duxam::batch {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }


// A failed write to standard output, as errno tells it.
constexpr std::string_view kStandardOutput = "standard output";

// A failed write to `destination`, as errno tells it.
[[noreturn]] void FailOutput(std::string_view destination = kStandardOutput) {
  throw OutputError("cannot write " + std::string(destination) + ": " + std::strerror(errno));
}

// A field of CSV: quoted when it holds a comma, a quote, a line break or
// another control character, its quotes doubled.
void AppendCsvField(std::string& line, std::string_view text) {
  const auto special = [](char c) {
    return c == ',' || c == '"' || IsControl(static_cast<unsigned char>(c));
  };
  if (std::none_of(text.begin(), text.end(), special)) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

nlohmann::ordered_json JsonOf(const Cell& cell) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return std::string(*text);
  if (const auto* whole = std::get_if<std::int64_t>(&cell)) return *whole;
  if (const auto* amount = std::get_if<double>(&cell)) return *amount;
  return nullptr;
}

// Texts cut inside a multi-byte character are not UTF-8: replaced, not refused.
std::string JsonTextOf(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A byte JSON writes as it is inside a string: printable ASCII but the
// quote and the backslash.
bool IsPlainJsonByte(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

bool IsNumber(const Cell& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

}  // namespace

std::optional<Format> FormatOfFileName(std::string_view file) {
  static constexpr std::pair<std::string_view, Format> kExtensions[] = {
      {".csv", Format::kCsv}, {".json", Format::kJson}, {".jsonl", Format::kJsonl},
      {".ndjson", Format::kJsonl}, {".txt", Format::kTable}};
  // The extension of the last name: "rows.csv", never ".csv" (a hidden
  // file's whole name) or "out.d/rows".
  std::string extension = std::filesystem::path(file).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, format] : kExtensions)
    if (extension == name) return format;
  return std::nullopt;
}

bool PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one.
    if (open("/dev/null", O_RDWR) != fd) std::abort();  // nothing to report on: no stderr yet
    stdout_closed = stdout_closed || fd == STDOUT_FILENO;
  }
  return stdout_closed;
}

void CloseStandardOutput() {
  std::cout.flush();
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && !std::cout.bad();
  const int write_error = errno != 0 ? errno : EIO;  // a failed printf leaves only the stream's flag
  const bool closed = std::fclose(stdout) == 0;
  if (!written) errno = write_error;
  if (!written || !closed) FailOutput();
}

std::string FormatAmount(double value) { return AmountText(value, std::nullopt); }

namespace {

// A cell's text appended to `out`, as CellText gives it.
void AppendCellText(std::string& out, const Cell& cell, Decimals decimals) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) {
    out += *text;
  } else if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
    std::array<char, 24> room;
    out.append(room.data(), std::to_chars(room.data(), room.data() + room.size(), *whole).ptr);
  } else if (const auto* amount = std::get_if<double>(&cell)) {
    AppendAmountText(out, *amount, decimals);
  } else if (const auto* json = std::get_if<JsonText>(&cell)) {
    out += json->text;
  }
}

// Output is handed to the stream in pieces of about this size, not a line
// at a time.
constexpr std::size_t kOutputPiece = std::size_t{64} << 10;

}  // namespace

std::string CellText(const Cell& cell, Decimals decimals) {
  std::string text;
  AppendCellText(text, cell, decimals);
  return text;
}

std::size_t WidthOf(const Cell& cell, Decimals decimals) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return DisplayWidth(*text);
  if (const auto* json = std::get_if<JsonText>(&cell)) return DisplayWidth(json->text);
  return CellText(cell, decimals).size();
}

RowWriter::RowWriter(Destination out, Format format, std::vector<OutputColumn> columns, Decimals decimals,
                     std::size_t gap)
    : out_(out.stream), destination_(out.name), format_(format), columns_(std::move(columns)),
      decimals_(decimals), gap_(gap, ' ') {
  std::string header;
  switch (format_) {
    case Format::kTable:
      for (OutputColumn& c : columns_) {
        c.width = std::max(c.width, c.name.size());
        if (!header.empty()) header += gap_;
        header += std::string(c.name) + std::string(c.width - c.name.size(), ' ');
      }
      header.erase(header.find_last_not_of(' ') + 1);
      header += "\n";
      break;
    case Format::kCsv:
      for (const OutputColumn& c : columns_) header += (header.empty() ? "" : ",") + std::string(c.name);
      header += "\r\n";
      break;
    case Format::kJson:
    case Format::kJsonl:
      if (format_ == Format::kJson) header = "[";
      for (const OutputColumn& c : columns_) json_keys_.push_back(JsonTextOf(std::string(c.name)) + ':');
      break;
  }
  pending_ = std::move(header);
}

// What is still pending goes to the stream even when the output ends
// early (a failure while the rows are read), as each line did before it
// was kept back; a failure here is the stream's, known at its close.
RowWriter::~RowWriter() {
  if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), out_);
}

void RowWriter::Write(std::span<const Cell> cells) {
  switch (format_) {
    case Format::kTable: {
      const std::size_t line = pending_.size();
      for (std::size_t i = 0; i < cells.size(); ++i) {
        cell_.clear();
        AppendCellText(cell_, cells[i], decimals_);
        // A line break or an escape sequence in a text would forge a row
        // or drive the terminal; a number's text is plain ASCII.
        const bool number = IsNumber(cells[i]);
        if (!number) cell_ = Escaped(cell_);
        // Padded to the columns the text takes on the screen, not its bytes.
        const std::size_t width = number ? cell_.size() : WidthOf(cells[i], decimals_);
        const std::size_t pad = columns_[i].width > width ? columns_[i].width - width : 0;
        if (i > 0) pending_ += gap_;
        // Amounts line up on the right, texts on the left.
        if (number) pending_.append(pad, ' ');
        pending_ += cell_;
        if (!number) pending_.append(pad, ' ');
      }
      const std::size_t last = pending_.find_last_not_of(' ');
      pending_.erase(last == std::string::npos || last < line ? line : last + 1);
      pending_ += "\n";
      break;
    }
    case Format::kCsv:
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) pending_ += ',';
        // A number's text holds no character that CSV quotes.
        if (const auto* text = std::get_if<std::string_view>(&cells[i])) AppendCsvField(pending_, *text);
        else if (const auto* json = std::get_if<JsonText>(&cells[i])) AppendCsvField(pending_, json->text);
        else AppendCellText(pending_, cells[i], decimals_);
      }
      pending_ += "\r\n";
      break;
    case Format::kJson:
    case Format::kJsonl:
      if (format_ == Format::kJson) pending_ += rows_ > 0 ? ",\n{" : "\n{";
      else pending_ += '{';
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) pending_ += ',';
        pending_ += json_keys_[i];
        AppendJsonValue(cells[i]);
      }
      pending_ += format_ == Format::kJson ? "}" : "}\n";
      break;
  }
  ++rows_;
  if (pending_.size() >= kOutputPiece) Flush();
}

void WriteOutput(Destination out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out.stream) != text.size()) FailOutput(out.name);
}

// A write that failed in the stream's buffer shows here at the latest.
void FlushOutput(Destination out) {
  if (std::fflush(out.stream) != 0 || std::ferror(out.stream) != 0) FailOutput(out.name);
}

// Handed once, failed or not: the destructor hands what is left.
void RowWriter::Flush() {
  try {
    WriteOutput({out_, destination_}, pending_);
  } catch (const OutputError&) {
    pending_.clear();
    throw;
  }
  pending_.clear();
}

// A rounded amount is written as its decimal text, "2.60" as it reads on
// screen; an exact one as JSON's shortest number.
void RowWriter::AppendJsonValue(const Cell& cell) {
  const auto* amount = std::get_if<double>(&cell);
  const auto* text = std::get_if<std::string_view>(&cell);
  if (const auto* json = std::get_if<JsonText>(&cell)) {
    pending_ += json->text;
  } else if (amount != nullptr && decimals_ && std::isfinite(*amount)) {
    AppendAmountText(pending_, *amount, decimals_);
  } else if (text != nullptr && std::all_of(text->begin(), text->end(), IsPlainJsonByte)) {
    // Most keys and codes: the library's text would be these bytes quoted.
    pending_ += '"';
    pending_ += *text;
    pending_ += '"';
  } else if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
    AppendCellText(pending_, *whole, decimals_);
  } else {
    pending_ += JsonTextOf(JsonOf(cell));
  }
}

void RowWriter::Finish() {
  if (format_ == Format::kJson) pending_ += rows_ > 0 ? "\n]\n" : "]\n";
  Flush();
  FlushOutput({out_, destination_});
}

RunOutput::RunOutput(const std::string& path) {
  if (!path.empty()) file_ = std::make_unique<OutputFile>(path);
}

RunOutput::~RunOutput() = default;

Destination RunOutput::destination() const {
  return file_ ? Destination{file_->stream(), file_->path()} : Destination{};
}

void RunOutput::Finish() {
  if (file_) return file_->Finish();
  // A failure (a full disk, a reader gone) is known before anything is stored.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) FailOutput();
}

void RunOutput::Publish() {
  if (file_) file_->Publish();
}

}  // namespace duxam::batch
