// How failure messages show day numbers, counts of days and DATE fields:
// dates as dates, with the day number beside them.
#pragma once

#include <cstdio>
#include <ostream>

#include "host/day_number.hpp"

namespace duxam::host {

inline std::ostream& operator<<(std::ostream& out, DayNumber day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d (day %ld)", static_cast<long long>(YEAR(day)),
                MONTH(day), DAY(day), static_cast<long>(day.Value()));
  return out << text;
}

inline std::ostream& operator<<(std::ostream& out, DayCount days) {
  return out << days.Value() << " days";
}

inline std::ostream& operator<<(std::ostream& out, const DateField& field) {
  return out << "DATE field " << field.Year() << '/' << field.Month() << '/' << field.Day();
}

}  // namespace duxam::host
