// The run's totals by code: every row's amount lands under its own code,
// however many codes the loans post and in whatever order they come.
#include "batch/run/run_totals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace duxam::batch {
namespace {

TEST(Totals, SumsEveryCodeApartAcrossMoreCodesThanAreRemembered) {
  // Six codes, some prefixes of others; row j (0 to 23) posts j + 1 under
  // code j % 6, two rows a loan: code c gets 4 rows, c+1 + c+7 + c+13 + c+19.
  const std::array<std::string, 6> codes{"INT", "INTE", "IN", "ADIC", "A", "B"};
  Totals totals;
  for (int loan = 0; loan < 12; ++loan) {
    std::vector<PostedRow> rows;
    for (int j = 2 * loan; j < 2 * loan + 2; ++j)
      rows.push_back({codes[static_cast<std::size_t>(j % 6)], static_cast<double>(j + 1)});
    const std::vector<RowKind> kinds(rows.size(), RowKind::kOther);
    totals.Count(rows, kinds);
  }
  const std::map<std::string, double, std::less<>> expected{{"INT", 40}, {"INTE", 44}, {"IN", 48},
                                                            {"ADIC", 52}, {"A", 56},   {"B", 60}};
  EXPECT_EQ(totals.by_code, expected);
  EXPECT_EQ(totals.rows, 24);
  EXPECT_EQ(totals.other_rows, 24);
  EXPECT_EQ(totals.other, 300);  // 1 + ... + 24
}

TEST(Totals, ACodeFirstMetWithMinusZeroKeepsItsSign) {
  Totals totals;
  const std::vector<PostedRow> rows{{"INT", -0.0}};
  const std::vector<RowKind> kinds{RowKind::kInterest};
  totals.Count(rows, kinds);
  ASSERT_EQ(totals.by_code.count("INT"), 1U);
  EXPECT_TRUE(std::signbit(totals.by_code.at("INT")));
  totals.Count(rows, kinds);  // -0 + -0 stays -0
  EXPECT_TRUE(std::signbit(totals.by_code.at("INT")));
}

}  // namespace
}  // namespace duxam::batch
