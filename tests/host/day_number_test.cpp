#include "host/day_number.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace duxam::host {
namespace {

DateField Field(int year, int month, int day) {
  return {static_cast<unsigned char>(day), static_cast<unsigned char>(month),
          static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8)};
}

TEST(DayNumber, NoDateIsDayZeroBothWays) {
  EXPECT_EQ(DayNumberOf({0, 0, 0, 0}), 0);
  EXPECT_EQ(DateFieldOf(0), (DateField{0, 0, 0, 0}));
}

TEST(DayNumber, EpochIsFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(DayNumberOf(Field(1, 1, 1)), 1);
  EXPECT_EQ(DayNumberOf(Field(1970, 1, 1)), 719'163);
  EXPECT_EQ(DAY(0), 31);
  EXPECT_EQ(MONTH(0), 12);
  EXPECT_EQ(YEAR(0), 0);
}

// Every date of years 1..9999: the day number agrees with std::chrono, the
// next date is one day later, and the field comes back unchanged.
TEST(DayNumber, EveryDateRoundTripsAndStepsByOne) {
  using namespace std::chrono;
  DayNumber previous = 0;
  for (sys_days d = sys_days{year{1} / January / 1}; d <= sys_days{year{9999} / December / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const DateField field = Field(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    const DayNumber n = DayNumberOf(field);
    ASSERT_EQ(n, previous + 1) << int(ymd.year()) << '-' << unsigned(ymd.month()) << '-' << unsigned(ymd.day());
    ASSERT_EQ(DateFieldOf(n), field);
    ASSERT_EQ(DAY(n), int(unsigned(ymd.day())));
    ASSERT_EQ(MONTH(n), int(unsigned(ymd.month())));
    ASSERT_EQ(YEAR(n), int(ymd.year()));
    previous = n;
  }
}

TEST(DayNumber, LeapRules) {
  struct Case {
    int year;
    LONG feb28_to_mar1;
    LONG days_of_year;
  };
  for (const Case& c : {Case{2023, 1, 365}, Case{2024, 2, 366}, Case{1900, 1, 365},
                        Case{2000, 2, 366}, Case{2100, 1, 365}}) {
    EXPECT_EQ(DayNumberOf(Field(c.year, 3, 1)) - DayNumberOf(Field(c.year, 2, 28)), c.feb28_to_mar1)
        << c.year;
    EXPECT_EQ(DaysOfYear(c.year), c.days_of_year) << c.year;
  }
  const DayNumber leap_day = DayNumberOf(Field(2024, 2, 29));
  EXPECT_EQ(DAY(leap_day), 29);
  EXPECT_EQ(MONTH(leap_day), 2);
  EXPECT_EQ(YEAR(leap_day), 2024);
}

TEST(DayNumber, DayPastMonthEndRunsIntoNextMonth) {
  EXPECT_EQ(DayNumberOf(Field(2023, 2, 31)), DayNumberOf(Field(2023, 3, 3)));
  EXPECT_EQ(DayNumberOf(Field(2024, 4, 31)), DayNumberOf(Field(2024, 5, 1)));
  EXPECT_EQ(DayNumberOf(Field(9999, 12, 31)) + 1, DATE(1, 1, 10000));
}

TEST(DayNumber, FieldsThatHoldNoDateGiveDayZero) {
  const DateField cases[] = {Field(2024, 0, 10), Field(2024, 13, 10), Field(2024, 1, 0),
                             Field(2024, 1, 32), Field(0, 1, 1),     Field(10000, 1, 1),
                             {255, 255, 255, 255}};
  for (const DateField& f : cases) EXPECT_EQ(DayNumberOf(f), 0);
}

TEST(DayNumber, DaysOutsideTheFieldRangeGiveNoDate) {
  EXPECT_EQ(DateFieldOf(-1), (DateField{0, 0, 0, 0}));
  EXPECT_EQ(DateFieldOf(DATE(1, 1, 10000)), (DateField{0, 0, 0, 0}));
}

// The calendar runs on past what a field holds: over the whole LONG range
// every day number has a date, DATE gives it back, and its year has 365 or
// 366 days.
TEST(DayNumber, CalendarCoversTheWholeLongRange) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  for (const LONG n : {kMin, kMin + 1, -719'162, -1, 1, 719'163, kMax - 1, kMax}) {
    const std::int64_t y = YEAR(n);
    ASSERT_GE(MONTH(n), 1);
    ASSERT_LE(MONTH(n), 12);
    ASSERT_GE(DAY(n), 1);
    ASSERT_LE(DAY(n), 31);
    const LONG days = DaysOfYear(y);
    EXPECT_TRUE(days == 365 || days == 366) << n;
    EXPECT_EQ(DATE(MONTH(n), DAY(n), y), n) << n;
  }
  EXPECT_EQ(DaysOfYear(5'879'610), 365);  // past the range: DATE wraps, the difference holds
}

}  // namespace
}  // namespace duxam::host
