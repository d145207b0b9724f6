#include "batch/run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "batch/module_call.hpp"
#include "batch/posted_rows.hpp"
#include "batch/print.hpp"
#include "batch/progress.hpp"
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

// Hands what is buffered for standard output to the system: a failure
// (a full disk, a reader gone) is known before anything is stored.
void SendOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    throw OutputError(std::string("cannot write standard output: ") + std::strerror(errno));
}

// What the loans leave once the last has passed.
struct LoanPass {
  RowSpool spool;
  RowWidths widths;
  Totals totals;
};

// For each loan: the call, its rows checked and spooled, the totals, and
// the loan's filled fields kept when they are to be stored.
void PassLoans(PayrollStore& db, const RunOptions& options, const RunInput& input, const LoadedModule& module,
               HostServices& host, LoanPass& pass) {
  Progress progress([&] { return db.CountLoans(input.type.tipo_nomina); });
  host.SetProgress(&progress);
  std::vector<PostedRow> rows;
  std::vector<RowKind> kinds;
  const auto loans = db.Loans(input.type.tipo_nomina);
  LoanInput in;
  while (loans->Next(in)) {
    CallModule(in, input, host, [&] { module.Call(); });
    CollectRows(rows);
    KindsOf(in, rows, kinds);
    CheckAmounts(in, input.type, rows, kinds, options.built_module);
    Spool(pass.spool, in.loan, rows, options.format == Format::kTable ? &pass.widths : nullptr);
    pass.totals.Count(rows, kinds);
    if (options.store_loan_updates)
      if (const auto filled = FilledFields(in.loan)) {
        db.AddLoanUpdate(in.loan.prestamo, filled->f_ult_int, filled->per_i);
        ++pass.totals.loans_updated;
      }
    progress.Update(++pass.totals.loans);
  }
  progress.Clear();
  host.SetProgress(nullptr);
}

// Printed before the first write, so that a slow reader of the output does
// not hold the database; committed only once the output went out whole, so
// that output cut short stores nothing.
void PrintAndStore(PayrollStore& db, const RunOptions& options, LoanPass& pass) {
  PrintRows(pass.spool, options.format, pass.widths);
  SendOutput();
  db.ReplaceRows(options.periodo, pass.spool);
  if (options.store_loan_updates) db.StoreLoanUpdates();
  db.Commit();
}

// A dry run: the changes against the stored rows, printed; the summary's
// line of their counts.
std::string CompareAndPrint(PayrollStore& db, const RunOptions& options, LoanPass& pass) {
  db.CompareRows(options.periodo, pass.spool);
  const ChangeCounts counts = PrintChanges(db, options.format);
  return "  against the stored rows: " + std::to_string(counts.added) + " new, " +
         std::to_string(counts.changed) + " changed, " + std::to_string(counts.gone) + " gone\n";
}

}  // namespace

void CreateDatabase(const std::string& path) {
  SqliteStore store(path, Access::kCreate);
  store.CreateSchema();
}

void RunPeriod(const RunOptions& options) {
  // A module that cannot be loaded fails the run before the database is opened.
  const LoadedModule module(options.module_path);
  SqliteStore store(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite);
  store.SetThreads(options.jobs);
  RunPeriod(store, module, options);
}

void RunPeriod(PayrollStore& db, const LoadedModule& module, const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  db.BeginRun(!options.dry_run);
  const RunInput input = ReadRunInput(db, options.periodo);
  if (!options.dry_run) db.CheckWrittenTables(options.store_loan_updates);
  HostServices host(db, input.variables, options.on_stop);

  LoanPass pass;
  PassLoans(db, options, input, module, host, pass);
  SummaryOf summary;
  if (options.dry_run)
    summary.extra = CompareAndPrint(db, options, pass);
  else
    PrintAndStore(db, options, pass);

  summary.periodo = options.periodo;
  summary.dry_run = options.dry_run;
  summary.store_loan_updates = options.store_loan_updates;
  summary.stops = host.Stops();
  summary.elapsed = std::chrono::steady_clock::now() - start;
  PrintSummary(summary, pass.totals);
}

}  // namespace duxam::batch
