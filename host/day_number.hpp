// Day numbers: dates as whole numbers of days, in the proleptic Gregorian
// calendar, and counts of days between them.
//
// Day 1 is 1 January of year 1, so day 0 is 31 December of year 0 and also
// stands for "no date". Consecutive dates differ by one, so the difference of
// two day numbers is the count of days between them.
//
// Both are LONGs on the host, and record contents can put them anywhere, so
// their sums and differences wrap at 32 bits as the host's do. As types they
// keep apart what the rules keep apart: a day plus a count is a day, a day
// less a day is a count, and a day plus a day does not compile.
//
// A DATE field whose month is 1..12, day 1..31 and year 1..9999 is that
// date, a day past the end of its month running on into the next (31
// February 2023 is 3 March 2023); any other field gives day 0.
#pragma once

#include <compare>
#include <cstdint>

#include "host/date_field.hpp"
#include "host/types.hpp"

namespace duxam::host {

class DayCount {
 public:
  constexpr DayCount() = default;
  constexpr explicit DayCount(LONG days) : days_(days) {}
  constexpr LONG Value() const { return days_; }
  constexpr REAL AsReal() const { return static_cast<REAL>(days_); }

  friend constexpr DayCount operator+(DayCount a, DayCount b) {
    return DayCount{WrappingAdd(a.days_, b.days_)};
  }
  friend constexpr DayCount operator-(DayCount a, DayCount b) {
    return DayCount{WrappingSub(a.days_, b.days_)};
  }
  friend constexpr auto operator<=>(DayCount, DayCount) = default;

 private:
  LONG days_ = 0;
};

class DayNumber {
 public:
  constexpr DayNumber() = default;  // day 0: no date
  constexpr explicit DayNumber(LONG day) : day_(day) {}
  constexpr LONG Value() const { return day_; }
  constexpr REAL AsReal() const { return static_cast<REAL>(day_); }

  friend constexpr DayNumber operator+(DayNumber day, DayCount days) {
    return DayNumber{WrappingAdd(day.day_, days.Value())};
  }
  friend constexpr DayNumber operator-(DayNumber day, DayCount days) {
    return DayNumber{WrappingSub(day.day_, days.Value())};
  }
  friend constexpr DayCount operator-(DayNumber later, DayNumber earlier) {
    return DayCount{WrappingSub(later.day_, earlier.day_)};
  }
  friend constexpr auto operator<=>(DayNumber, DayNumber) = default;

 private:
  LONG day_ = 0;
};

inline constexpr DayNumber kNoDate{};

// Day number of a DATE field; day 0 for a field that holds no date.
DayNumber DayNumberOf(const DateField& field);

// DATE field of a day number: four zero bytes for day 0, and for a day whose
// year lies outside 1..9999, which a field cannot hold.
DateField DateFieldOf(DayNumber day);

// A field that holds a real date: year 1..9999 and the day within its month
// (so that the date and its field turn into each other both ways).
bool HoldsRealDate(const DateField& field);

// DATE(month, day, year): the day number of that date, for any year, computed
// in 64 bits and narrowed to a LONG. The module only asks for 1 January and
// 31 December.
DayNumber DATE(int month, int day, std::int64_t year);

// Day of the month, month and year of any LONG day number, 0 and negative
// ones included (the calendar runs on both ways): all three at once, and
// each alone.
struct CivilDate {
  std::int64_t year;
  int month;  // [1, 12]
  int day;    // [1, 31]
};
CivilDate CivilDateOf(DayNumber day);
int DAY(DayNumber day);
int MONTH(DayNumber day);
std::int64_t YEAR(DayNumber day);

// Days of the year Y: DATE(12, 31, Y) - DATE(1, 1, Y) + 1, which is 366 for
// a leap year and 365 otherwise.
DayCount DaysOfYear(std::int64_t year);

}  // namespace duxam::host
