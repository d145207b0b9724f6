// The arithmetic of the rules on plain values; expected values worked by
// hand from the rules and their worked examples.
#include "interest/formulas.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

#include "support/day_printing.hpp"

namespace duxam::formulas {
namespace {

using host::DATE;

// DATE takes month, day, year; this puts the year first so that the tables below read in calendar
// order.
DayNumber D(int year, int month, int day) { return DATE(month, day, year); }

TEST(Days30_360, DaysOfTheMonthAsTheyAre) {
  struct Case {
    DayNumber start, end;
    LONG days_30_360, actual;
  };
  // The count is 360 per year, 30 per month, plus the plain difference of the days, with no day 31
  // cut to 30. From 31 January to 28 February that is 30 + (28 - 31) = 27, and from 30 April to 31
  // May 30 + 1 = 31.
  const Case cases[] = {
      {D(2026, 1, 31), D(2026, 2, 28), 27, 28},
      {D(2025, 12, 31), D(2026, 1, 31), 30, 31},
      {D(2026, 1, 15), D(2026, 2, 15), 30, 31},
      {D(2026, 4, 30), D(2026, 5, 31), 31, 31},
      {D(2024, 1, 31), D(2024, 2, 29), 28, 29},
      {D(2026, 1, 15), D(2026, 1, 15), 0, 0},
      {D(2026, 3, 1), D(2026, 1, 1), -60, -59},  // start after the end: negative
      {D(2020, 6, 10), D(2026, 6, 10), 2160, 2191},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Days30_360(c.start, c.end), DayCount{c.days_30_360}) << c.start << " to " << c.end;
    EXPECT_EQ(ActualDays(c.start, c.end), DayCount{c.actual}) << c.start << " to " << c.end;
    EXPECT_EQ(InterestDays(YearBasis::k360Days, c.start, c.end), DayCount{c.days_30_360});
    EXPECT_EQ(InterestDays(YearBasis::kActualYear, c.start, c.end), DayCount{c.actual});
  }
}

// From day 0, the count starts at 31 December of year 0.
TEST(Days30_360, FromDayZero) {
  // Works out to 360 - 330 + 0 = 30 days.
  EXPECT_EQ(Days30_360(DayNumber{0}, D(1, 1, 31)), DayCount{360 * 1 + 30 * (1 - 12) + (31 - 31)});
}

// Day 28 or 29 of February is topped up to 30. The 28th gives 2 in a leap year too, though the
// month has a day left; the 27th gives 0.
TEST(FebruaryExcessDays, ReachesDayThirty) {
  struct Case {
    DayNumber last_day;
    LONG excess;
  };
  const Case cases[] = {{D(2026, 2, 28), 2}, {D(2024, 2, 29), 1}, {D(2024, 2, 28), 2},
                        {D(2026, 2, 27), 0}, {D(2026, 3, 28), 0}, {D(2026, 1, 31), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FebruaryExcessDays(c.last_day), DayCount{c.excess}) << c.last_day;
}

TEST(DueTest, DueWhenNotAfterThePeriodEnd) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  struct Case {
    const char* what;
    DayNumber last_interest;
    LONG period;
    DayNumber last_day;
    LONG excess;
    bool due;
  };
  // A is the last interest day plus the period, B the last day plus the excess, and interest is
  // due when A <= B. 31 January + 30 is 2 March, which 28 February reaches only with its excess of
  // 2. Day 0 means no date and is never due, although its A of 30 lies far below B.
  const Case cases[] = {
      {"A equals B", D(2025, 12, 31), 31, D(2026, 1, 31), 0, true},
      {"A one day after B", D(2026, 1, 1), 31, D(2026, 1, 31), 0, false},
      {"February excess makes it due", D(2026, 1, 31), 30, D(2026, 2, 28), 2, true},
      {"without the excess it is not", D(2026, 1, 31), 30, D(2026, 2, 28), 0, false},
      {"negative period", D(2026, 3, 1), -40, D(2026, 1, 31), 0, true},
      {"no date to count from", DayNumber{0}, 30, D(2026, 1, 31), 0, false},
      {"A wraps below B", DayNumber{kMax}, 1, D(2026, 1, 31), 0, true},
  };
  for (const Case& c : cases) {
    const DueTest t = TestDue(c.last_interest, DayCount{c.period}, c.last_day, DayCount{c.excess});
    EXPECT_EQ(t.due, c.due) << c.what;
    // The expected sum is taken unsigned because the largest LONG plus 1 would overflow, which is
    // undefined for signed numbers; converted back it is the smallest LONG.
    EXPECT_EQ(t.a.Value(), static_cast<LONG>(static_cast<std::uint32_t>(c.last_interest.Value()) +
                                              static_cast<std::uint32_t>(c.period)))
        << c.what;
    EXPECT_EQ(t.b.Value(), c.last_day.Value() + c.excess) << c.what;
  }
}

// The day formulas take days and counts where the rules put them: swapped
// arguments do not compile.
static_assert(std::is_invocable_v<decltype(&CutOff), DayNumber, DayNumber, DayCount>);
static_assert(!std::is_invocable_v<decltype(&CutOff), DayNumber, DayCount, DayNumber>);
static_assert(!std::is_invocable_v<decltype(&TestDue), DayNumber, DayNumber, DayCount, DayCount>);
static_assert(!std::is_invocable_v<decltype(&PeriodDays), DayCount, DayNumber, REAL>);

// The first day counts as day one, so a cap of 30 from 1 January ends on the 30th, not the 31st. A
// cap of 0 gives the day before the period starts.
TEST(CutOff, LastDayOrLastCappedDay) {
  const DayNumber jan1 = D(2026, 1, 1);
  const DayNumber jan31 = D(2026, 1, 31);
  EXPECT_EQ(CutOff(jan1, jan31, DayCount{30}), D(2026, 1, 30));
  EXPECT_EQ(CutOff(jan1, jan31, DayCount{31}), jan31);
  EXPECT_EQ(CutOff(jan1, jan31, DayCount{0}), D(2025, 12, 31));
}

TEST(YearBasis, ActualYearOfThePeriodEndOr360) {
  constexpr YearBasis kActual = YearBasis::kActualYear;
  struct Case {
    YearBasis basis;
    DayNumber last_day;
    REAL days;
  };
  const Case cases[] = {{YearBasis::k360Days, D(2024, 1, 31), 360}, {kActual, D(2024, 1, 31), 366},
                        {kActual, D(2026, 1, 31), 365},  {kActual, D(2100, 6, 30), 365},
                        {kActual, D(2000, 6, 30), 366}};
  for (const Case& c : cases) EXPECT_EQ(YearBasisDays(c.basis, c.last_day), c.days) << c.last_day;
  // Trailing blanks are ignored, but case and leading blanks count, and a text that does not match
  // falls back to 360 days.
  EXPECT_EQ(YearBasisOf("J"), kActual);
  EXPECT_EQ(YearBasisOf("J  "), kActual);
  EXPECT_EQ(YearBasisOf("j"), YearBasis::k360Days);
  EXPECT_EQ(YearBasisOf(" J"), YearBasis::k360Days);
  EXPECT_EQ(YearBasisOf(""), YearBasis::k360Days);
}

// The worked examples: balance less deduction rounded, then the product of
// net balance and factor rounded, and 0 when not above 0.
TEST(Interest, WorkedExamples) {
  struct Case {
    const char* what;
    REAL balance, deduction, rate, basis, days;
    REAL net, interest;
  };
  // Both roundings show in the deduction row: 10,250.60 - 250 = 10,000.60 becomes 10,001, and 1%
  // of that, 100.01, becomes 100. The zero rule looks at the product, not at the balance: -1,000
  // over -30 days gives +10, while -150 over 30 days gives 0.
  const Case cases[] = {
      {"360-day basis", 10'000.40, 0, 12, 360, 30, 10'000, 100},
      {"leap year, 98.36", 10'000.40, 0, 12, 366, 30, 10'000, 98},
      {"common year, 98.63", 10'000.40, 0, 12, 365, 30, 10'000, 99},
      {"deduction before rounding", 10'250.60, 250, 12, 360, 30, 10'001, 100},
      {"below half a unit", 40, 0, 12, 360, 30, 40, 0},
      {"balance below the deduction", 100, 250, 12, 360, 30, -150, 0},
      {"day count, 9.4", 965.70, 25.25, 12, 360, 30, 940, 9},
      {"day count, leap year, 9.554", 965.70, 25.25, 12, 366, 31, 940, 10},
      {"negative balance and days", 100, 1'100, 12, 360, -30, -1'000, 10},
      {"no days", 10'000, 0, 12, 360, 0, 10'000, 0},
  };
  for (const Case& c : cases) {
    const REAL net = NetBalance(c.balance, c.deduction);
    EXPECT_EQ(net, c.net) << c.what;
    EXPECT_EQ(Interest(net, InterestFactor(c.rate, c.basis, c.days)), c.interest) << c.what;
  }
}

TEST(AdditionalCharge, WorkedExampleAndLimits) {
  struct Case {
    const char* what;
    REAL rate, amount;
    LONG days;
    REAL factor, divisor, charge;
  };
  // At these rates the charge is 0.6 a day, so 16 days give 9.6. Unlike interest it is neither
  // rounded nor held at 0: a negative divisor gives -9.6. The comparison is exact, so reordering
  // the multiplications and divisions can fail a row by its last bit.
  const Case cases[] = {
      {"16 days", 3, 10'000, 16, 2, 1, 9.6},
      {"15 days", 3, 10'000, 15, 2, 1, 9},
      {"no days", 3, 10'000, 0, 2, 1, 0},
      {"factor 0", 3, 10'000, 16, 0, 1, 0},
      {"negative divisor", 3, 10'000, 16, 2, -1, -9.6},
      {"divisor 0: no charge", 3, 10'000, 16, 2, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdditionalCharge(c.rate, c.amount, DayCount{c.days}, c.factor, c.divisor), c.charge)
        << c.what;
}

}  // namespace
}  // namespace duxam::formulas
