// Day numbers: dates as whole numbers of days, in the proleptic Gregorian
// calendar.
//
// Day 1 is 1 January of year 1, so day 0 is 31 December of year 0 and also
// stands for "no date". Consecutive dates differ by one, so the difference of
// two day numbers is the number of days between them.
//
// A DATE field is 4 bytes: day, month, and the year as 16 bits little-endian.
// Four zero bytes hold no date. A field whose month is 1..12, day 1..31 and
// year 1..9999 is that date, a day past the end of its month running on into
// the next (31 February 2023 is 3 March 2023); any other field gives day 0.
#pragma once

#include <array>
#include <cstdint>

#include "host/types.hpp"

namespace duxam::host {

using DayNumber = LONG;
using DateField = std::array<unsigned char, 4>;

// Day number of a DATE field; 0 for a field that holds no date.
DayNumber DayNumberOf(const DateField& field);

// DATE field of a day number: four zero bytes for day 0, and for a day whose
// year lies outside 1..9999, which a field cannot hold.
DateField DateFieldOf(DayNumber day);

// DATE(month, day, year): the day number of that date, for any year, computed
// in 64 bits and narrowed to a LONG. The module only asks for 1 January and
// 31 December.
DayNumber DATE(int month, int day, std::int64_t year);

// Day of the month, month and year of any LONG day number, 0 and negative
// ones included (the calendar runs on both ways).
int DAY(DayNumber day);
int MONTH(DayNumber day);
std::int64_t YEAR(DayNumber day);

// Days of the year Y: DATE(12, 31, Y) - DATE(1, 1, Y) + 1, which is 366 for
// a leap year and 365 otherwise.
LONG DaysOfYear(std::int64_t year);

}  // namespace duxam::host
