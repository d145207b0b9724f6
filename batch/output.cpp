#include "batch/output.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace duxam::batch {
namespace {

// A field of CSV: quoted when it holds a comma, a quote or a line break,
// its quotes doubled.
void AppendCsvField(std::string& line, std::string_view text) {
  const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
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

bool IsNumber(const Cell& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

}  // namespace

std::string FormatAmount(double value) {
  NumberText room;
  return std::string(CellText(value, room));
}

std::string_view CellText(const Cell& cell, NumberText& room) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return *text;
  std::to_chars_result result{room.data(), {}};
  if (const auto* whole = std::get_if<std::int64_t>(&cell))
    result = std::to_chars(room.data(), room.data() + room.size(), *whole);
  else if (const auto* amount = std::get_if<double>(&cell))
    result = std::to_chars(room.data(), room.data() + room.size(), *amount);
  return {room.data(), static_cast<std::size_t>(result.ptr - room.data())};
}

RowWriter::RowWriter(std::FILE* out, Format format, std::vector<OutputColumn> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
  std::string header;
  switch (format_) {
    case Format::kTable:
      for (OutputColumn& c : columns_) {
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
    case Format::kJson: std::fputs("[", out_); break;
  }
}

void RowWriter::Write(std::span<const Cell> cells) {
  line_.clear();
  NumberText room;
  switch (format_) {
    case Format::kTable:
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string_view text = CellText(cells[i], room);
        const std::size_t pad = columns_[i].width > text.size() ? columns_[i].width - text.size() : 0;
        if (i > 0) line_ += "  ";
        // Amounts line up on the right, texts on the left.
        if (IsNumber(cells[i])) line_.append(pad, ' ');
        line_ += text;
        if (!IsNumber(cells[i])) line_.append(pad, ' ');
      }
      line_.erase(line_.find_last_not_of(' ') + 1);
      line_ += "\n";
      break;
    case Format::kCsv:
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line_ += ',';
        AppendCsvField(line_, CellText(cells[i], room));
      }
      line_ += "\r\n";
      break;
    case Format::kJson: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (std::size_t i = 0; i < cells.size(); ++i) object[std::string(columns_[i].name)] = JsonOf(cells[i]);
      // Texts cut inside a multi-byte character are not UTF-8: replaced, not refused.
      line_ = (rows_ > 0 ? ",\n" : "\n") + object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    }
  }
  std::fputs(line_.c_str(), out_);
  ++rows_;
}

void RowWriter::Finish() {
  if (format_ == Format::kJson) std::fputs(rows_ > 0 ? "\n]\n" : "]\n", out_);
  std::fflush(out_);
}

}  // namespace duxam::batch
