// A period's run: its loans through the module, the rows written in one
// transaction (or compared with the stored ones), and the explanation of
// one loan.
#pragma once

#include <string>

#include "batch/exit_status.hpp"
#include "batch/host_services.hpp"
#include "batch/output.hpp"

namespace duxam::batch {

struct RunOptions {
  std::string database;
  std::string periodo;
  std::string module_path;
  bool built_module = false;  // module_path is the module built with the program
  bool dry_run = false;
  bool store_loan_updates = false;
  Format format = Format::kTable;
  OnStop on_stop = OnStop::kContinue;
  int jobs = 1;  // the threads the loans are read on (SqliteStore::SetThreads)
};

class LoadedModule;
class PayrollStore;

// Computes the period and writes (or compares) its rows; the rows or the
// changes go to standard output, the summary to standard error. The first
// opens the module and the SQLite database of the options; the second runs
// over any store.
void RunPeriod(const RunOptions& options);
void RunPeriod(PayrollStore& store, const LoadedModule& module, const RunOptions& options);

// The path the computation of one loan takes, with every value of the call,
// from the linked core; nothing is written.
void ExplainLoan(const RunOptions& options, const std::string& prestamo);

// Creates the schema in a new database.
void CreateDatabase(const std::string& path);

}  // namespace duxam::batch
