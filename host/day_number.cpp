#include "host/day_number.hpp"

#include <chrono>

namespace duxam::host {
namespace {

// Offset from std::chrono's epoch (1970-01-01, day 0 of sys_days) to ours
// (0001-01-01, day 1).
constexpr std::int64_t kUnixEpochDay = 719'163;

struct CivilDate {
  std::int64_t year;
  int month;  // [1, 12]
  int day;    // [1, 31]
};

// Days since 1970-01-01 of a civil date, for any year. std::chrono::year
// stops at +-32767, while the day numbers the module can meet span the whole
// LONG range, so this follows the era-based algorithm in 64 bits.
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                          // [0, 399]
  const int mp = (m + 9) % 12;                                     // [0, 11]
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;             // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // [0, 146096]
  return era * 146'097 + doe - 719'468;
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

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(1, 1, 1) + kUnixEpochDay == 1);
static_assert(CivilFromDays(-kUnixEpochDay).year == 0);  // day 0: 0000-12-31

constexpr CivilDate CivilOf(DayNumber day) {
  return CivilFromDays(std::int64_t{day} - kUnixEpochDay);
}

}  // namespace

DayNumber DayNumberOf(const DateField& field) {
  const unsigned day = field[0];
  const unsigned month = field[1];
  const int year = field[2] | (field[3] << 8);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1 || year > 9999)
    return 0;
  using namespace std::chrono;
  const sys_days first_of_month = std::chrono::year{year} / std::chrono::month{month} / 1;
  const sys_days date = first_of_month + days{day - 1};
  return WrapToLong(date.time_since_epoch().count() + kUnixEpochDay);
}

DateField DateFieldOf(DayNumber day) {
  const CivilDate date = CivilOf(day);
  if (day == 0 || date.year < 1 || date.year > 9999) return {0, 0, 0, 0};
  const auto year = static_cast<unsigned>(date.year);
  return {static_cast<unsigned char>(date.day), static_cast<unsigned char>(date.month),
          static_cast<unsigned char>(year & 0xFFu), static_cast<unsigned char>(year >> 8)};
}

DayNumber DATE(int month, int day, std::int64_t year) {
  return WrapToLong(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

int DAY(DayNumber day) { return CivilOf(day).day; }
int MONTH(DayNumber day) { return CivilOf(day).month; }
std::int64_t YEAR(DayNumber day) { return CivilOf(day).year; }

LONG DaysOfYear(std::int64_t year) {
  return WrappingAdd(WrappingSub(DATE(12, 31, year), DATE(1, 1, year)), 1);
}

}  // namespace duxam::host
