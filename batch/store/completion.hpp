// What bash's completion offers of a database (duxam-run's hidden
// --complete-periods and --complete-loans): the names of its periods or
// loans that begin with the word typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duxam::batch {

enum class Completed { kPeriods, kLoans };

// The most names one completion offers.
inline constexpr std::size_t kMostCompleted = 100;

// The periods (CPR.Periodo), or the loans (MSP.Prestamo) of the payroll
// type of `periodo` (of every type where it is empty or names no period),
// that begin with `prefix`: at most kMostCompleted, in byte order, none
// holding a control character. Read from an SQLite file as it lies
// (Access::kPeek) and given up after a second; nothing for a database on a
// server, which is never reached. Throws on any failure.
std::vector<std::string> NamesToComplete(const std::string& database, Completed what, std::string_view prefix,
                                         std::string_view periodo);

}  // namespace duxam::batch
