// A period's run: its loans through the module, the rows written in one
// transaction (or compared with the stored ones), and the explanation of
// one loan.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/exit_status.hpp"
#include "batch/output/output.hpp"
#include "batch/output/summary_json.hpp"
#include "batch/run/host_services.hpp"
#include "batch/store/loader.hpp"
#include "batch/store/recorded_run.hpp"

namespace duxam::batch {

struct RunOptions {
  std::string database;
  std::string periodo;
  std::string module_path;
  bool built_module = false;  // module_path is the module built with the program
  bool dry_run = false;
  bool store_loan_updates = false;
  Format format = Format::kTable;
  Decimals decimals;     // --decimals: amounts shown rounded, never stored so
  std::string output;    // -o FILE; empty: standard output
  bool quiet = false;    // no summary, no progress
  OnStop on_stop = OnStop::kContinue;
  int jobs = 1;  // the threads the loans are read on (PayrollStore::SetThreads)
  std::optional<std::string> schema;              // --schema: a PostgreSQL database's search_path
  std::chrono::milliseconds lock_wait{2000};      // --wait
  // The run record (batch/run/run_record.hpp).
  bool allow_empty = false;        // a run that reads no loan may remove the period's rows
  std::vector<std::string> loans;  // only these loans of the period (--loan); empty: every loan
  std::optional<std::string> note;
  std::string version;  // the program's, recorded
  // What goes out for a script (batch/output/summary_json.hpp).
  JsonSummary* summary = nullptr;            // --summary json: filled, not printed; none: the text summary
  std::optional<std::int64_t> run_number;    // --runs N: that run alone
  // A loan whose own rows are bad is left out, the others stored
  // (--keep-going), at most max_left_out of them (--max-left-out; 0 as
  // without --keep-going); retry_left_out runs the loans left out now.
  bool keep_going = false;
  std::int64_t max_left_out = 100;
  bool retry_left_out = false;
};

// A run that would leave out more loans than its limit: the first
// kShownBadRows left out in loan order, and the limit.
class LeftOutLimitError : public std::runtime_error {
 public:
  LeftOutLimitError(std::vector<LeftOutLoan> shown, std::int64_t limit);
  const std::vector<LeftOutLoan>& Shown() const { return shown_; }
  std::int64_t Limit() const { return limit_; }

 private:
  std::vector<LeftOutLoan> shown_;
  std::int64_t limit_;
};

// What a run did: whether it changed (a dry run: would change) the stored
// rows, and how many loans it left out (--keep-going).
struct RunOutcome {
  bool changes = false;
  std::int64_t left_out = 0;
};

// The bad rows of a run that met more than one: after the first, the run
// calls the module no more and only checks the remaining loans. The first
// kShownBadRows in the order the loans are read (loan-number order), and
// how many there were in all. A run that meets one bad row throws its
// InputError alone.
class BadRowsError : public std::runtime_error {
 public:
  static constexpr std::size_t kShownBadRows = 20;
  BadRowsError(std::vector<InputError> shown, std::int64_t count);
  const std::vector<InputError>& Shown() const { return shown_; }
  std::int64_t Count() const { return count_; }

 private:
  std::vector<InputError> shown_;
  std::int64_t count_;
};

// The wording of the loans left out, one home for a run's messages, its
// limit's and --show's summary: a count of loans ("1 loan", "2 loans"),
// what follows the first kShownBadRows named ("and 3 more loans left out"),
// and those first named as a list ("'M-13', 'M-14'", then the more).
std::string LoansCounted(std::size_t count);
std::string MoreLeftOut(std::size_t more);
std::string LeftOutListed(const std::vector<LeftOutLoan>& loans);

class LoadedModule;
class PayrollStore;
struct StoreOptions;

// What the store of a command of `options` is opened with.
StoreOptions StoreOptionsOf(const RunOptions& options);

// Computes the period and writes (or compares) its rows; the rows or the
// changes go to standard output (or the file of -o, replaced after the
// commit), the summary and the loans left out to standard error. The first
// opens the module and the SQLite database of the options; the second runs
// over any store.
RunOutcome RunPeriod(const RunOptions& options);
RunOutcome RunPeriod(PayrollStore& store, const LoadedModule& module, const RunOptions& options);

// The rows a run of options.periodo would post now, computed as a dry run
// computes them (nothing stored, no run recorded), of options.loans only
// when it names some: spooled in loan order, with their widths for a table.
// In the store's read-only run, which the caller began.
class RowSpool;
class RowWidths;
void ComputeRows(PayrollStore& store, const LoadedModule& module, const RunOptions& options, RowSpool& spool,
                 RowWidths& widths);

// A named loan (--loan) that is no loan of the payroll type: the refusal,
// naming the type's nearest loans when `hinted`.
InputError UnknownLoan(PayrollStore& store, std::string_view tipo_nomina, std::string_view prestamo, bool hinted);

// The path the computation of one loan takes, with every value of the call,
// from the linked core; nothing is written.
void ExplainLoan(const RunOptions& options, const std::string& prestamo);

// Creates the schema in a new database.
void CreateDatabase(const RunOptions& options);

}  // namespace duxam::batch
