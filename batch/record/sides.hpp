// The sides of a period and the commands that read them: --show prints a
// side's rows, --diff the rows that differ between two sides. A side names
// rows of a period: PERIOD (its rows as stored now), PERIOD@N (as they stood
// just after run N committed; @0 before the record) or PERIOD@new (what a
// run would compute now, computed as a dry run computes it). Nothing is
// written and no run is recorded; the store is read as a dry run reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/run/run.hpp"

namespace duxam::batch {

struct Side {
  enum class At { kStored, kRun, kNew };
  std::string given;  // as the command line gave it
  std::string periodo;
  At at = At::kStored;
  std::string run;  // At::kRun: the run number's digits
};

// A side from its text: the part after the last '@' names the run when it
// is "new" or digits; otherwise the whole text is the period's name.
Side ParseSide(std::string_view text);

// Whether one of the sides is PERIOD@new, which the module computes.
bool AnyComputed(const std::vector<Side>& sides);

// --show: the side's rows (options.loans' only, when it names some) on
// standard output or the file of -o, in the columns a run prints its rows.
void ShowSide(const RunOptions& options, const Side& side);

// --diff: the rows that differ between two sides (every row with `all`),
// matched as a dry run matches them, with the amount on each side and the
// change; the totals of each code in the summary. True when they differ.
bool DiffSides(const RunOptions& options, const Side& old_side, const Side& new_side, bool all);

}  // namespace duxam::batch
