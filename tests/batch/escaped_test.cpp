// What reaches a terminal: control characters and bytes that are not UTF-8
// shown as \xHH, each such byte on its own; every valid character kept as
// it is. The expected texts are worked out byte by byte from that rule.
#include <gtest/gtest.h>

#include <string_view>

#include "batch/output/output.hpp"

namespace duxam::batch {
namespace {

using namespace std::string_view_literals;

TEST(Escaped, ShowsEachByteThatIsNoCharacterAsItsHexCode) {
  struct Case {
    std::string_view text;
    std::string_view shown;
    const char* why;
  };
  const Case cases[] = {
      {""sv, ""sv, "nothing"},
      {"M-05 Jos\u00e9 Pe\u00f1a"sv, "M-05 Jos\u00e9 Pe\u00f1a"sv, "ASCII and two-byte characters kept"},
      {"\u65e5\xf0\x9f\x98\x80"sv, "\u65e5\xf0\x9f\x98\x80"sv, "three- and four-byte characters kept"},
      {"\u00a0\u0800\U0010ffff"sv, "\u00a0\u0800\U0010ffff"sv, "the first character after C1, of 3 bytes, the last"},
      {"\xef\xbf\xbe\xef\xbf\xbf"sv, "\xef\xbf\xbe\xef\xbf\xbf"sv, "noncharacters are valid UTF-8"},
      {"a\tb\nc\rd"sv, "a\\x09b\\x0Ac\\x0Dd"sv, "C0 controls"},
      {"\0\x1f\x7f"sv, "\\x00\\x1F\\x7F"sv, "the zero byte, the last C0 control, DEL"},
      {"\x1b[2J"sv, "\\x1B[2J"sv, "an escape sequence cannot drive the terminal"},
      {"a\xc2\x80\xc2\x9f"sv, "a\\xC2\\x80\\xC2\\x9F"sv, "C1 controls: both bytes"},
      {"\xff\xfe"sv, "\\xFF\\xFE"sv, "bytes never in UTF-8"},
      {"\x80x\xbf"sv, "\\x80x\\xBF"sv, "stray continuation bytes"},
      {"caf\xc3"sv, "caf\\xC3"sv, "a character cut short at the end"},
      {"\xe2\x82x"sv, "\\xE2\\x82x"sv, "cut short by an ASCII letter: each byte, the letter kept"},
      {"\xe2\x28\xa1"sv, "\\xE2(\\xA1"sv, "a lead byte, then no continuation"},
      {"\xc0\xaf\xc1\xbf"sv, "\\xC0\\xAF\\xC1\\xBF"sv, "overlong two-byte forms"},
      {"\xe0\x9f\xbf"sv, "\\xE0\\x9F\\xBF"sv, "an overlong three-byte form"},
      {"\xf0\x8f\xbf\xbf"sv, "\\xF0\\x8F\\xBF\\xBF"sv, "an overlong four-byte form"},
      {"\xed\xa0\x80\xed\xbf\xbf"sv, "\\xED\\xA0\\x80\\xED\\xBF\\xBF"sv, "surrogates"},
      {"\xf4\x90\x80\x80"sv, "\\xF4\\x90\\x80\\x80"sv, "beyond U+10FFFF"},
      {"\xf5\x80\x80\x80"sv, "\\xF5\\x80\\x80\\x80"sv, "a lead byte beyond U+10FFFF"},
      {"\xf0\x9f\x98"sv, "\\xF0\\x9F\\x98"sv, "a four-byte character cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.shown) << c.why;
}

}  // namespace
}  // namespace duxam::batch
