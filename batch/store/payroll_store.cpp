/*
 * Runs the payroll's reads and writes on any kind of database through a few primitives that each
 * store supplies (Query, ReadLoans, WriteRunRows and the like), and turns rows into records and
 * back. ReadRunInput checks the schema, then reads period, type and variables, each from the one
 * before. Reads of RUNS pick their statement by schema version, so an older database can be read
 * before it is migrated. Stored rows and loan fields are copied to their history tables before
 * they change, and those writes pass through RefusedAsInput, which words a database's refusal as
 * an input error.
 */
#include "batch/store/payroll_store.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "batch/store/database_error.hpp"
#include "batch/store/loan_feed.hpp"
#include "batch/store/row_match.hpp"
#include "batch/store/row_spool.hpp"
#include "batch/store/store_checks.hpp"
#include "batch/store/store_record.hpp"
#include "batch/store/store_statement.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {
namespace {

// Day, month, year of a DATE field as one number that orders like the dates.
long Ordered(const DateField& date) {
  // 15 March 2024 becomes 20240315. Month and day take two digits each, so neither spills into the
  // part above it and a plain comparison of the numbers orders the dates.
  return date.Year() * 10'000L + date.Month() * 100L + date.Day();
}

// The host's own policy, not the records' limit: the module would compute a
// period that ends before it begins (its day arithmetic takes any dates),
// but such a period is a mistake in the payroll. A period without one of
// its dates is left to the module, as it has always been.
void CheckPeriodOrder(const PayrollPeriod& period) {
  if (period.f_ini.IsEmpty() || period.f_fin.IsEmpty()) return;
  // The comparison is strict: a period of one day, F_Ini equal to F_Fin, passes.
  if (Ordered(period.f_ini) > Ordered(period.f_fin))
    throw InputError("CPR", Quoted(period.periodo), "F_Ini",
                     *IsoDate(period.f_ini) + " is after F_Fin " + *IsoDate(period.f_fin) +
                         ": the period ends before it begins");
}

// A whole number kept as its digits ("-12", "30"), as a number; any other
// value as it is.
FieldValue AsWholeNumber(const FieldValue& value) {
  if (value.kind != FieldKind::kText) return value;
  const std::string_view text = value.bytes;
  std::int64_t whole = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
  // from_chars skips no leading space, takes no plus sign and stops at the first character that is
  // no digit, so the whole text must have been used. "30" gives 30; "30x" and "3.5" stop early,
  // and a number beyond 64 bits reports an error. All of these come back as the text they were,
  // for the caller's check to judge.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return value;
  return FieldValue::Integer(whole);
}

}  // namespace

// Refuses a row of MSP_REPLACED whose value could not go back into the loan. The error's key is
// run, loan and field, so the user can find the very row to mend or delete; LoanFieldsToRevert
// calls this for each row it reads.
void CheckRevertedValue(std::int64_t run, std::string_view prestamo, std::string_view field,
                        const FieldValue& value) {
  const std::string key = std::to_string(run) + ", " + Quoted(prestamo) + ", " + Quoted(field);
  const bool stored = std::any_of(std::begin(kMspWritten), std::end(kMspWritten),
                                  [&](const WrittenColumn& c) { return c.name == field; });
  // The field must be known before its value is judged, since LoanFieldProblem works by the
  // field's name.
  if (!stored)
    throw InputError("MSP_REPLACED", key, "Field",
                     "none of the loan fields a run stores (F_Ult_Int, Per_I), so the revert of run " +
                         std::to_string(run) + " cannot put it back; mend the field's name, or delete the row "
                         "to leave the loan as it stands");
  // Per_I may arrive as digits in text, so "30" is checked as the number 30. Text that is no whole
  // number stays text and is judged as such. F_Ult_Int goes to the check unchanged.
  const auto problem = LoanFieldProblem(field, field == "Per_I" ? AsWholeNumber(value) : value);
  if (problem)
    throw InputError("MSP_REPLACED", key, "Old_Value",
                     *problem + ", which the revert of run " + std::to_string(run) +
                         " would put back into field " + std::string(field) + " of MSP row " + Quoted(prestamo) +
                         "; mend the value, or delete the row to leave the loan as it stands");
}

// The migrations from versions 2 and 3 add RUNS' counts of a run's rows.
static void CheckCountsMigrationFree(PayrollStore& store) {
  // The first clash ends the check, so a table with several such columns has them reported one run
  // at a time.
  for (const WrittenColumn& column : kRunsCountsWritten)
    if (store.HasColumn("RUNS", column.name))
      throw InputError("RUNS", "", std::string(column.name),
                       "the table already has a column " + std::string(column.name) +
                           ", which the migration to schema version 4 adds (the rows each run left unchanged, "
                           "wrote new and removed); rename that column, then run again");
}

// Version 2's migration adds LOANS_LEFT_OUT and RUNS.Left_Out.
static void CheckLeftOutMigrationFree(PayrollStore& store) {
  // The table of the loans left out is found by its place, the last of kRecordWritten. A table
  // added to that list must go before it, or this check would look for the wrong name.
  const WrittenTable& added = kRecordWritten[std::size(kRecordWritten) - 1];
  if (const auto kind = store.ObjectNamed(added.table))
    throw InputError(std::string(added.table), "", "",
                     "the database already has a " + *kind +
                         " of this name, which the migration to schema version 3 (the loans left out) would create");
  if (store.HasColumn("RUNS", "Left_Out"))
    throw InputError("RUNS", "", "Left_Out",
                     "the table already has a column Left_Out, which the migration to schema version 3 adds (the "
                     "loans each run left out); rename that column, then run again");
}

// Looks for names in the user's database that the pending migrations would need, and throws
// InputError on the first one taken. The older the schema, the more steps are still to come: from
// kSchemaLeftOut only the counts, from kSchemaRecord the loans left out and then the counts.
void CheckMigrationFree(PayrollStore& store) {
  const int version = store.SchemaVersion();
  if (version == kSchemaLeftOut) return CheckCountsMigrationFree(store);
  if (version == kSchemaRecord) {
    CheckLeftOutMigrationFree(store);
    return CheckCountsMigrationFree(store);
  }
  // The versions handled above have returned by now. Whatever else is not kSchemaBeforeRecord, the
  // current version above all, has nothing to check here.
  if (version != kSchemaBeforeRecord) return;
  for (const WrittenTable& table : kRecordWritten)
    if (const auto kind = store.ObjectNamed(table.table))
      throw InputError(std::string(table.table), "", "",
                       "the database already has a " + *kind +
                           " of this name, which the run record's migration would create");
  if (store.HasColumn("TAB_N", "Run"))
    throw InputError("TAB_N", "", "Run",
                     "the table already has a column Run, which the run record's migration adds (TAB_N.Run, the "
                     "run that posted each row); rename that column, then run again");
}

// Accepts the program's own version and the two older ones that carry a run record, and throws
// DatabaseError for any other number. `where` tells the user where the number was read.
// kSchemaBeforeRecord is not among the numbers accepted.
int CheckedSchemaVersion(const std::string& database, std::int64_t stored, std::string_view where) {
  // Tested before the general refusal, so that a database of a newer program is told apart from a
  // number that means nothing here.
  if (stored > kSchemaVersion)
    throw DatabaseError(database + ": its schema is version " + std::to_string(stored) + ", newer than this "
                        "program's " + std::to_string(kSchemaVersion) + ": a newer duxam-run uses it");
  if (stored != kSchemaVersion && stored != kSchemaLeftOut && stored != kSchemaRecord)
    throw DatabaseError(database + ": its schema version " + std::to_string(stored) + " (" + std::string(where) +
                        ") is none of duxam-run's");
  // The value equals one of three known versions by now, so narrowing it to int loses nothing.
  return static_cast<int>(stored);
}

// The fault of a code CMP lacks names the loan; that of a bad CMP row, the row.
namespace {
InputError NoSuchConcept(const Loan& loan) {
  return InputError("MSP", Quoted(loan.prestamo), "Codigo", "loan concept " + Quoted(loan.codigo) + " is not in CMP");
}
}  // namespace

// Looks each code up once and remembers the outcome: a concept for a good code, an empty entry for
// a bad one. If M-01 and M-02 share a code that CMP lacks, read_ runs for M-01 only; M-02 gets its
// error from the empty entry, with its own number in it.
const LoanConcept& LoanConcepts::Of(const Loan& loan) {
  if (const auto known = concepts_.find(loan.codigo); known != concepts_.end()) {
    if (known->second) return *known->second;
    const auto bad = faults_.find(loan.codigo);
    // A fault kept in faults_ is thrown again as it was; without one, the code is missing from CMP
    // and the error is built anew for this loan. The `true` is passed only here, where the fault
    // was already met on an earlier loan.
    throw LoanError(bad == faults_.end() ? NoSuchConcept(loan) : bad->second, loan.prestamo, true);
  }
  try {
    std::optional<LoanConcept> read = read_(loan.codigo);
    // Thrown inside the try on purpose: the InputError handler below records the code as bad
    // before the error leaves.
    if (!read) throw NoSuchConcept(loan);
    // The reference returned is to the concept kept in concepts_, not to the local `read`, which
    // ends with this block.
    return *concepts_.emplace(loan.codigo, std::move(read)).first->second;
  } catch (const LoanError&) {
    // An error that already names its loan passes through unwrapped and marks nothing, so the next
    // loan with this code reads it again.
    throw;
  } catch (const InputError& e) {
    concepts_.emplace(loan.codigo, std::nullopt);
    // An error on MSP is about this one loan and must not be repeated for another, so only the
    // empty entry stays. A fault of the CMP row is the same for every loan that uses the code and
    // is kept whole.
    if (e.Table() != "MSP") faults_.emplace(loan.codigo, e);
    throw LoanError(e, loan.prestamo);
  }
}

// The concept is looked up before the balance's error is thrown, so a loan with both faults
// reports the concept. The result is true whenever the call returns; a fault leaves as LoanError.
bool LoanConcepts::Complete(LoanInput& input, const std::optional<InputError>& balance_error) {
  input.loan_concept = Of(input.loan);
  if (balance_error) throw LoanError(*balance_error, input.loan.prestamo);
  return true;
}

// NULL gives none, which differs from an empty text. A real goes through std::to_string and keeps
// six decimals, 2.5 as "2.500000"; where every digit matters, AmountText is the one to use.
std::optional<std::string> TextOf(const FieldValue& v) {
  if (v.kind == FieldKind::kNull) return std::nullopt;
  if (v.kind == FieldKind::kInteger) return std::to_string(v.integer);
  if (v.kind == FieldKind::kReal) return std::to_string(v.real);
  return std::string(v.bytes);
}
// No conversion takes place: the text "12" and the real 3.0 both give none, just as NULL does.
std::optional<std::int64_t> WholeOf(const FieldValue& v) {
  if (v.kind == FieldKind::kInteger) return v.integer;
  return std::nullopt;
}
// Whole numbers count as amounts too, since a database may hand back 100.00 as the integer 100.
// Text gives none.
std::optional<double> AmountOf(const FieldValue& v) {
  if (v.kind == FieldKind::kInteger) return static_cast<double>(v.integer);
  if (v.kind == FieldKind::kReal) return v.real;
  return std::nullopt;
}

// Reads the columns by position, in the same order in which RunValues lists them: a column added
// to one must take the same place in the other and in the statements that read RUNS.
RunRecord RunRecordOf(Row row) {
  // A wrong width means that a statement and this function disagree, a mistake in the program and
  // not in the user's data, hence logic_error.
  if (row.size() != kRunsRowColumns) throw std::logic_error("RUNS: a row of " + std::to_string(row.size()) + " columns");
  RunRecord r;
  r.run = row[0].integer;
  r.periodo = TextOf(row[1]);
  r.action = TextOf(row[2]).value_or("");
  r.reverts = WholeOf(row[3]);
  r.started = TextOf(row[4]);
  r.finished = TextOf(row[5]);
  r.user = TextOf(row[6]);
  r.host = TextOf(row[7]);
  r.note = TextOf(row[8]);
  r.version = TextOf(row[9]);
  r.module = TextOf(row[10]);
  r.module_sha256 = TextOf(row[11]);
  r.options = TextOf(row[12]);
  r.loans_read = WholeOf(row[13]);
  r.rows_posted = WholeOf(row[14]);
  r.rows_replaced = WholeOf(row[15]);
  r.interest = AmountOf(row[16]);
  r.charge = AmountOf(row[17]);
  r.total = AmountOf(row[18]);
  r.left_out = WholeOf(row[20]);
  r.rows_unchanged = WholeOf(row[21]);
  r.rows_new = WholeOf(row[22]);
  r.rows_gone = WholeOf(row[23]);
  // Loans is parsed after the plain columns. The error needs r.run, which is set by then.
  if (const auto loans = TextOf(row[19])) {
    // A run limited to loans names one at least (--loan); the record of
    // every loan's run holds NULL.
    const auto refused = [&r] {
      return InputError("RUNS", std::to_string(r.run), "Loans",
                        "not a JSON array of the loans the run was limited to: write them as one, such as [\"M-01\"], "
                        "or NULL for a run of every loan");
    };
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no array
    // and so meets the same refusal. ["M-01","M-02"] gives two loans; [], "M-01" and [7] are
    // refused.
    const auto parsed = nlohmann::json::parse(*loans, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) throw refused();
    // Makes the list present before it is filled: a list that is absent stands for a run of every
    // loan.
    r.loans.emplace();
    for (const auto& loan : parsed) {
      if (!loan.is_string()) throw refused();
      r.loans->push_back(loan.get<std::string>());
    }
  }
  return r;
}

// Seventeen significant digits are enough to read any double back exactly: 0.1 is written as
// 0.10000000000000001. The longest such text, like -1.7976931348623157e+308, has 24 characters and
// fits the buffer. NaN and the infinities are spelled here because printf's spelling of them can
// differ between platforms.
std::string AmountText(double amount) {
  if (std::isnan(amount)) return "nan";
  if (std::isinf(amount)) return amount < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", amount);
  return text;
}

LeftOutLoan LeftOutLoanOf(Row row) {
  if (row.size() != kLeftOutRowColumns)
    throw std::logic_error("LOANS_LEFT_OUT: a row of " + std::to_string(row.size()) + " columns");
  LeftOutLoan loan;
  loan.prestamo = TextOf(row[0]);
  loan.table = TextOf(row[1]).value_or("");
  loan.key = TextOf(row[2]).value_or("");
  loan.field = TextOf(row[3]).value_or("");
  loan.concepto = TextOf(row[4]);
  // strtod also takes the "nan", "inf" and "-inf" that AmountText writes, so these amounts come
  // back as they were stored. NULL leaves the amount absent rather than 0.
  if (const auto amount = TextOf(row[5])) loan.amount = std::strtod(amount->c_str(), nullptr);
  loan.message = TextOf(row[6]).value_or("");
  return loan;
}

namespace {

FieldValue TextValue(const std::optional<std::string>& text) {
  return text ? FieldValue::Text(*text) : FieldValue::Null();
}
FieldValue WholeValue(const std::optional<std::int64_t>& whole) {
  return whole ? FieldValue::Integer(*whole) : FieldValue::Null();
}
FieldValue AmountValue(const std::optional<double>& amount) {
  return amount ? FieldValue::Real(*amount) : FieldValue::Null();
}

}  // namespace

// Lists the values in the column order that RunRecordOf reads. The JSON of the loans goes into the
// caller's string, so that it lives as long as the caller keeps the values; RecordRun holds both
// until its write is done. For a run of every loan the string is left alone and the column gets
// NULL.
std::vector<FieldValue> RunValues(const RunRecord& r, std::string& loans) {
  if (r.loans) loans = nlohmann::json(*r.loans).dump();
  return {FieldValue::Integer(r.run), TextValue(r.periodo),        FieldValue::Text(r.action),
          WholeValue(r.reverts),      TextValue(r.started),        TextValue(r.finished),
          TextValue(r.user),          TextValue(r.host),           TextValue(r.note),
          TextValue(r.version),       TextValue(r.module),         TextValue(r.module_sha256),
          TextValue(r.options),       WholeValue(r.loans_read),    WholeValue(r.rows_posted),
          WholeValue(r.rows_replaced), AmountValue(r.interest),    AmountValue(r.charge),
          AmountValue(r.total),       r.loans ? FieldValue::Text(loans) : FieldValue::Null(),
          WholeValue(r.left_out),     WholeValue(r.rows_unchanged), WholeValue(r.rows_new),
          WholeValue(r.rows_gone)};
}

void PayrollStore::CheckSchema() {
  // Only an error matters here, not the number: a version that cannot be used is reported before
  // the tables are looked at.
  SchemaVersion();
  CheckReadTables(*this);
}

// Checks the tables in the shape of the version the database has now, not the one it may be
// migrated to. The loans' table is checked only for a run that will change loan fields.
void PayrollStore::CheckWrittenTables(bool loan_updates) {
  const SchemaShape& schema = VersionOf(SchemaVersion());
  CheckWrittenTable(*this, schema.rows);
  if (loan_updates) CheckWrittenTable(*this, schema.loan_updates);
  for (const WrittenTable& table : schema.record) CheckWrittenTable(*this, table);
}

PayrollPeriod PayrollStore::Period(std::string_view periodo) {
  std::optional<PayrollPeriod> period;
  const FieldValue params[] = {FieldValue::Text(periodo)};
  FirstRow(StoreStatement::kPeriod, params, [&](Row row) { period = ParsePayrollPeriod(row); });
  // The search for similar periods runs only once the period is known to be missing.
  if (!period) throw InputError("CPR", Quoted(periodo), "Periodo", "no such payroll period")
        .WithHint(DidYouMean(NearestPeriods(periodo)));
  return *period;
}

// The period's row names the type, so a type that TNM lacks is reported as a fault of that CPR
// row, the place where the user would look first.
PayrollType PayrollStore::Type(const PayrollPeriod& period) {
  std::optional<PayrollType> type;
  const FieldValue params[] = {FieldValue::Text(period.tipo_nomina)};
  FirstRow(StoreStatement::kType, params, [&](Row row) { type = ParsePayrollType(row); });
  if (!type)
    throw InputError("CPR", Quoted(period.periodo), "Tipo_Nomina",
                     "payroll type " + Quoted(period.tipo_nomina) + " is not in TNM");
  return *type;
}

// Runs one write and turns the database's refusal of it into an error that names the table and its
// triggers. An error that RefusalOf does not recognise as a refusal goes on unchanged.
void PayrollStore::RefusedAsInput(std::string_view table, const std::function<void()>& write) {
  std::vector<std::string> triggers;
  // The triggers are read before the write: once a statement has failed, PostgreSQL refuses every
  // further query of that transaction, and the names could not be fetched.
  for (const std::string& name : Triggers(table)) triggers.push_back(Quoted(name));
  try {
    write();
  } catch (const DatabaseError& e) {
    const std::optional<Refusal> refusal = RefusalOf(e, !triggers.empty());
    if (!refusal) throw;
    throw RefusedWrite(table, refusal->by, triggers, refusal->words);
  }
}

namespace {

// The reads of RUNS as a schema version has it, what it lacks NULL.
struct RunsReads {
  StoreStatement latest, every;
};
// Versions without a case of their own get the current statements. kSchemaBeforeRecord would fall
// through to them as well, so a caller must deal with it first, as LatestRun does.
RunsReads RunsRead(int version) {
  if (version == kSchemaRecord) return {StoreStatement::kLatestRunBeforeLeftOut, StoreStatement::kRunsBeforeLeftOut};
  if (version == kSchemaLeftOut) return {StoreStatement::kLatestRunBeforeCounts, StoreStatement::kRunsBeforeCounts};
  return {StoreStatement::kLatestRun, StoreStatement::kRuns};
}

}  // namespace

std::optional<RunRecord> PayrollStore::LatestRun(std::string_view periodo) {
  // A database from before the record has no recorded runs, so the answer is none without a query.
  if (SchemaVersion() == kSchemaBeforeRecord) return std::nullopt;
  std::optional<RunRecord> latest;
  const FieldValue params[] = {FieldValue::Text(periodo)};
  FirstRow(RunsRead(SchemaVersion()).latest, params, [&](Row row) { latest = RunRecordOf(row); });
  return latest;
}

void PayrollStore::EachRun(std::optional<std::string_view> periodo,
                           const std::function<void(const RunRecord&)>& each) {
  const int version = SchemaVersion();
  EachRunOf(version, each, [&] {
    // No period is bound as NULL, so that one statement with one parameter serves both the runs of
    // a period and those of all.
    const FieldValue params[] = {periodo ? FieldValue::Text(*periodo) : FieldValue::Null()};
    Query(RunsRead(version).every, params, [&](Row row) {
      each(RunRecordOf(row));
      return true;
    });
  });
}

// The run's rows against the stored ones of its loans, merged (read whole
// before the first write: SQLite leaves a statement's reading undefined when
// its table changes under it), then the writes. A run that leaves no stored
// row in place (a first run: none is stored) moves them all and inserts
// its own spool as it is.
WriteCounts PayrollStore::ReplaceRows(std::string_view periodo, std::int64_t run, RowSpool& spool,
                                      PlannedWrites* beside) {
  // A plan beside the loans merged the stored rows of loans the run left
  // out too: planned again, without them.
  std::optional<PlannedWrites> after;
  // Besides a missing plan, loans left out after the side plan was begun make it useless; in both
  // cases the merge is done here, stored rows against the spool.
  if (beside == nullptr || left_out_) {
    if (beside != nullptr) beside->Finish();  // its connection gone
    after.emplace(StoredSide(*this, periodo, std::nullopt, false, true));
    const auto computed = SpooledSide(spool);
    SpooledRow row;
    while (computed->Next(row)) after->Add(row);
    // `after` is declared outside this block because the pointer is used down to the end of the
    // method.
    beside = &*after;
  }
  const PlannedWrites::Plan& plan = beside->Finish();
  const FieldValue params[] = {FieldValue::Text(periodo), FieldValue::Integer(run)};
  // With no row to keep in place, staging single rows gains nothing. If 100 stored rows all differ
  // from the 100 computed ones, the 100 are moved and deleted as a whole and the spool is written;
  // with a single one unchanged, the staged path below is taken.
  if (plan.stored_empty || plan.counts.unchanged == 0) {
    RefusedAsInput("TAB_N_REPLACED", [&] { MoveRowsToReplaced(periodo, run); });
    RefusedAsInput(kCurrentSchema.rows.table, [&] {
      DeleteStoredRows(periodo);
      WriteRunRows(periodo, run, spool);
    });
    // Nothing was stored, so each row of the spool is a new one and its size is the count.
    if (plan.stored_empty) return {.added = spool.Rows()};
    return plan.counts;
  }
  // The order matters from here on: the removed rows are staged, copied to TAB_N_REPLACED while
  // they still stand, then deleted, and only then are the new ones written, so that a recomputed
  // row does not meet the old one it replaces.
  StageRemovedRows(beside->Removed());
  RefusedAsInput("TAB_N_REPLACED", [&] { Write(StoreStatement::kKeepRemovedRows, params); });
  RefusedAsInput(kCurrentSchema.rows.table, [&] {
    // The deletion takes only the period; the run's number, the second of params, belongs to the
    // copy above.
    Write(StoreStatement::kDeleteRemovedRows, std::span(params).first(1));
    WriteRunRows(periodo, run, beside->Written());
  });
  return plan.counts;
}

// Starts the merge's stored side on a connection of its own while the loans are still being
// computed. Null means no such plan, and ReplaceRows then makes its own; so it is for one thread,
// a nonzero Scope(), an older schema, or a database that cannot read the rows apart.
std::unique_ptr<PlannedWrites> PayrollStore::PlanBesideLoans(std::string_view periodo) {
  if (threads_ <= 1 || Scope() != 0 || SchemaVersion() != kSchemaVersion) return nullptr;
  std::unordered_set<std::int64_t> recorded;
  // The numbers of the recorded runs are collected on the store's own connection, before the
  // separate one is opened, and handed over to the plan.
  Query(StoreStatement::kRunNumbers, {}, [&recorded](Row row) {
    recorded.insert(row[0].integer);
    return true;
  });
  NoteReadersStarted();
  auto stored = ReadPeriodRowsApart(periodo);
  if (stored == nullptr) return nullptr;
  return std::make_unique<PlannedWrites>(StoredSide(std::move(stored)), std::move(recorded));
}

// Writes the run's row first and then its loans left out, which carry its number. `loans` must
// outlive `values`, as RunValues puts the JSON text there.
void PayrollStore::RecordRun(const RunRecord& record) {
  std::string loans;
  const std::vector<FieldValue> values = RunValues(record, loans);
  RefusedAsInput("RUNS", [&] { Write(StoreStatement::kInsertRun, values); });
  if (!record.left_out_loans.empty())
    RefusedAsInput("LOANS_LEFT_OUT", [&] { InsertLeftOut(record.run, record.left_out_loans); });
  // Set only when both writes have succeeded; an error above leaves it as it was.
  recorded_run_ = record.run;
}

void PayrollStore::Each(StoreStatement statement, const std::function<void(Row)>& each) {
  Query(statement, {}, [&](Row row) {
    each(row);
    return true;
  });
}

// Writing statements go through Query as well. The callback would stop at a first row, if one came
// back.
void PayrollStore::Write(StoreStatement statement, std::span<const FieldValue> params) {
  Query(statement, params, [](Row) { return false; });
}

// Staged changes come first, then the loans' present values are kept in MSP_REPLACED, then the
// loans are updated. After the update the old values would be gone, and the run could not be
// reverted.
void PayrollStore::StoreLoanUpdates(std::int64_t run) {
  StageLoanUpdates();
  const FieldValue params[] = {FieldValue::Integer(run)};
  RefusedAsInput("MSP_REPLACED", [&] { Write(StoreStatement::kKeepReplacedFields, params); });
  RefusedAsInput(kCurrentSchema.loan_updates.table, [&] { Write(StoreStatement::kUpdateLoanFields, {}); });
}

// `run` is the run being undone and `revert` the number of the run that undoes it. What the loans
// hold now is kept before the old values go back. The order of the two numbers in `both` is that
// of the statement's parameters.
void PayrollStore::RevertLoanFields(std::int64_t run, std::int64_t revert) {
  const FieldValue both[] = {FieldValue::Integer(run), FieldValue::Integer(revert)};
  RefusedAsInput("MSP_REPLACED", [&] { Write(StoreStatement::kKeepRevertedFields, both); });
  const FieldValue params[] = {FieldValue::Integer(run)};
  RefusedAsInput(kCurrentSchema.loan_updates.table, [&] {
    Write(StoreStatement::kPutBackFUltInt, params);
    Write(StoreStatement::kPutBackPerI, params);
  });
}

// A database before the record holds what stood before it: its rows are
// run 0's, and no later run is known.
std::unique_ptr<PeriodRowStream> PayrollStore::PeriodRows(std::string_view periodo, std::optional<std::int64_t> at,
                                                          bool employees, bool alone) {
  if (at && SchemaVersion() == kSchemaBeforeRecord) {
    if (*at != 0) throw std::logic_error("a run after run 0 on a database before the record");
    at.reset();
  }
  return ReadPeriodRows(periodo, at, employees, alone);
}

bool PayrollStore::Migrate() { return MigrateToRecord(*this, SchemaVersion()); }

// Returning false from the callback ends the reading after one row. The result tells whether there
// was a row at all, which HasColumn relies on.
bool PayrollStore::FirstRow(StoreStatement statement, std::span<const FieldValue> params,
                            const std::function<void(Row)>& first) {
  bool found = false;
  Query(statement, params, [&](Row row) {
    found = true;
    first(row);
    return false;
  });
  return found;
}

// Gives 0 when the statement has no row, so a caller cannot tell that from a stored 0. Only the
// first column is read.
std::int64_t PayrollStore::Whole(StoreStatement statement, std::span<const FieldValue> params) {
  std::int64_t whole = 0;
  FirstRow(statement, params, [&](Row row) { whole = row[0].integer; });
  return whole;
}

// The rows for every type come first, so that the type's own override them.
SystemVariables PayrollStore::Variables(std::string_view tipo_nomina) {
  SystemVariables variables;
  const FieldValue params[] = {FieldValue::Text(tipo_nomina)};
  Query(StoreStatement::kVariables, params, [&](Row row) {
    SystemVariable v = ParseSystemVariable(row);
    // Assignment overwrites, where emplace would keep the first value: a variable set to 1 for
    // every type and to 2 for this one ends as 2.
    variables[std::move(v.nombre)] = std::move(v.valor);
    return true;
  });
  return variables;
}

std::int64_t PayrollStore::CountLoans(std::string_view tipo_nomina) {
  const FieldValue params[] = {FieldValue::Text(tipo_nomina)};
  return Whole(StoreStatement::kCountLoans, params);
}

// Each call starts with nothing remembered. The lambda holds this store and queries CMP when a
// code first comes up, so the result must not outlive the store.
LoanConcepts PayrollStore::Concepts() {
  return LoanConcepts([this](const std::string& codigo) {
    std::optional<LoanConcept> read;
    const FieldValue params[] = {FieldValue::Text(codigo)};
    FirstRow(StoreStatement::kConcept, params, [&](Row row) { read = ParseLoanConcept(row); });
    return read;
  });
}

// The loans are read on reader threads where the database can let more
// connections read the run's snapshot. A run on a schema older than the
// program's, which a run that stores migrates, reads on its own
// connection: no other would see the run's uncommitted schema change.
std::unique_ptr<LoanStream> PayrollStore::Loans(std::string_view tipo_nomina) {
  const bool migrates = SchemaVersion() != kSchemaVersion;
  // The run's own thread counts as one of threads_, so 8 threads give 7 readers and 1 gives none.
  // With 0 the loans are read on the run's own connection.
  const int readers = threads_ > 1 && ParallelSnapshotReads() && !migrates ? threads_ - 1 : 0;
  return ReadLoans(tipo_nomina, readers, Concepts());
}

// The loan is parsed first because an error over a missing balance names it.
void ReadLoanColumns(Row msp, Row sldmsp, LoanInput& input, std::optional<InputError>& balance_error) {
  ParseLoanInto(msp, input.loan);
  ReadLoanBalance(sldmsp, input, balance_error);
}

// Holds a fault of the balance back instead of throwing it, so that Complete can report a bad
// concept first.
void ReadLoanBalance(Row sldmsp, LoanInput& input, std::optional<InputError>& balance_error) {
  // Callers may use the same variable for loan after loan; without the reset, one loan's fault
  // would be charged to the next.
  balance_error.reset();
  try {
    // A NULL in the first SLDMSP column means that the loan has no balance row.
    if (sldmsp[0].kind == FieldKind::kNull) throw MissingBalance(input.loan);
    ParseLoanBalanceInto(sldmsp, input.balance);
  } catch (const InputError& e) {
    balance_error = e;
  }
}

std::optional<LoanInput> PayrollStore::FindLoan(std::string_view tipo_nomina, std::string_view prestamo) {
  LoanConcepts concepts = Concepts();
  std::optional<LoanInput> found;
  const FieldValue params[] = {FieldValue::Text(tipo_nomina), FieldValue::Text(prestamo)};
  Query(StoreStatement::kLoanByNumber, params, [&](Row row) {
    LoanInput input;
    std::optional<InputError> balance_error;
    // A row holds the MSP columns first and those of SLDMSP right after them, and is split by the
    // sizes of the two column lists.
    ReadLoanColumns(row.first(kMspColumns.size()), row.subspan(kMspColumns.size(), kSldmspColumns.size()), input,
                    balance_error);
    // Complete may query CMP while this Query is still giving rows, so a store's Query must allow
    // another inside its callback.
    if (!concepts.Complete(input, balance_error)) return true;
    found = std::move(input);
    return false;
  });
  return found;
}

std::optional<LoanBalance> PayrollStore::Balance(std::string_view prestamo, std::string_view codigo) {
  std::optional<LoanBalance> balance;
  const FieldValue params[] = {FieldValue::Text(prestamo), FieldValue::Text(codigo)};
  FirstRow(StoreStatement::kBalance, params, [&](Row row) { balance = ParseLoanBalance(row); });
  return balance;
}

std::optional<std::string> PayrollStore::ObjectNamed(std::string_view name) {
  std::optional<std::string> kind;
  const FieldValue params[] = {FieldValue::Text(name)};
  FirstRow(StoreStatement::kObjectKind, params, [&](Row row) { kind = std::string(row[0].bytes); });
  return kind;
}

bool PayrollStore::HasColumn(std::string_view table, std::string_view column) {
  const FieldValue params[] = {FieldValue::Text(table), FieldValue::Text(column)};
  // Any row at all means yes; what it contains is ignored.
  return FirstRow(StoreStatement::kHasColumn, params, [](Row) {});
}

void PayrollStore::LimitToLoans(const std::vector<std::string>& loans) {
  for (const std::string& loan : loans) {
    const FieldValue params[] = {FieldValue::Text(loan)};
    Write(StoreStatement::kAddScopeLoan, params);
  }
  // Set even for an empty list: the run is then limited to no loan, not open to all.
  // ReplacedOutside passes the flag on to its statement.
  limited_ = true;
}

void PayrollStore::LeaveOutLoans(const std::vector<std::string>& loans) {
  for (const std::string& loan : loans) {
    const FieldValue params[] = {FieldValue::Text(loan)};
    Write(StoreStatement::kAddLeftOutLoan, params);
  }
  // Tells ReplaceRows that a plan made beside the loans no longer fits and must be made again.
  left_out_ = true;
}

std::int64_t PayrollStore::CountRows(std::string_view periodo) {
  const FieldValue params[] = {FieldValue::Text(periodo), FieldValue::Integer(Scope())};
  return Whole(StoreStatement::kCountRows, params);
}

std::int64_t PayrollStore::LargestRun() { return Whole(StoreStatement::kLargestRun, {}); }

// A database that numbers the runs itself gives the number (none when used
// up); elsewhere the run counts on from the largest, which the write lock
// keeps the run's.
std::optional<std::int64_t> PayrollStore::NextRunNumber(StoreStatement own) {
  // Tells two empty outcomes apart: no row means that the database does not number runs itself, a
  // row holding NULL that its numbers are used up. A row with 7 gives 7.
  bool numbered = false;
  std::optional<std::int64_t> next;
  FirstRow(own, {}, [&](Row row) {
    numbered = true;
    next = WholeOf(row[0]);
  });
  if (numbered) return next;
  std::int64_t largest = 0;
  std::int64_t most = std::numeric_limits<std::int64_t>::max();
  FirstRow(StoreStatement::kLargestRun, {}, [&](Row row) {
    largest = row[0].integer;
    most = row[1].integer;
  });
  // Compared before adding, so that the sum cannot overflow. A largest run of 41 gives 42; one
  // that has reached `most` gives none.
  if (largest >= most) return std::nullopt;
  return largest + 1;
}

// Asks for the number ahead with a statement other than NextRun's, which takes it.
std::optional<std::int64_t> PayrollStore::PeekNextRun() { return NextRunNumber(StoreStatement::kOwnRunNumberAhead); }

std::int64_t PayrollStore::NextRun() {
  const auto next = NextRunNumber(StoreStatement::kTakeOwnRunNumber);
  if (!next) throw DatabaseError(Name() + ": RUNS.Run has no number left for the run");
  return *next;
}

// Looks in one of three places for a run number that RUNS does not hold; none when there is no
// such number. The period matters only for kPeriodRows.
std::optional<std::int64_t> PayrollStore::UnrecordedRun(RunNumbers place, std::string_view periodo) {
  std::optional<std::int64_t> run;
  const auto first = [&run](Row row) { run = row[0].integer; };
  switch (place) {
    case RunNumbers::kPeriodRows: {
      const FieldValue params[] = {FieldValue::Text(periodo)};
      FirstRow(StoreStatement::kUnrecordedPeriodRun, params, first);
      break;
    }
    case RunNumbers::kReplacedBy: FirstRow(StoreStatement::kUnrecordedReplacedBy, {}, first); break;
    case RunNumbers::kFieldsStoredBy: FirstRow(StoreStatement::kUnrecordedFieldsRun, {}, first); break;
  }
  return run;
}

std::optional<std::pair<std::string, std::string>> PayrollStore::ReplacedOutside(std::int64_t run,
                                                                                 std::string_view periodo) {
  std::optional<std::pair<std::string, std::string>> outside;
  // limited_ is bound as 0 or 1, so one statement serves limited and full runs.
  const FieldValue params[] = {FieldValue::Integer(run), FieldValue::Text(periodo), FieldValue::Integer(limited_)};
  FirstRow(StoreStatement::kReplacedOutside, params,
           [&](Row row) { outside.emplace(std::string(row[0].bytes), std::string(row[1].bytes)); });
  return outside;
}

// Reads the fields to put back and checks each before anything is written: one bad row throws, and
// no part of the list reaches the caller.
std::vector<LoanFieldChange> PayrollStore::LoanFieldsToRevert(std::int64_t run) {
  std::vector<LoanFieldChange> changes;
  const FieldValue params[] = {FieldValue::Integer(run)};
  Query(StoreStatement::kLoanFieldsToRevert, params, [&](Row row) {
    LoanFieldChange change{std::string(row[kRevertedPrestamo].bytes), std::string(row[kRevertedField].bytes),
                           TextOf(row[kRevertedNewText]), TextOf(row[kRevertedOldText])};
    // The value itself is checked in its stored kind, not as the text put into `change`, because
    // the kind decides how Per_I is judged.
    CheckRevertedValue(run, change.prestamo, change.field, row[kRevertedOldValue]);
    CheckFieldRevertible(run, change, row[kRevertedLoanPresent].integer != 0,
                         row[kRevertedHoldsStored].integer != 0, TextOf(row[kRevertedNowText]));
    changes.push_back(std::move(change));
    return true;
  });
  return changes;
}

// The order is fixed by what each step needs: a usable schema, then the period, whose row names
// the type, then the type, whose code selects the variables. The dates are checked as soon as the
// period is read, before more queries are spent on it.
RunInput ReadRunInput(PayrollStore& store, std::string_view periodo) {
  store.CheckSchema();
  RunInput input;
  input.period = store.Period(periodo);
  CheckPeriodOrder(input.period);
  input.type = store.Type(input.period);
  input.variables = store.Variables(input.type.tipo_nomina);
  return input;
}

// The loans left out: a run leaves out a few at most (its limit), a
// statement each.
void PayrollStore::InsertLeftOut(std::int64_t run, const std::vector<LeftOutLoan>& loans) {
  const auto text = [](const std::optional<std::string>& v) { return v ? FieldValue::Text(*v) : FieldValue::Null(); };
  // Counts from 1 in the order of the list, so the first loan left out gets place 1.
  std::int64_t place = 0;
  for (const LeftOutLoan& loan : loans) {
    // Stored as text so that NaN and the infinities survive; LeftOutLoanOf reads it back with
    // strtod. A loan without an amount gets NULL, not this empty string.
    const std::string amount = loan.amount ? AmountText(*loan.amount) : std::string();  // held for the call
    const FieldValue params[] = {FieldValue::Integer(run),
                                 FieldValue::Integer(++place),
                                 text(loan.prestamo),
                                 FieldValue::Text(loan.table),
                                 FieldValue::Text(loan.key),
                                 FieldValue::Text(loan.field),
                                 text(loan.concepto),
                                 loan.amount ? FieldValue::Text(amount) : FieldValue::Null(),
                                 FieldValue::Text(loan.message)};
    Write(StoreStatement::kInsertLeftOut, params);
  }
}

std::vector<LeftOutLoan> PayrollStore::ReadLeftOut(std::int64_t run) {
  std::vector<LeftOutLoan> loans;
  const FieldValue params[] = {FieldValue::Integer(run)};
  Query(StoreStatement::kLeftOutBy, params, [&](Row row) {
    loans.push_back(LeftOutLoanOf(row));
    return true;
  });
  return loans;
}

}  // namespace duxam::batch
