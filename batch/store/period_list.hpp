// What --periods lists of each period of a payroll database, and the
// words of a refusal of a period or a loan that is not there: the nearest
// existing ones (batch/nearest_name.hpp), which PayrollStore finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duxam::batch {

// A period of CPR as --periods lists it: its columns as texts, as stored
// (none for NULL), the loans of its payroll type, the rows TAB_N holds for
// it and its latest recorded run, none before its first (and in a database
// of the schema before the record); and how many loans it has left out now
// (PayrollStore::LeftOutNow), none before the schema keeps them.
struct PeriodFacts {
  std::optional<std::string> periodo, tipo_nomina, f_ini, f_fin;
  std::int64_t loans = 0;
  std::int64_t rows = 0;
  std::optional<std::int64_t> last_run;
  std::optional<std::string> finished, user;
  std::optional<std::int64_t> left_out;
};

// The most nearest names a refusal names.
inline constexpr std::size_t kNearestShown = 3;

// What a refusal of a name that is not there ends with: "; did you mean
// 'A'?", "; did you mean 'A', 'B' or 'C'?"; empty when no name is near.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace duxam::batch
