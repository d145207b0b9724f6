// The table's columns come from the text itself, not the locale: the tests
// run in the C locale, where wcwidth knows no character above ASCII.
#include "batch/display_width.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string_view>

namespace duxam::batch {
namespace {

using namespace std::string_view_literals;

class DisplayWidthInTheCLocale : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // What makes the locale useless here: it gives no width for é.
    ASSERT_EQ(wcwidth(L'\u00e9'), -1);
  }
};

TEST_F(DisplayWidthInTheCLocale, CountsTheColumnsAsShown) {
  struct Case {
    std::string_view text;
    std::size_t width;
    const char* why;
  };
  const Case cases[] = {
      {""sv, 0, "nothing"},
      {"M-05"sv, 4, "ASCII"},
      {"Jos\u00e9 Pe\u00f1a"sv, 9, "precomposed accents, 11 bytes"},
      {"Jose\u0301 Pen\u0303a"sv, 9, "combining accents take no column"},
      {"\u65e5\u672c\u8a9e"sv, 6, "wide East Asian characters, 2 each"},
      {"\uff21\uff22"sv, 4, "fullwidth letters, 2 each"},
      {"\ud55c\uad6d\uc5b4"sv, 6, "Hangul syllables, 2 each"},
      {"a\u200bb"sv, 2, "a zero width space"},
      {"a\tb"sv, 6, "a tab shows as \\x09"},
      {"a\0b"sv, 6, "a zero byte shows as \\x00"},
      {"\x7f"sv, 4, "DEL shows as \\x7F"},
      {"a\xc2\x85"sv, 9, "a C1 control (NEL) shows as \\xC2\\x85, as the table escapes it"},
      {"\x1b[31m"sv, 8, "an escape code cannot colour the table"},
      {"\xff"sv, 4, "a byte never in UTF-8"},
      {"\x80"sv, 4, "a stray continuation byte"},
      {"caf\xc3"sv, 7, "a character cut short at the end"},
      {"\xe2\x82"sv, 8, "a three-byte character cut short: each byte escaped"},
      {"\xe2\x82x"sv, 9, "a character cut short by an ASCII letter"},
      {"\xc0\xaf"sv, 8, "an overlong form"},
      {"\xed\xa0\x80"sv, 12, "a surrogate"},
      {"\xf4\x90\x80\x80"sv, 16, "beyond U+10FFFF"},
      {"\xf0\x9f\x98\x80"sv, 2, "an emoji"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.why;
}

TEST_F(DisplayWidthInTheCLocale, TakesOneCharacterOrOneEscapedByteAtATime) {
  struct Case {
    std::string_view text;
    ShownUnit first;
  };
  const Case cases[] = {
      {"ab"sv, {1, 1, false}},      {"\u00e9t\u00e9"sv, {2, 1, false}},    {"\u0301x"sv, {2, 0, false}},
      {"\u65e5x"sv, {3, 2, false}}, {"\xf0\x9f\x98\x80"sv, {4, 2, false}}, {"\n"sv, {1, 4, true}},
      {"\xc3("sv, {1, 4, true}},
  };
  for (const Case& c : cases) {
    const ShownUnit unit = FirstShownUnit(c.text);
    EXPECT_EQ(unit.length, c.first.length) << c.text;
    EXPECT_EQ(unit.width, c.first.width) << c.text;
    EXPECT_EQ(unit.escaped, c.first.escaped) << c.text;
  }
}

// A text cut to a width takes at most that many columns, ends in "…" when
// cut, and is never cut inside a character or an escaped byte.
TEST_F(DisplayWidthInTheCLocale, CutsToAWidthAtWholeCharacters) {
  struct Case {
    std::string_view text;
    std::size_t width;
    std::string_view cut;
  };
  const Case cases[] = {
      {"fortnight"sv, 9, "fortnight"sv},                   // fits: whole
      {"fortnight"sv, 8, "fortnig\u2026"sv},               // 7 letters and the "…"
      {"fortnight"sv, 1, "\u2026"sv},
      {"fortnight"sv, 0, ""sv},
      {"\u65e5\u672c\u8a9e"sv, 5, "\u65e5\u672c\u2026"sv},  // 2 + 2 + 1
      {"\u65e5\u672c\u8a9e"sv, 4, "\u65e5\u2026"sv},         // the second wide one does not fit in 3
      {"e\u0301te\u0301"sv, 3, "e\u0301te\u0301"sv},    // 3 columns: the accents take none
      {"e\u0301te\u0301"sv, 2, "e\u0301\u2026"sv},       // the accent stays with its e
      {"a\tbcd"sv, 5, "a\u2026"sv},                       // the tab's \x09 takes 4: no room for it
      {"a\tbcd"sv, 6, "a\t\u2026"sv},
  };
  for (const Case& c : cases) {
    const std::string cut = CutToWidth(c.text, c.width);
    EXPECT_EQ(cut, c.cut) << c.text << " to " << c.width;
    EXPECT_LE(DisplayWidth(cut), c.width) << c.text << " to " << c.width;
  }
}

// What a PostgreSQL session in UTF8 takes, and nothing that it refuses.
TEST(IsUtf8, TakesValidUtf8Only) {
  struct Case {
    std::string_view text;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {""sv, true, "nothing"},
      {"2026-01-M"sv, true, "ASCII"},
      {"Jos\u00e9 \u65e5\xf0\x9f\x98\x80"sv, true, "two, three and four bytes"},
      {"a\tb\x7f"sv, true, "controls are UTF-8"},
      {"caf\xe9"sv, false, "Latin-1"},
      {"\x80"sv, false, "a stray continuation byte"},
      {"caf\xc3"sv, false, "a character cut short at the end"},
      {"\xe2\x82x"sv, false, "a character cut short by an ASCII letter"},
      {"\xc0\xaf"sv, false, "an overlong form"},
      {"\xed\xa0\x80"sv, false, "a surrogate"},
      {"\xf4\x90\x80\x80"sv, false, "beyond U+10FFFF"},
      {"ok\xff"sv, false, "a byte never in UTF-8 after valid text"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.text), c.valid) << c.why;
}

}  // namespace
}  // namespace duxam::batch
