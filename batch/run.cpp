#include "batch/run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "batch/module_call.hpp"
#include "batch/posted_rows.hpp"
#include "batch/phase_progress.hpp"
#include "batch/print.hpp"
#include "batch/row_spool.hpp"
#include "batch/run_totals.hpp"
#include "batch/sqlite_store.hpp"
#include "zd90.h"

namespace duxam::batch {
namespace {

// The rows the last call posted, each valid until the next call.
void CollectRows(std::vector<PostedRow>& rows) {
  rows.clear();
  for (std::size_t i = 0; i < TAB_N_COUNT(); ++i) rows.push_back(RowOf(TAB_N_ROW(i)));
}

// Spools a loan's rows: Fila is a row's place among them, N its place among
// those of its code (a loan can post two rows under one code).
void Spool(RowSpool& spool, const Loan& loan, const std::vector<PostedRow>& rows, RowWidths* widths) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int64_t same_code = 1;
    for (std::size_t j = 0; j < i; ++j) same_code += rows[j].concepto == rows[i].concepto ? 1 : 0;
    const SpooledRow row{loan.prestamo, loan.empleado, static_cast<std::int64_t>(i + 1),
                         rows[i].concepto, same_code, rows[i].valor};
    spool.Add(row);
    if (widths != nullptr) widths->Widen(row);
  }
}

// What the loans leave once the last has passed.
struct LoanPass {
  explicit LoanPass(Decimals decimals) : widths(decimals) {}
  RowSpool spool;
  RowWidths widths;
  Totals totals;
  std::vector<PostedRow> rows;  // the current loan's, their room kept from loan to loan
  std::vector<RowKind> kinds;
};

// The bad rows met so far: the first few kept, all counted.
struct BadRows {
  std::vector<InputError> shown;
  std::int64_t count = 0;

  void Add(const InputError& error) {
    if (shown.size() < BadRowsError::kShownBadRows) shown.push_back(error);
    ++count;
  }
  void Throw() {
    if (count == 1) throw shown.front();
    if (count > 1) throw BadRowsError(std::move(shown), count);
  }
};

// Progress is drawn every 1024 steps at most: the clock is read no oftener.
void Step(PhaseProgress& progress, std::int64_t done) {
  if ((done & 1023) == 0) progress.Update(done);
}

// One loan: the call, its rows checked and spooled, the totals, and the
// loan's filled fields kept when they are to be stored.
void PassLoan(PayrollStore& db, const RunOptions& options, const RunInput& input, const LoadedModule& module,
              HostServices& host, const LoanInput& in, LoanPass& pass) {
  CallModule(in, input, host, [&] { module.Call(); });
  CollectRows(pass.rows);
  KindsOf(in, pass.rows, pass.kinds);
  CheckAmounts(in, input.type, pass.rows, pass.kinds, options.built_module);
  Spool(pass.spool, in.loan, pass.rows, options.format == Format::kTable ? &pass.widths : nullptr);
  pass.totals.Count(pass.rows, pass.kinds);
  if (options.store_loan_updates)
    if (const auto filled = FilledFields(in.loan)) {
      db.AddLoanUpdate(in.loan.prestamo, filled->f_ult_int, filled->per_i);
      ++pass.totals.loans_updated;
    }
}

// Every loan through PassLoan, until the first bad row: the loans after it
// are only read and checked, so that one run names the bad rows to mend.
void PassLoans(PayrollStore& db, const RunOptions& options, const RunInput& input, const LoadedModule& module,
               HostServices& host, PhaseProgress& progress, LoanPass& pass) {
  progress.Begin(Phase::kComputing, progress.enabled() ? db.CountLoans(input.type.tipo_nomina) : 0);
  const auto loans = db.Loans(input.type.tipo_nomina);
  BadRows bad;
  LoanInput in;
  for (std::int64_t read = 1;; ++read) {
    try {
      if (!loans->Next(in)) break;
      if (bad.count == 0) PassLoan(db, options, input, module, host, in, pass);
    } catch (const InputError& e) {
      bad.Add(e);
    } catch (const DatabaseError&) {
      // Once a row is bad the run fails with it; the store may not read on
      // after every kind of bad row: the checking ends, and the bad rows
      // found so far are told.
      if (bad.count == 0) throw;
      break;
    }
    if (bad.count == 0) ++pass.totals.loans;
    Step(progress, read);
  }
  progress.Clear();
  bad.Throw();
}

// The spool read by the store (to write or compare its rows) as a phase. Its
// line shows at once, while the store prepares (the period's old rows go
// first), and stays until the caller clears it: the commit or the listing of
// the changes follows. The pace, and so the time left, counts from the first
// row read.
template <typename Action>
void ReadingSpool(PhaseProgress& progress, Phase phase, RowSpool& spool, Action action) {
  const std::int64_t total = spool.Rows();
  progress.Begin(phase, total);
  progress.Update(0);
  spool.OnRead([&progress, phase, total](std::int64_t read) {
    if (read == 1) progress.Begin(phase, total);
    Step(progress, read);
  });
  struct Ending {
    RowSpool& spool;
    ~Ending() { spool.OnRead(nullptr); }  // however the action ends
  } ending{spool};
  action();
}

// Printed before the first write, so that a slow reader of the output does
// not hold the database; committed only once the output went out whole, so
// that output cut short stores nothing; the file of -o replaced only once
// the rows are stored.
void PrintAndStore(PayrollStore& db, const RunOptions& options, RunOutput& output, PhaseProgress& progress,
                   LoanPass& pass) {
  PrintRows(pass.spool, {output.destination(), options.format, options.decimals}, pass.widths);
  output.Finish();
  ReadingSpool(progress, Phase::kWriting, pass.spool, [&] { db.ReplaceRows(options.periodo, pass.spool); });
  if (options.store_loan_updates) db.StoreLoanUpdates();
  db.Commit();
  progress.Clear();
  output.Publish();
}

// A dry run: the changes against the stored rows, printed; the summary's
// line of their counts. The comparing line stays while the changes are
// found, unless they go to the terminal it is on.
std::string CompareAndPrint(PayrollStore& db, const RunOptions& options, RunOutput& output,
                            PhaseProgress& progress, LoanPass& pass) {
  ReadingSpool(progress, Phase::kComparing, pass.spool, [&] { db.CompareRows(options.periodo, pass.spool); });
  if (isatty(fileno(output.stream())) == 1) progress.Clear();
  const ChangeCounts counts = PrintChanges(db, {output.destination(), options.format, options.decimals});
  progress.Clear();
  output.Finish();
  output.Publish();
  return "  against the stored rows: " + std::to_string(counts.added) + " new, " +
         std::to_string(counts.changed) + " changed, " + std::to_string(counts.gone) + " gone\n";
}

}  // namespace

BadRowsError::BadRowsError(std::vector<InputError> shown, std::int64_t count)
    : std::runtime_error(std::to_string(count) + " bad rows"), shown_(std::move(shown)), count_(count) {}

void CreateDatabase(const std::string& path) {
  SqliteStore store(path, Access::kCreate);
  store.CreateSchema();
}

void RunPeriod(const RunOptions& options) {
  // A module that cannot be loaded fails the run before the database is opened.
  const LoadedModule module(options.module_path);
  SqliteStore store(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite);
  RunPeriod(store, module, options);
}

void RunPeriod(PayrollStore& db, const LoadedModule& module, const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  db.BeginRun(!options.dry_run);
  const RunInput input = ReadRunInput(db, options.periodo);
  if (!options.dry_run) db.CheckWrittenTables(options.store_loan_updates);
  RunOutput output(options.output);
  PhaseProgress progress({.enabled = ProgressWanted(options.quiet), .columns = StderrColumns()});
  HostServices host(db, input.variables, options.on_stop);
  host.SetProgress(&progress);

  LoanPass pass(options.decimals);
  PassLoans(db, options, input, module, host, progress, pass);
  SummaryOf summary;
  if (options.dry_run)
    summary.extra = CompareAndPrint(db, options, output, progress, pass);
  else
    PrintAndStore(db, options, output, progress, pass);
  host.SetProgress(nullptr);
  if (options.quiet) return;

  summary.periodo = options.periodo;
  summary.dry_run = options.dry_run;
  summary.store_loan_updates = options.store_loan_updates;
  summary.decimals = options.decimals;
  summary.stops = host.Stops();
  summary.elapsed = std::chrono::steady_clock::now() - start;
  PrintSummary(summary, pass.totals);
}

}  // namespace duxam::batch
