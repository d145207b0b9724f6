// The columns a text takes in the table format, worked out from its UTF-8
// bytes alone: the C locale's wcwidth knows no character above ASCII, so the
// widths come from utf8proc's tables (East Asian wide and fullwidth
// characters 2 columns, combining marks and other zero-width characters 0,
// the rest 1).
//
// The table shows a byte it cannot show as a character escaped, as the four
// columns of `\xNN`: a C0 control (U+0000 to U+001F), DEL, each byte of a C1 control
// (U+0080 to U+009F), and every byte
// that is not part of valid UTF-8 (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, anything above U+10FFFF). After an
// invalid byte the text is read again from the next byte, so a sequence cut
// short shows each of its bytes escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duxam::batch {

// The columns of the escaped form `\xNN` of one byte.
inline constexpr std::size_t kEscapedByteWidth = 4;

// The first unit of a text as the table shows it: one character (its bytes
// and columns) or one byte shown escaped.
struct ShownUnit {
  std::size_t length;  // bytes of the text it takes, [1, 4]
  std::size_t width;   // columns it takes, [0, 4]
  bool escaped;        // shown as \xNN
};
// `text` must not be empty.
ShownUnit FirstShownUnit(std::string_view text);

// The columns the whole text takes as shown.
std::size_t DisplayWidth(std::string_view text);

// Whether the whole text is valid UTF-8, as utf8proc reads it (no overlong
// form, surrogate or code point above U+10FFFF): what a PostgreSQL session
// in UTF8 takes.
bool IsUtf8(std::string_view text);

// A text as it may reach a terminal: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 shown as \xHH; valid UTF-8 kept as it is.
std::string Escaped(std::string_view text);

// A text cut to at most `width` columns as shown: whole when it fits,
// otherwise as many of its first characters as leave one column for "…",
// and the "…". Never cut inside a character or an escaped byte; a
// combining mark stays with the character before it.
std::string CutToWidth(std::string_view text, std::size_t width);

}  // namespace duxam::batch
