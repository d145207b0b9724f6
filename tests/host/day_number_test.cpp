#include "host/day_number.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <limits>
#include <type_traits>

#include "support/day_printing.hpp"

namespace duxam::host {
namespace {

// The field's bytes packed here, apart from the code under test.
DateField FieldOfBytes(std::array<unsigned char, 4> bytes) { return DateField::Read(bytes.data(), 0); }

DateField Field(int year, int month, int day) {
  return FieldOfBytes({static_cast<unsigned char>(day), static_cast<unsigned char>(month),
                       static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8)});
}

TEST(DateField, PacksAndUnpacksDayMonthAndLittleEndianYear) {
  const DateField field{2026, 3, 15};
  std::array<unsigned char, 6> record{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  field.Write(record.data(), 1);
  EXPECT_EQ(record, (std::array<unsigned char, 6>{0xAB, 15, 3, 0xEA, 0x07, 0xAB}));
  const DateField read = DateField::Read(record.data(), 1);
  EXPECT_EQ(read, field);
  EXPECT_EQ(read.Year(), 2026);
  EXPECT_EQ(read.Month(), 3);
  EXPECT_EQ(read.Day(), 15);
  EXPECT_EQ(FieldOfBytes({0xFF, 0xFF, 0xFF, 0xFF}).Year(), 65'535);
  EXPECT_TRUE(DateField{}.IsEmpty());
  EXPECT_EQ(DateField{}, FieldOfBytes({0, 0, 0, 0}));
}

TEST(DateField, HoldsARealDateOnlyWithinItsMonthAndYears1To9999) {
  struct Case {
    DateField field;
    bool real;
  };
  const Case cases[] = {
      {Field(2024, 2, 29), true},  {Field(2023, 2, 29), false}, {Field(2023, 2, 31), false},
      {Field(2026, 4, 30), true},  {Field(2026, 4, 31), false}, {Field(1, 1, 1), true},
      {Field(9999, 12, 31), true}, {Field(0, 1, 1), false},     {Field(10000, 1, 1), false},
      {Field(2026, 13, 1), false}, {Field(2026, 1, 0), false},  {DateField{}, false},
      {Field(1900, 2, 29), false}, {Field(2000, 2, 29), true},  {Field(2026, 12, 32), false},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldsRealDate(c.field), c.real) << c.field;
  // A real date is exactly a field that its day number gives back, over
  // centuries that are and are not leap years and the ends of the years.
  for (const auto& [first, last] : {std::pair{0, 4}, std::pair{1895, 2105}, std::pair{9995, 10000}})
    for (int year = first; year <= last; ++year)
      for (int month = 0; month <= 13; ++month)
        for (int day = 0; day <= 32; ++day) {
          const DateField field = Field(year, month, day);
          const DayNumber number = DayNumberOf(field);
          ASSERT_EQ(HoldsRealDate(field), number != kNoDate && DateFieldOf(number) == field) << field;
        }
}

// A day plus a count is a day, a day less a day is a count; a day plus a day,
// or a count where a day belongs, does not compile.
template <typename A, typename B>
concept Addable = requires(A a, B b) { a + b; };
template <typename A, typename B>
concept Subtractable = requires(A a, B b) { a - b; };
static_assert(Addable<DayNumber, DayCount> && Addable<DayCount, DayCount>);
static_assert(!Addable<DayNumber, DayNumber> && !Addable<DayCount, DayNumber>);
static_assert(std::is_same_v<decltype(DayNumber{} - DayNumber{}), DayCount>);
static_assert(std::is_same_v<decltype(DayNumber{} - DayCount{}), DayNumber>);
static_assert(!Subtractable<DayCount, DayNumber>);
static_assert(!std::is_convertible_v<DayCount, DayNumber> && !std::is_convertible_v<DayNumber, DayCount>);
static_assert(!std::is_convertible_v<LONG, DayNumber> && !std::is_convertible_v<LONG, DayCount>);

// Sums and differences wrap at 32 bits, as the host's LONGs do.
TEST(DayArithmetic, WrapsAt32Bits) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  EXPECT_EQ(DayNumber{kMax} + DayCount{1}, DayNumber{kMin});
  EXPECT_EQ(DayNumber{kMin} - DayCount{1}, DayNumber{kMax});
  EXPECT_EQ(DayNumber{kMax} - DayNumber{-1}, DayCount{kMin});
  EXPECT_EQ(DayCount{kMax} + DayCount{kMax}, DayCount{-2});
  EXPECT_EQ(DayCount{kMin} - DayCount{1}, DayCount{kMax});
}

TEST(DayNumber, NoDateIsDayZeroBothWays) {
  EXPECT_EQ(DayNumberOf(FieldOfBytes({0, 0, 0, 0})), DayNumber{0});
  EXPECT_EQ(DateFieldOf(DayNumber{0}), FieldOfBytes({0, 0, 0, 0}));
}

TEST(DayNumber, EpochIsFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(DayNumberOf(Field(1, 1, 1)), DayNumber{1});
  EXPECT_EQ(DayNumberOf(Field(1970, 1, 1)), DayNumber{719'163});
  EXPECT_EQ(DAY(DayNumber{0}), 31);
  EXPECT_EQ(MONTH(DayNumber{0}), 12);
  EXPECT_EQ(YEAR(DayNumber{0}), 0);
}

// Every date of years 1..9999: the day number agrees with std::chrono, the
// next date is one day later, and the field comes back unchanged.
TEST(DayNumber, EveryDateRoundTripsAndStepsByOne) {
  using namespace std::chrono;
  DayNumber previous{0};
  for (sys_days d = sys_days{year{1} / January / 1}; d <= sys_days{year{9999} / December / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const DateField field = Field(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    const DayNumber n = DayNumberOf(field);
    ASSERT_EQ(n, previous + DayCount{1}) << int(ymd.year()) << '-' << unsigned(ymd.month()) << '-' << unsigned(ymd.day());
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
    EXPECT_EQ(DayNumberOf(Field(c.year, 3, 1)) - DayNumberOf(Field(c.year, 2, 28)),
              DayCount{c.feb28_to_mar1})
        << c.year;
    EXPECT_EQ(DaysOfYear(c.year), DayCount{c.days_of_year}) << c.year;
  }
  const DayNumber leap_day = DayNumberOf(Field(2024, 2, 29));
  EXPECT_EQ(DAY(leap_day), 29);
  EXPECT_EQ(MONTH(leap_day), 2);
  EXPECT_EQ(YEAR(leap_day), 2024);
}

TEST(DayNumber, DayPastMonthEndRunsIntoNextMonth) {
  EXPECT_EQ(DayNumberOf(Field(2023, 2, 31)), DayNumberOf(Field(2023, 3, 3)));
  EXPECT_EQ(DayNumberOf(Field(2024, 4, 31)), DayNumberOf(Field(2024, 5, 1)));
  EXPECT_EQ(DayNumberOf(Field(9999, 12, 31)) + DayCount{1}, DATE(1, 1, 10000));
}

TEST(DayNumber, FieldsThatHoldNoDateGiveDayZero) {
  const DateField cases[] = {Field(2024, 0, 10), Field(2024, 13, 10), Field(2024, 1, 0),
                             Field(2024, 1, 32), Field(0, 1, 1),     Field(10000, 1, 1),
                             FieldOfBytes({255, 255, 255, 255})};
  for (const DateField& f : cases) EXPECT_EQ(DayNumberOf(f), DayNumber{0}) << f;
}

TEST(DayNumber, DaysOutsideTheFieldRangeGiveNoDate) {
  EXPECT_EQ(DateFieldOf(DayNumber{-1}), FieldOfBytes({0, 0, 0, 0}));
  EXPECT_EQ(DateFieldOf(DATE(1, 1, 10000)), FieldOfBytes({0, 0, 0, 0}));
}

// The calendar runs on past what a field holds: over the whole LONG range
// every day number has a date, DATE gives it back, and its year has 365 or
// 366 days.
TEST(DayNumber, CalendarCoversTheWholeLongRange) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  for (const LONG value : {kMin, kMin + 1, -719'162, -1, 1, 719'163, kMax - 1, kMax}) {
    const DayNumber n{value};
    const std::int64_t y = YEAR(n);
    ASSERT_GE(MONTH(n), 1);
    ASSERT_LE(MONTH(n), 12);
    ASSERT_GE(DAY(n), 1);
    ASSERT_LE(DAY(n), 31);
    const DayCount days = DaysOfYear(y);
    EXPECT_TRUE(days == DayCount{365} || days == DayCount{366}) << n;
    EXPECT_EQ(DATE(MONTH(n), DAY(n), y), n) << n;
  }
  EXPECT_EQ(DaysOfYear(5'879'610), DayCount{365});  // past the range: DATE wraps, the difference holds
}

}  // namespace
}  // namespace duxam::host
