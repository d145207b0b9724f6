#include "host/day_number.hpp"

#include <type_traits>

namespace duxam::host {
namespace {

// Offset from the algorithm's epoch (1970-01-01, its day 0) to ours
// (0001-01-01, day 1).
constexpr std::int64_t kUnixEpochDay = 719'163;

// Days since 1970-01-01 of a civil date: the era-based civil-days
// algorithm. std::chrono::year stops at +-32767, while the day numbers the
// module can meet span the whole LONG range. A day past its month's end runs
// on into the next month. Int is the arithmetic: std::int64_t for any year,
// std::uint32_t for the years 1..9999 of a DATE field, where no era is
// negative (the same steps, in cheaper arithmetic).
template <typename Int>
constexpr std::int64_t DaysFromCivil(Int y, Int m, Int d) {
  y -= m <= 2 ? 1 : 0;
  Int era = 0;
  if constexpr (std::is_signed_v<Int>)
    era = (y >= 0 ? y : y - 399) / 400;
  else
    era = y / 400;
  const Int yoe = y - era * 400;                          // [0, 399]
  const Int mp = (m + 9) % 12;                            // [0, 11]
  const Int doy = (153 * mp + 2) / 5 + d - 1;             // [0, 365]
  const Int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // [0, 146096]
  return static_cast<std::int64_t>(era) * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

constexpr CivilDate CivilFromDays(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;                             // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146'096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);       // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                            // [0, 11]
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);           // [1, 31]
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);              // [1, 12]
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

static_assert(DaysFromCivil<std::int64_t>(1970, 1, 1) == 0);
static_assert(DaysFromCivil<std::int64_t>(1, 1, 1) + kUnixEpochDay == 1);
static_assert(DaysFromCivil<std::uint32_t>(1, 1, 1) == DaysFromCivil<std::int64_t>(1, 1, 1));
static_assert(DaysFromCivil<std::uint32_t>(9999, 12, 31) ==
              DaysFromCivil<std::int64_t>(9999, 12, 31));
static_assert(CivilFromDays(-kUnixEpochDay).year == 0);  // day 0: 0000-12-31

constexpr CivilDate CivilOf(DayNumber day) {
  return CivilFromDays(std::int64_t{day.Value()} - kUnixEpochDay);
}

template <typename Int>
constexpr DayNumber DayNumberOfCivil(Int year, Int month, Int day) {
  return DayNumber{WrapToLong(DaysFromCivil(year, month, day) + kUnixEpochDay)};
}

}  // namespace

DayNumber DayNumberOf(const DateField& field) {
  const auto day = static_cast<std::uint32_t>(field.Day());
  const auto month = static_cast<std::uint32_t>(field.Month());
  const auto year = static_cast<std::uint32_t>(field.Year());
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1 || year > 9999) return kNoDate;
  return DayNumberOfCivil(year, month, day);
}

DateField DateFieldOf(DayNumber day) {
  const CivilDate date = CivilOf(day);
  if (day == kNoDate || date.year < 1 || date.year > 9999) return {};
  return {static_cast<int>(date.year), date.month, date.day};
}

// Checked directly, not through the day number and back: the loader checks
// every date of every loan.
bool HoldsRealDate(const DateField& field) {
  const int year = field.Year(), month = field.Month(), day = field.Day();
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

DayNumber DATE(int month, int day, std::int64_t year) {
  return DayNumberOfCivil<std::int64_t>(year, month, day);
}

CivilDate CivilDateOf(DayNumber day) { return CivilOf(day); }
int DAY(DayNumber day) { return CivilOf(day).day; }
int MONTH(DayNumber day) { return CivilOf(day).month; }
std::int64_t YEAR(DayNumber day) { return CivilOf(day).year; }

DayCount DaysOfYear(std::int64_t year) { return DATE(12, 31, year) - DATE(1, 1, year) + DayCount{1}; }

}  // namespace duxam::host
