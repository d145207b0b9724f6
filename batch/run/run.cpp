#include "batch/run/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "batch/output/phase_progress.hpp"
#include "batch/output/print.hpp"
#include "batch/run/module_call.hpp"
#include "batch/run/posted_rows.hpp"
#include "batch/run/run_record.hpp"
#include "batch/run/run_totals.hpp"
#include "batch/store/open_store.hpp"
#include "batch/store/row_match.hpp"
#include "batch/store/row_spool.hpp"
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

// The named loans of a run limited to them (--loan), in loan-number order;
// a loan that is not one of the period's payroll type is bad input.
class NamedLoans final : public LoanStream {
 public:
  NamedLoans(PayrollStore& db, std::string_view tipo_nomina, const std::vector<std::string>& loans)
      : db_(db), tipo_nomina_(tipo_nomina), loans_(loans) {}
  bool Next(LoanInput& input) override {
    if (next_ == loans_.size()) return false;
    const std::string& prestamo = loans_[next_++];
    auto found = db_.FindLoan(tipo_nomina_, prestamo);
    // Each hint reads every loan of the type: only those shown get one.
    if (!found) throw UnknownLoan(db_, tipo_nomina_, prestamo, unknown_++ < BadRowsError::kShownBadRows);
    input = std::move(*found);
    return true;
  }

 private:
  PayrollStore& db_;
  std::string tipo_nomina_;
  const std::vector<std::string>& loans_;
  std::size_t next_ = 0;
  std::size_t unknown_ = 0;  // the named loans found missing so far
};

// What the loans leave once the last has passed.
struct LoanPass {
  LoanPass(RowSpool& into, Decimals decimals) : spool(into), widths(decimals) {}
  RowSpool& spool;
  RowWidths widths;
  Totals totals;
  std::vector<PostedRow> rows;  // the current loan's, their room kept from loan to loan
  std::vector<RowKind> kinds;
};

// The bad rows met so far: the first few kept, all counted, each once (a
// bad loan concept is met again by every loan that names it).
struct BadRows {
  std::vector<InputError> shown;
  std::set<std::string, std::less<>> told;
  std::int64_t count = 0;

  void Add(const InputError& error) {
    if (!told.insert(error.what()).second) return;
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
      db.AddLoanUpdate(in.loan.prestamo, filled->f_ult_int, filled->per_i, IsoDate(in.loan.f_ult_int),
                       in.loan.per_i);
      ++pass.totals.loans_updated;
    }
}

// Every loan through PassLoan, until the first bad row: the loans after it
// are only read and checked, so that one run names the bad rows to mend.
void PassLoans(PayrollStore& db, const RunOptions& options, const RunInput& input, const LoadedModule& module,
               HostServices& host, PhaseProgress& progress, LoanPass& pass) {
  const bool named = !options.loans.empty();
  const std::int64_t total = !progress.enabled() ? 0
                             : named             ? static_cast<std::int64_t>(options.loans.size())
                                                 : db.CountLoans(input.type.tipo_nomina);
  progress.Begin(Phase::kComputing, total);
  const std::unique_ptr<LoanStream> loans =
      named ? std::make_unique<NamedLoans>(db, input.type.tipo_nomina, options.loans)
            : db.Loans(input.type.tipo_nomina);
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

// A period whose payroll type has lost its loans would silently erase its
// posted rows: refused unless asked for.
void RefuseEmptyRun(PayrollStore& db, const RunOptions& options, const RunInput& input, const Totals& totals) {
  if (totals.loans > 0 || options.allow_empty) return;
  const std::int64_t stored = db.CountRows(options.periodo);
  if (stored == 0) return;
  throw InputError("CPR", Quoted(options.periodo), "Tipo_Nomina",
                   "payroll type " + Quoted(input.type.tipo_nomina) + " has no loans: the run would remove the " +
                       std::to_string(stored) + " rows stored for the period (--allow-empty runs it anyway)");
}

// Printed before the first write, so that a slow reader of the output does
// not hold the database; committed only once the output went out whole, so
// that output cut short stores nothing; the file of -o replaced only once
// the rows are stored. The summary's line of the record.
std::string PrintAndStore(PayrollStore& db, const RunOptions& options, RunOutput& output,
                          PhaseProgress& progress, LoanPass& pass, RunRecord& record) {
  PrintRows(pass.spool, {output.destination(), options.format, options.decimals}, pass.widths);
  output.Finish();
  record.loans_read = pass.totals.loans;
  record.interest = pass.totals.interest;
  record.charge = pass.totals.charge;
  record.total = pass.totals.interest + pass.totals.charge + pass.totals.either + pass.totals.other;
  ReadingSpool(progress, Phase::kWriting, pass.spool, [&] {
    StoreRun(db, record, pass.spool, [&](std::int64_t run) {
      if (options.store_loan_updates) db.StoreLoanUpdates(run);
    });
  });
  progress.Clear();
  output.Publish();
  if (options.summary != nullptr) {
    options.summary->Whole("run", record.run);
    options.summary->Whole("rows_replaced", record.rows_replaced.value_or(0));
  }
  return "  recorded as run " + std::to_string(record.run) + ", replacing " +
         std::to_string(record.rows_replaced.value_or(0)) + " rows\n";
}

// A dry run: the changes against the stored rows, printed as they are
// found; the summary's line of their counts. The comparing line shows
// while they are found, unless they go to the terminal it is on.
std::string CompareAndPrint(PayrollStore& db, const RunOptions& options, RunOutput& output,
                            PhaseProgress& progress, LoanPass& pass, bool& changes) {
  ChangeCounts counts;
  const auto print = [&] {
    counts = PrintChanges(ChangesAgainstStored(db, options.periodo, pass.spool),
                          {output.destination(), options.format, options.decimals});
  };
  if (isatty(fileno(output.stream())) == 1) print();
  else ReadingSpool(progress, Phase::kComparing, pass.spool, print);
  progress.Clear();
  output.Finish();
  output.Publish();
  changes = counts.added + counts.changed + counts.gone > 0;
  if (options.summary != nullptr) FillChangeCounts(*options.summary, counts);
  return "  against the stored rows: " + std::to_string(counts.added) + " new, " +
         std::to_string(counts.changed) + " changed, " + std::to_string(counts.gone) + " gone\n";
}

}  // namespace

BadRowsError::BadRowsError(std::vector<InputError> shown, std::int64_t count)
    : std::runtime_error(std::to_string(count) + " bad rows"), shown_(std::move(shown)), count_(count) {}

StoreOptions StoreOptionsOf(const RunOptions& options) {
  return {options.jobs, options.schema, options.periodo, options.lock_wait};
}

void CreateDatabase(const RunOptions& options) { CreateSchema(options.database, StoreOptionsOf(options)); }

InputError UnknownLoan(PayrollStore& store, std::string_view tipo_nomina, std::string_view prestamo, bool hinted) {
  InputError unknown("MSP", Quoted(prestamo), "Prestamo",
                     "no such loan of the period's payroll type " + Quoted(tipo_nomina));
  if (hinted) unknown.WithHint(DidYouMean(store.NearestLoans(tipo_nomina, prestamo)));
  return unknown;
}

bool RunPeriod(const RunOptions& options) {
  // A module that cannot be loaded fails the run before the database is opened.
  const LoadedModule module(options.module_path);
  const auto store = OpenStore(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite,
                               StoreOptionsOf(options));
  return RunPeriod(*store, module, options);
}

bool RunPeriod(PayrollStore& db, const LoadedModule& module, const RunOptions& given) {
  const auto start = std::chrono::steady_clock::now();
  RunOptions options = given;
  std::sort(options.loans.begin(), options.loans.end());
  options.loans.erase(std::unique(options.loans.begin(), options.loans.end()), options.loans.end());
  RunRecord record = BeginRecord(options, "run");
  // The module as the run loaded it: its file's path and bytes.
  std::error_code ignored;
  record.module = std::filesystem::weakly_canonical(options.module_path, ignored).string();
  if (!options.dry_run) record.module_sha256 = FileSha256(options.module_path);

  db.BeginRun(!options.dry_run);
  const RunInput input = ReadRunInput(db, options.periodo);
  if (!options.dry_run) {
    db.CheckWrittenTables(options.store_loan_updates);
    CheckMigrationFree(db);
  }
  if (!options.loans.empty()) db.LimitToLoans(options.loans);
  CheckRecord(db, options.periodo, nullptr);
  if (!options.dry_run) CheckNextRun(db);
  RunOutput output(options.output);
  PhaseProgress progress({.enabled = ProgressWanted(options.quiet), .columns = StderrColumns()});
  HostServices host(db, input.variables, options.on_stop);
  host.SetProgress(&progress);

  RowSpool spool;
  LoanPass pass(spool, options.decimals);
  PassLoans(db, options, input, module, host, progress, pass);
  SummaryOf summary;
  bool changes = true;
  if (options.dry_run) {
    summary.extra = CompareAndPrint(db, options, output, progress, pass, changes);
  } else {
    RefuseEmptyRun(db, options, input, pass.totals);
    summary.extra = PrintAndStore(db, options, output, progress, pass, record);
  }
  host.SetProgress(nullptr);
  if (options.quiet && options.summary == nullptr) return changes;

  summary.periodo = options.periodo;
  summary.dry_run = options.dry_run;
  summary.store_loan_updates = options.store_loan_updates;
  summary.decimals = options.decimals;
  summary.stops = host.Stops();
  summary.elapsed = std::chrono::steady_clock::now() - start;
  if (options.summary != nullptr) FillJsonSummary(*options.summary, summary, pass.totals);
  else PrintSummary(summary, pass.totals);
  return changes;
}

void ComputeRows(PayrollStore& db, const LoadedModule& module, const RunOptions& given, RowSpool& spool,
                 RowWidths& widths) {
  RunOptions options = given;
  std::sort(options.loans.begin(), options.loans.end());
  options.loans.erase(std::unique(options.loans.begin(), options.loans.end()), options.loans.end());
  const RunInput input = ReadRunInput(db, options.periodo);
  PhaseProgress progress({.enabled = ProgressWanted(options.quiet), .columns = StderrColumns()});
  HostServices host(db, input.variables, options.on_stop);
  host.SetProgress(&progress);
  LoanPass pass(spool, options.decimals);
  PassLoans(db, options, input, module, host, progress, pass);
  host.SetProgress(nullptr);
  widths = pass.widths;
}

}  // namespace duxam::batch
