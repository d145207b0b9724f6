// --revert: the period's latest run undone for the loans it touched. The
// revert is a run of its own whose rows are those of its loans as they
// stood before the reverted run: written as a run writes them, it leaves
// the rows that run left in place, replaces that run's rows by those they
// replaced (so they are kept, and a revert can be reverted in turn), puts
// back those it removed, removes those it added, and puts back the loan
// fields the run stored, only where each still holds what the run stored.
#include <cstdio>

#include "batch/output/print.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/open_store.hpp"
#include "batch/store/row_match.hpp"
#include "batch/store/row_spool.hpp"

namespace duxam::batch {
namespace {

std::string Shown(const std::optional<std::string>& value) { return value ? Quoted(*value) : "NULL"; }

// The rows of the revert's loans as they stood before run `run`, the
// period's latest: just after the run before it committed (a run of
// another period between them changed none of these). Those the run left
// in place are among them as they stand; a revert writes the others.
void SpoolRowsBefore(PayrollStore& db, const std::string& periodo, std::int64_t run, RowSpool& spool) {
  const auto before = StoredSide(db, periodo, run - 1, true, false);
  SpooledRow row;
  while (before->Next(row)) spool.Add(row);
}

// A dry revert: the changes against the stored rows on standard output, the
// loan fields it would put back on standard error.
bool PrintRevertChanges(PayrollStore& db, const RunOptions& options, const RunRecord& latest, RowSpool& spool,
                        const std::vector<LoanFieldChange>& fields) {
  RunOutput output(options.output);
  const ChangeCounts counts = PrintChanges(ChangesAgainstStored(db, options.periodo, spool),
                                            {output.destination(), options.format, options.decimals});
  output.Finish();
  output.Publish();
  const bool changes = counts.added + counts.changed + counts.gone > 0 || !fields.empty();
  if (options.summary != nullptr) {
    options.summary->Whole("reverted_run", latest.run);
    options.summary->Whole("rows_put_back", spool.Rows());
    FillChangeCounts(*options.summary, counts);
    options.summary->Whole("loan_fields", static_cast<std::int64_t>(fields.size()));
  }
  if (options.quiet || options.summary != nullptr) return changes;
  std::fprintf(stderr,
               "duxam-run: period %s (dry run: nothing written): a revert of run %lld would put back %lld rows:"
               " %lld new, %lld changed, %lld gone; %zu loan fields\n",
               Quoted(options.periodo).c_str(), static_cast<long long>(latest.run),
               static_cast<long long>(spool.Rows()), static_cast<long long>(counts.added),
               static_cast<long long>(counts.changed), static_cast<long long>(counts.gone), fields.size());
  for (const LoanFieldChange& field : fields)
    std::fprintf(stderr, "  MSP %s %s: %s back to %s\n", Quoted(field.prestamo).c_str(), field.field.c_str(),
                 Shown(field.from).c_str(), Shown(field.to).c_str());
  return changes;
}

}  // namespace

bool RevertPeriod(const RunOptions& options) {
  const auto store = OpenStore(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite,
                               StoreOptionsOf(options));
  return RevertPeriod(*store, options);
}

bool RevertPeriod(PayrollStore& db, const RunOptions& options) {
  RunRecord record = BeginRecord(options, "");
  db.BeginRun(!options.dry_run);
  ReadRunInput(db, options.periodo);
  const std::optional<RunRecord> latest = db.LatestRun(options.periodo);
  if (!latest)
    throw InputError("RUNS", Quoted(options.periodo), "Periodo",
                     "no run of the period is recorded: there is nothing to revert");
  if (latest->loans) db.LimitToLoans(*latest->loans);
  // The loans that run left out kept none of their rows replaced: the
  // revert leaves them as they are.
  std::vector<std::string> left_out;
  for (const LeftOutLoan& loan : db.LeftOutOfScope(*latest, options.periodo))
    if (loan.prestamo) left_out.push_back(*loan.prestamo);
  if (!left_out.empty()) db.LeaveOutLoans(left_out);
  CheckRecord(db, options.periodo, &*latest);
  const std::vector<LoanFieldChange> fields = db.LoanFieldsToRevert(latest->run);
  if (!options.dry_run) {
    db.CheckWrittenTables(!fields.empty());
    CheckNextRun(db);
  }
  RowSpool spool;
  SpoolRowsBefore(db, options.periodo, latest->run, spool);
  if (options.dry_run) return PrintRevertChanges(db, options, *latest, spool, fields);

  RowWidths widths(options.decimals);
  spool.Rewind();
  SpooledRow row;
  double total = 0;
  while (spool.Next(row)) {
    widths.Widen(row);
    total += row.valor;
  }
  RunOutput output(options.output);
  PrintRows(spool, {output.destination(), options.format, options.decimals}, widths);
  output.Finish();
  record.action = "revert of run " + std::to_string(latest->run);
  record.reverts = latest->run;
  record.loans = latest->loans;
  record.total = total;
  StoreRun(db, record, spool, nullptr, [&](std::int64_t run) { db.RevertLoanFields(latest->run, run); });
  output.Publish();
  if (options.summary != nullptr) {
    options.summary->Whole("run", record.run);
    options.summary->Whole("reverted_run", latest->run);
    options.summary->Whole("rows_put_back", spool.Rows());
    options.summary->Whole("rows_replaced", record.rows_replaced.value_or(0));
    options.summary->Whole("loan_fields", static_cast<std::int64_t>(fields.size()));
    options.summary->Amount("total", total);
  }
  if (options.quiet || options.summary != nullptr) return true;
  std::fprintf(stderr, "duxam-run: period %s: run %lld reverted run %lld: %s; %zu loan fields put back\n",
               Quoted(options.periodo).c_str(), static_cast<long long>(record.run),
               static_cast<long long>(latest->run), RowCountsText(record).c_str(), fields.size());
  return true;
}

}  // namespace duxam::batch
