/*
 * Checks how host texts compare, trim, match switches and fit fixed rooms, using literal strings
 * and no state shared between tests. Comparison ignores trailing blanks but not leading ones, and
 * a text counts as not blank only when it is greater than the empty text.
 */
#include "host/text.hpp"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

namespace duxam::host {
namespace {

TEST(Text, ComparisonPadsTheShorterWithBlanks) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  // The sv suffix keeps the zero byte in the view's length; without it the view would end at "N"
  // and compare equal.
  const Case cases[] = {
      {"A", "A", 0},       {"A  ", "A", 0},    {"", "   ", 0},   {"A", "a", -1},
      {" A", "A", -1},     {"AB", "A", 1},     {"A\t", "A", -1},  // a tab is below the blank
      {"\xE9", "z", 1},                                            // bytes compare unsigned
      {"N\0"sv, "N", -1},                                          // a zero byte is no blank
  };
  for (const Case& c : cases) {
    const int r = CompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(Text, NotBlankMeansGreaterThanEmpty) {
  EXPECT_TRUE(IsNotBlank("I01"));
  EXPECT_TRUE(IsNotBlank("  x"));
  EXPECT_FALSE(IsNotBlank(""));
  EXPECT_FALSE(IsNotBlank("    "));
  EXPECT_FALSE(IsNotBlank("\t"));  // below the blank: compares less
}

TEST(Text, TrimRemovesTrailingSpacesOnly) {
  EXPECT_EQ(TrimTrailingBlanks("AB  "), "AB");
  EXPECT_EQ(TrimTrailingBlanks("  AB"), "  AB");
  EXPECT_EQ(TrimTrailingBlanks("AB\t"), "AB\t");
  EXPECT_EQ(TrimTrailingBlanks("   "), "");
}

TEST(Text, SwitchIsTrimmedAndUpperCased) {
  struct Case {
    std::string_view text;
    bool matches_n;
  };
  // Only trailing blanks are dropped before the match, so " N" fails.
  const Case cases[] = {{"N", true},   {"n", true},    {"N   ", true}, {" N", false},
                        {"NO", false}, {"", false},    {"D", false},  {"\xF1", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchesSwitch(c.text, "N"), c.matches_n) << '"' << c.text << '"';
}

// One of the five bytes holds the closing zero. The shorter second text must leave nothing of
// "NORM" behind.
TEST(Text, CStringKeepsAtMostNMinusOne) {
  CString<5> s;
  EXPECT_EQ(s.View(), "");
  s.Assign("NORMAL");
  EXPECT_EQ(s.View(), "NORM");
  EXPECT_STREQ(s.CStr(), "NORM");
  s.Assign("N");
  EXPECT_EQ(s.View(), "N");
}

TEST(Text, FixedStringPadsAndCuts) {
  EXPECT_EQ(FixedString<4>{}.View(), "    ");
  EXPECT_EQ(FixedString<4>{"S"}.View(), "S   ");
  EXPECT_EQ(FixedString<4>{"SIEMPRE"}.View(), "SIEM");
}

}  // namespace
}  // namespace duxam::host
