/*
 * Checks PeriodDays against a table of periods and caps: both end days count, and a lower cap
 * replaces the count, cut toward zero.
 */
#include <gtest/gtest.h>

#include <limits>

#include "interest/formulas.hpp"
#include "support/day_printing.hpp"

namespace duxam::formulas {
namespace {

using host::DATE;

TEST(PeriodDays, CappedByMostDays) {
  const DayNumber jan1 = DATE(1, 1, 2026);
  const DayNumber jan31 = DATE(1, 31, 2026);
  // A NaN cap must leave the 31 days uncapped.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    DayNumber first, last;
    double max_days;
    LONG days;
  };
  // Ending the day before it starts, a period has 0 days; a cap of -3 still lowers that to -3.
  const DayNumber dec31 = jan1 - DayCount{1};
  // Cap -1.5 gives -1, not -2, and -1e300 stops at LONG's minimum. In the last row, max - min + 1
  // wraps to 0.
  const Case cases[] = {
      {jan1, jan31, 30, 30},     {jan1, jan31, 31, 31},   {jan1, jan31, 45, 31},
      {jan1, jan31, 30.9, 30},   {jan1, jan31, 0, 0},     {jan1, jan31, -1.5, -1},
      {jan1, jan1, 30, 1},       {jan1, dec31, 30, 0},    {jan1, dec31, -3, -3},
      {jan1, jan31, kNaN, 31},   {jan1, jan31, -1e300, std::numeric_limits<LONG>::min()},
      // Record contents can put the period anywhere: the count wraps.
      {DayNumber{std::numeric_limits<LONG>::min()}, DayNumber{std::numeric_limits<LONG>::max()}, 1e300, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PeriodDays(c.first, c.last, c.max_days), DayCount{c.days}) << c.first << ".." << c.last << " cap " << c.max_days;
}

}  // namespace
}  // namespace duxam::formulas
