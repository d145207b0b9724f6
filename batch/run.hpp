// One run of duxam-run: a payroll period's loans through the module, the
// rows written in one transaction (or compared with the stored ones), and
// the explanation of one loan.
#pragma once

#include <string>

#include "batch/host_services.hpp"
#include "batch/output.hpp"

namespace duxam::batch {

// Exit statuses of duxam-run.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,    // anything unforeseen
  kExitUsage = 2,      // the command line is wrong
  kExitStopEnded = 3,  // the user ended the run at the stop message (RT_STOP_EXIT_STATUS)
  kExitBadInput = 4,   // a row, table or column of the database cannot be used
  kExitDatabase = 5,   // the database cannot be read or written: not SQLite, locked, ...
  kExitModule = 6,     // the module cannot be loaded or has no DUXAM
  kExitOutput = 7,     // the output could not be written; nothing was stored
};

struct RunOptions {
  std::string database;
  std::string periodo;
  std::string module_path;
  bool dry_run = false;
  bool store_loan_updates = false;
  Format format = Format::kTable;
  OnStop on_stop = OnStop::kContinue;
};

// Thrown when the module cannot be loaded.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Computes the period and writes (or compares) its rows; the rows or the
// changes go to standard output, the summary to standard error.
void RunPeriod(const RunOptions& options);

// The path the computation of one loan takes, with every value of the call,
// from the linked core; nothing is written.
void ExplainLoan(const RunOptions& options, const std::string& prestamo);

// Creates the schema in a new database.
void CreateDatabase(const std::string& path);

}  // namespace duxam::batch
