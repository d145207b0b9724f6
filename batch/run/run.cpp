#include "batch/run/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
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
// those of its code (a loan can post two rows under one code); each row also
// to the writes planned beside the loans and to the output's formatting,
// where the run has them.
void Spool(RowSpool& spool, PlannedWrites* beside, FormattedRows* formatted, const Loan& loan,
           const std::vector<PostedRow>& rows, RowWidths* widths) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int64_t same_code = 1;
    for (std::size_t j = 0; j < i; ++j) same_code += rows[j].concepto == rows[i].concepto ? 1 : 0;
    const SpooledRow row{loan.prestamo, loan.empleado, static_cast<std::int64_t>(i + 1),
                         rows[i].concepto, same_code, rows[i].valor};
    spool.Add(row);
    if (beside != nullptr) beside->Add(row);
    if (formatted != nullptr) formatted->Add(row);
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
    if (!found)
      throw LoanError(UnknownLoan(db_, tipo_nomina_, prestamo, unknown_++ < BadRowsError::kShownBadRows), prestamo);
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

// The loans a run that goes on past bad loans leaves out, in loan order:
// at most `limit`; one more ends the run, nothing stored.
class LeftOut {
 public:
  explicit LeftOut(std::int64_t limit) : limit_(limit) {}
  void Add(const InputError& error, const std::optional<std::string>& prestamo) {
    const auto* loan = dynamic_cast<const LoanError*>(&error);
    LeftOutLoan left{prestamo, error.Table(), error.Key(), error.Field(), std::nullopt, std::nullopt, error.what()};
    if (loan != nullptr) {
      left.concepto = loan->concepto;
      left.amount = loan->amount;
    }
    loans_.push_back(std::move(left));
    if (static_cast<std::int64_t>(loans_.size()) > limit_) {
      loans_.resize(std::min(loans_.size(), BadRowsError::kShownBadRows));
      throw LeftOutLimitError(std::move(loans_), limit_);
    }
  }
  const std::vector<LeftOutLoan>& Loans() const { return loans_; }
  // Their numbers, for the store's scope (a number that is no text names
  // no stored row).
  std::vector<std::string> Numbers() const {
    std::vector<std::string> numbers;
    for (const LeftOutLoan& loan : loans_)
      if (loan.prestamo) numbers.push_back(*loan.prestamo);
    return numbers;
  }

 private:
  std::int64_t limit_;
  std::vector<LeftOutLoan> loans_;
};

// What the loans leave once the last has passed.
struct LoanPass {
  LoanPass(RowSpool& into, Decimals decimals) : spool(into), widths(decimals) {}
  RowSpool& spool;
  PlannedWrites* beside = nullptr;     // a re-run's writes planned as its rows are spooled
  FormattedRows* formatted = nullptr;  // the rows formatted for the output as they are spooled
  RowWidths widths;
  Totals totals;
  std::vector<PostedRow> rows;  // the current loan's, their room kept from loan to loan
  std::vector<RowKind> kinds;
  std::optional<LeftOut> left_out;  // a run that goes on past bad loans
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
  Spool(pass.spool, pass.beside, pass.formatted, in.loan, pass.rows,
        options.format == Format::kTable ? &pass.widths : nullptr);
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
    bool loan_read = false;  // a fault from here is the loan's
    try {
      if (!loans->Next(in)) break;
      loan_read = true;
      if (bad.count == 0) PassLoan(db, options, input, module, host, in, pass);
    } catch (const InputError& e) {
      const auto* loan = dynamic_cast<const LoanError*>(&e);
      if (pass.left_out && (loan != nullptr || loan_read)) {
        pass.left_out->Add(e, loan != nullptr ? loan->Prestamo() : std::optional<std::string>(in.loan.prestamo));
        Step(progress, read);
        continue;
      }
      // A bad concept is told once, at the first loan that names it.
      if (loan == nullptr || !loan->MetBefore()) bad.Add(e);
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
  if (pass.formatted != nullptr) pass.formatted->Print(output.destination());
  else PrintRows(pass.spool, {output.destination(), options.format, options.decimals}, pass.widths);
  output.Finish();
  record.loans_read = pass.totals.loans;
  record.interest = pass.totals.interest;
  record.charge = pass.totals.charge;
  record.total = pass.totals.interest + pass.totals.charge + pass.totals.either + pass.totals.other;
  ReadingSpool(progress, Phase::kWriting, pass.spool, [&] {
    StoreRun(db, record, pass.spool, pass.beside, [&](std::int64_t run) {
      if (options.store_loan_updates) db.StoreLoanUpdates(run);
    });
  });
  progress.Clear();
  output.Publish();
  if (options.summary != nullptr) {
    options.summary->Whole("run", record.run);
    options.summary->Whole("rows_replaced", record.rows_replaced.value_or(0));
  }
  // A run over no stored rows of its loans (a first run) replaced none.
  if (record.rows_unchanged.value_or(0) + record.rows_replaced.value_or(0) + record.rows_gone.value_or(0) == 0)
    return "  recorded as run " + std::to_string(record.run) + ", replacing 0 rows\n";
  return "  recorded as run " + std::to_string(record.run) + ": " + RowCountsText(record) + "\n";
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

// The loans left out, on standard error whatever --quiet says (the status,
// 10, says no more): the first kShownBadRows in loan order, then how many
// more, then what became of them.
void TellLeftOut(const std::vector<LeftOutLoan>& loans, bool dry_run) {
  if (loans.empty()) return;
  const auto PrintMessage = [](const std::string& text) {
    std::fprintf(stderr, "duxam-run: %s\n", Escaped(text).c_str());
  };
  const std::size_t shown = std::min(loans.size(), BadRowsError::kShownBadRows);
  for (std::size_t i = 0; i < shown; ++i)
    PrintMessage(std::string(dry_run ? "would leave out" : "left out") +
                 (loans[i].prestamo ? " loan " + Quoted(*loans[i].prestamo) : std::string(" a loan")) + ": " +
                 loans[i].message);
  if (loans.size() > shown) PrintMessage(MoreLeftOut(loans.size() - shown));
  PrintMessage(LoansCounted(loans.size()) + (dry_run ? " would be left out" : " left out") +
               (loans.size() == 1 ? ", its" : ", their") +
               " stored rows kept as they were (--retry-left-out runs them once mended)");
}

// --summary json's loans left out by a run that goes on past bad loans
// (a run without --keep-going leaves none out): each with the columns LOANS_LEFT_OUT
// keeps of it (the amount as its text there: it is never finite, which no
// JSON number is), and their count.
void FillLeftOut(JsonSummary& json, const std::vector<LeftOutLoan>& loans) {
  std::vector<JsonSummary> items;
  for (const LeftOutLoan& loan : loans) {
    JsonSummary& item = items.emplace_back();
    const auto text = [&item](std::string_view key, const std::optional<std::string>& value) {
      if (value) item.Text(key, *value);
      else item.Null(key);
    };
    text("loan", loan.prestamo);
    item.Text("table", loan.table);
    item.Text("key", loan.key);
    item.Text("field", loan.field);
    text("code", loan.concepto);
    text("amount", loan.amount ? std::optional(AmountText(*loan.amount)) : std::nullopt);
    item.Text("message", loan.message);
  }
  json.Whole("left_out_count", static_cast<std::int64_t>(loans.size()));
  json.Objects("left_out", items);
}

// --retry-left-out: the run limited to the loans the period has left out
// now, going on past those still bad.
void RetryLeftOut(PayrollStore& db, RunOptions& options, RunRecord& record) {
  for (const LeftOutLoan& loan : db.LeftOutNow(options.periodo)) options.loans.push_back(*loan.prestamo);
  if (options.loans.empty())
    throw InputError("RUNS", Quoted(options.periodo), "Periodo",
                     "no loan of the period is left out now (by a run not reverted, and not stored since): "
                     "there is nothing to retry");
  options.keep_going = true;
  record.loans = options.loans;
}

// A storing run's writes planned beside its loans (PlannedWrites), whose
// read of the period's stored rows checks each row's run too, in place of
// the record's scan of those rows before the first loan. Until that check
// is told, a failure of the run is preceded by the scan, so that a broken
// record is still what the run reports, as it was before its loans.
class PlanBeside {
 public:
  PlanBeside(PayrollStore& db, const RunOptions& options)
      : db_(db), periodo_(options.periodo), plan_(options.dry_run ? nullptr : db.PlanBesideLoans(options.periodo)) {}
  PlannedWrites* Plan() const { return plan_.get(); }
  bool ChecksPeriodRows() const { return plan_ != nullptr; }
  // Once the last loan passed: the period's rows' runs, as the plan found
  // them.
  void CheckPeriodRows() {
    if (plan_ == nullptr || told_) return;
    if (const auto run = plan_->Finish().unrecorded_run)
      throw UnrecordedRunError(RunNumbers::kPeriodRows, *run, periodo_);
    told_ = true;
  }
  // A failure before: the plan dropped, its threads stopped, and the
  // period's rows checked by the scan (a failure of the scan itself leaves
  // the run's own).
  void BeforeFailure() {
    if (plan_ == nullptr || told_) return;
    plan_.reset();
    try {
      CheckRecord(db_, periodo_, nullptr);
    } catch (const DatabaseError&) {
    }
  }

 private:
  PayrollStore& db_;
  std::string periodo_;
  std::unique_ptr<PlannedWrites> plan_;
  bool told_ = false;  // the period's rows' check told: it passed
};

RunOutcome PassAndFinish(PayrollStore& db, const LoadedModule& module, const RunOptions& options,
                         const RunInput& input, RunRecord& record, PlanBeside& beside,
                         std::chrono::steady_clock::time_point start);

}  // namespace

std::string LoansCounted(std::size_t count) { return std::to_string(count) + (count == 1 ? " loan" : " loans"); }

std::string MoreLeftOut(std::size_t more) { return "and " + std::to_string(more) + " more loans left out"; }

std::string LeftOutListed(const std::vector<LeftOutLoan>& loans) {
  const std::size_t shown = std::min(loans.size(), BadRowsError::kShownBadRows);
  std::string list;
  for (std::size_t i = 0; i < shown; ++i)
    list += (i == 0 ? "" : ", ") + (loans[i].prestamo ? Quoted(*loans[i].prestamo) : std::string("a loan"));
  if (loans.size() > shown) list += ", " + MoreLeftOut(loans.size() - shown);
  return list;
}

LeftOutLimitError::LeftOutLimitError(std::vector<LeftOutLoan> shown, std::int64_t limit)
    : std::runtime_error("more than " + std::to_string(limit) + " loans left out"),
      shown_(std::move(shown)),
      limit_(limit) {}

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

RunOutcome RunPeriod(const RunOptions& options) {
  // A module that cannot be loaded fails the run before the database is opened.
  const LoadedModule module(options.module_path);
  const auto store = OpenStore(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite,
                               StoreOptionsOf(options));
  return RunPeriod(*store, module, options);
}

RunOutcome RunPeriod(PayrollStore& db, const LoadedModule& module, const RunOptions& given) {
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
  if (options.retry_left_out) RetryLeftOut(db, options, record);
  if (!options.dry_run) {
    db.CheckWrittenTables(options.store_loan_updates);
    CheckMigrationFree(db);
  }
  if (!options.loans.empty()) db.LimitToLoans(options.loans);
  PlanBeside beside(db, options);
  try {
    return PassAndFinish(db, module, options, input, record, beside, start);
  } catch (...) {
    beside.BeforeFailure();
    throw;
  }
}

namespace {

RunOutcome PassAndFinish(PayrollStore& db, const LoadedModule& module, const RunOptions& options,
                         const RunInput& input, RunRecord& record, PlanBeside& beside,
                         std::chrono::steady_clock::time_point start) {
  CheckRecord(db, options.periodo, nullptr, beside.ChecksPeriodRows());
  if (!options.dry_run) CheckNextRun(db);
  RunOutput output(options.output);
  PhaseProgress progress({.enabled = ProgressWanted(options.quiet), .columns = StderrColumns()});
  HostServices host(db, input.variables, options.on_stop);
  host.SetProgress(&progress);

  RowSpool spool;
  LoanPass pass(spool, options.decimals);
  if (options.keep_going && options.max_left_out > 0) pass.left_out.emplace(options.max_left_out);
  pass.beside = beside.Plan();
  // A run that stores prints its rows, formatted as they come where the
  // format needs no widths and the run may use more than one thread.
  std::optional<FormattedRows> formatted;
  if (!options.dry_run && options.format != Format::kTable && db.Threads() > 1) {
    formatted.emplace(options.format, options.decimals);
    pass.formatted = &*formatted;
  }
  PassLoans(db, options, input, module, host, progress, pass);
  beside.CheckPeriodRows();
  const std::vector<LeftOutLoan> no_loans;
  const std::vector<LeftOutLoan>& left_out = pass.left_out ? pass.left_out->Loans() : no_loans;
  if (!left_out.empty()) db.LeaveOutLoans(pass.left_out->Numbers());
  record.left_out = static_cast<std::int64_t>(left_out.size());
  record.left_out_loans = left_out;
  SummaryOf summary;
  RunOutcome outcome{true, static_cast<std::int64_t>(left_out.size())};
  bool& changes = outcome.changes;
  if (options.dry_run) {
    summary.extra = CompareAndPrint(db, options, output, progress, pass, changes);
  } else {
    RefuseEmptyRun(db, options, input, pass.totals);
    summary.extra = PrintAndStore(db, options, output, progress, pass, record);
  }
  host.SetProgress(nullptr);
  TellLeftOut(left_out, options.dry_run);
  if (options.quiet && options.summary == nullptr) return outcome;

  summary.periodo = options.periodo;
  summary.dry_run = options.dry_run;
  summary.store_loan_updates = options.store_loan_updates;
  summary.decimals = options.decimals;
  summary.stops = host.Stops();
  summary.elapsed = std::chrono::steady_clock::now() - start;
  if (options.summary != nullptr) {
    FillJsonSummary(*options.summary, summary, pass.totals);
    if (options.keep_going) FillLeftOut(*options.summary, left_out);
  } else {
    PrintSummary(summary, pass.totals);
  }
  return outcome;
}

}  // namespace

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
