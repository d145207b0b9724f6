// The exit statuses of duxam-run, in one table: main maps each failure to
// its status, and --help lists them from here. Later statuses are added at
// the end; a status never changes its meaning.
#pragma once

#include <array>
#include <string>

namespace duxam::batch {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,    // anything unforeseen
  kExitUsage = 2,      // the command line is wrong
  kExitStopEnded = 3,  // the user ended the run at the stop message (RT_STOP_EXIT_STATUS)
  kExitBadInput = 4,   // a row, table, column or period the run cannot use
  kExitDatabase = 5,   // the database cannot be read or written: not SQLite, locked, ...
  kExitModule = 6,     // the module cannot be loaded or has no DUXAM
  kExitOutput = 7,     // the output could not be written
  kExitChanges = 8,    // --dry-run --exit-code: the run would change the stored rows; --diff: the sides differ
  kExitResource = 9,   // the process ran out of memory, threads or file descriptors
  kExitLeftOut = 10,   // --keep-going: the rows stored (a dry run: compared), one or more loans left out
};

struct ExitStatusMeaning {
  ExitStatus status;
  const char* meaning;
};

inline constexpr std::array<ExitStatusMeaning, 11> kExitStatuses{{
    {kExitOk, "done"},
    {kExitFailure, "unforeseen failure"},
    {kExitUsage, "wrong command line"},
    {kExitStopEnded, "ended at the stop message (nothing written)"},
    {kExitBadInput,
     "bad input (a row, table, column or period the run cannot use; nothing written)"},
    {kExitDatabase, "the database cannot be used (not SQLite, locked, unreadable, no such database, a schema not "
                    "of this program)"},
    {kExitModule, "the module cannot be loaded"},
    {kExitOutput, "the output could not be written (nothing stored, unless the message says the run is)"},
    {kExitChanges, "with --exit-code: the run would change something (--dry-run), the sides differ (--diff)"},
    {kExitResource, "the process ran out of memory, threads or file descriptors (nothing written)"},
    {kExitLeftOut,
     "with --keep-going: the other loans' rows stored (with --dry-run: compared), one or more loans left out"},
}};

// "Exit statuses: 0 done; 1 ...; 7 ...." broken into lines of at most
// `width` characters, for --help.
inline std::string ExitStatusText(std::size_t width = 90) {
  std::string text, line = "Exit statuses:";
  for (std::size_t i = 0; i < kExitStatuses.size(); ++i) {
    const std::string entry = std::to_string(kExitStatuses[i].status) + ' ' + kExitStatuses[i].meaning +
                              (i + 1 < kExitStatuses.size() ? ";" : ".");
    // Words of an entry stay together where they fit; a long one breaks at its blanks.
    std::size_t from = 0;
    while (from < entry.size()) {
      std::size_t to = entry.find(' ', from);
      if (to == std::string::npos) to = entry.size();
      const std::string word = entry.substr(from, to - from);
      if (line.size() + 1 + word.size() > width) {
        text += line + '\n';
        line = word;
      } else {
        line += (line.empty() ? "" : " ") + word;
      }
      from = to + 1;
    }
  }
  return text + line;
}

}  // namespace duxam::batch
