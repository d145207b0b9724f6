#include "batch/display_width.hpp"

#include <utf8proc.h>

namespace duxam::batch {
namespace {

// As Escaped shows them: C0 controls, DEL and the C1 controls (U+0080 to
// U+009F), whose two bytes each show as \xNN.
bool ShownEscaped(utf8proc_int32_t codepoint) {
  return codepoint < 0x20 || (codepoint >= 0x7F && codepoint < 0xA0);
}


void AppendEscapedByte(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

ShownUnit FirstShownUnit(std::string_view text) {
  // Most texts are printable ASCII, a column a byte: no need to decode.
  if (const auto byte = static_cast<unsigned char>(text.front()); byte >= 0x20 && byte < 0x7F) return {1, 1, false};
  utf8proc_int32_t codepoint = -1;
  const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                   static_cast<utf8proc_ssize_t>(text.size()), &codepoint);
  if (length <= 0 || ShownEscaped(codepoint)) return {1, kEscapedByteWidth, true};
  // utf8proc gives a width in [0, 2] for every valid code point.
  return {static_cast<std::size_t>(length), static_cast<std::size_t>(utf8proc_charwidth(codepoint)), false};
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const ShownUnit unit = FirstShownUnit(text);
    width += unit.width;
    text.remove_prefix(unit.length);
  }
  return width;
}

bool IsUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t codepoint = -1;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codepoint);
    if (length <= 0) return false;
    at += length;
  }
  return true;
}

// What is shown escaped, and how much of the text a character takes, is
// the table's own rule (FirstShownUnit, from utf8proc's decoder): the
// escapes and the columns they are given never disagree.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const ShownUnit unit = FirstShownUnit(text);
    if (unit.escaped) AppendEscapedByte(out, static_cast<unsigned char>(text.front()));
    else out.append(text.substr(0, unit.length));
    text.remove_prefix(unit.length);
  }
  return out;
}

std::string CutToWidth(std::string_view text, std::size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  if (width == 0) return {};
  const std::size_t room = width - 1;  // "…" takes one column
  std::size_t used = 0;
  std::size_t kept = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const ShownUnit unit = FirstShownUnit(rest);
    if (used + unit.width > room) break;
    used += unit.width;
    kept += unit.length;
    rest.remove_prefix(unit.length);
  }
  return std::string(text.substr(0, kept)) + "\xE2\x80\xA6";  // U+2026 in UTF-8
}

}  // namespace duxam::batch
