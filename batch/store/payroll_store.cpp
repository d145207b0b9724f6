#include "batch/store/payroll_store.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "batch/store/database_error.hpp"
#include "batch/store/store_checks.hpp"
#include "batch/store/store_record.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {
namespace {

// Day, month, year of a DATE field as one number that orders like the dates.
long Ordered(const DateField& date) {
  return date.Year() * 10'000L + date.Month() * 100L + date.Day();
}

// The host's own policy, not the records' limit: the module would compute a
// period that ends before it begins (its day arithmetic takes any dates),
// but such a period is a mistake in the payroll. A period without one of
// its dates is left to the module, as it has always been.
void CheckPeriodOrder(const PayrollPeriod& period) {
  if (period.f_ini.IsEmpty() || period.f_fin.IsEmpty()) return;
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
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return value;
  return FieldValue::Integer(whole);
}

}  // namespace

void CheckRevertedValue(std::int64_t run, std::string_view prestamo, std::string_view field,
                        const FieldValue& value) {
  const std::string key = std::to_string(run) + ", " + Quoted(prestamo) + ", " + Quoted(field);
  const bool stored = std::any_of(std::begin(kMspWritten), std::end(kMspWritten),
                                  [&](const WrittenColumn& c) { return c.name == field; });
  if (!stored)
    throw InputError("MSP_REPLACED", key, "Field",
                     "none of the loan fields a run stores (F_Ult_Int, Per_I), so the revert of run " +
                         std::to_string(run) + " cannot put it back; mend the field's name, or delete the row "
                         "to leave the loan as it stands");
  const auto problem = LoanFieldProblem(field, field == "Per_I" ? AsWholeNumber(value) : value);
  if (problem)
    throw InputError("MSP_REPLACED", key, "Old_Value",
                     *problem + ", which the revert of run " + std::to_string(run) +
                         " would put back into field " + std::string(field) + " of MSP row " + Quoted(prestamo) +
                         "; mend the value, or delete the row to leave the loan as it stands");
}

void CheckMigrationFree(PayrollStore& store) {
  if (store.SchemaVersion() != kSchemaBeforeRecord) return;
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

int CheckedSchemaVersion(const std::string& database, std::int64_t stored, std::string_view where) {
  if (stored > kSchemaVersion)
    throw DatabaseError(database + ": its schema is version " + std::to_string(stored) + ", newer than this "
                        "program's " + std::to_string(kSchemaVersion) + ": a newer duxam-run uses it");
  if (stored != kSchemaVersion)
    throw DatabaseError(database + ": its schema version " + std::to_string(stored) + " (" + std::string(where) +
                        ") is none of duxam-run's");
  return kSchemaVersion;
}

const LoanConcept* LoanConcepts::Of(const Loan& loan) {
  if (const auto known = concepts_.find(loan.codigo); known != concepts_.end())
    return known->second ? &*known->second : nullptr;
  try {
    std::optional<LoanConcept> read = read_(loan.codigo);
    if (!read)
      throw InputError("MSP", Quoted(loan.prestamo), "Codigo", "loan concept " + Quoted(loan.codigo) + " is not in CMP");
    return &*concepts_.emplace(loan.codigo, std::move(read)).first->second;
  } catch (const InputError&) {
    concepts_.emplace(loan.codigo, std::nullopt);
    throw;
  }
}

bool LoanConcepts::Complete(LoanInput& input, const std::optional<InputError>& balance_error) {
  const LoanConcept* loan_concept = Of(input.loan);
  if (loan_concept == nullptr) return false;
  input.loan_concept = *loan_concept;
  if (balance_error) throw *balance_error;
  return true;
}

std::optional<std::string> TextOf(const FieldValue& v) {
  if (v.kind == FieldKind::kNull) return std::nullopt;
  if (v.kind == FieldKind::kInteger) return std::to_string(v.integer);
  if (v.kind == FieldKind::kReal) return std::to_string(v.real);
  return std::string(v.bytes);
}
std::optional<std::int64_t> WholeOf(const FieldValue& v) {
  if (v.kind == FieldKind::kInteger) return v.integer;
  return std::nullopt;
}
std::optional<double> AmountOf(const FieldValue& v) {
  if (v.kind == FieldKind::kInteger) return static_cast<double>(v.integer);
  if (v.kind == FieldKind::kReal) return v.real;
  return std::nullopt;
}

RunRecord RunRecordOf(Row row) {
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
  if (const auto loans = TextOf(row[19])) {
    // A run limited to loans names one at least (--loan); the record of
    // every loan's run holds NULL.
    const auto refused = [&r] {
      return InputError("RUNS", std::to_string(r.run), "Loans",
                        "not a JSON array of the loans the run was limited to: write them as one, such as [\"M-01\"], "
                        "or NULL for a run of every loan");
    };
    const auto parsed = nlohmann::json::parse(*loans, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) throw refused();
    r.loans.emplace();
    for (const auto& loan : parsed) {
      if (!loan.is_string()) throw refused();
      r.loans->push_back(loan.get<std::string>());
    }
  }
  return r;
}

void PayrollStore::CheckSchema() {
  SchemaVersion();
  CheckReadTables(*this);
}

void PayrollStore::CheckWrittenTables(bool loan_updates) {
  const SchemaShape& schema = VersionOf(SchemaVersion());
  CheckWrittenTable(*this, schema.rows);
  if (loan_updates) CheckWrittenTable(*this, schema.loan_updates);
  for (const WrittenTable& table : schema.record) CheckWrittenTable(*this, table);
}

PayrollPeriod PayrollStore::Period(std::string_view periodo) {
  std::optional<PayrollPeriod> period;
  RowByKey("CPR", kCprColumns, "Periodo", periodo, [&](Row row) { period = ParsePayrollPeriod(row); });
  if (!period)
    throw InputError("CPR", Quoted(periodo), "Periodo", "no such payroll period")
        .WithHint(DidYouMean(NearestPeriods(periodo)));
  return *period;
}

PayrollType PayrollStore::Type(const PayrollPeriod& period) {
  std::optional<PayrollType> type;
  RowByKey("TNM", kTnmColumns, "Tipo_Nomina", period.tipo_nomina, [&](Row row) { type = ParsePayrollType(row); });
  if (!type)
    throw InputError("CPR", Quoted(period.periodo), "Tipo_Nomina",
                     "payroll type " + Quoted(period.tipo_nomina) + " is not in TNM");
  return *type;
}

void PayrollStore::RefusedAsInput(std::string_view table, const std::function<void()>& write) {
  std::vector<std::string> triggers;
  for (const std::string& name : Triggers(table)) triggers.push_back(Quoted(name));
  try {
    write();
  } catch (const DatabaseError& e) {
    const std::optional<Refusal> refusal = RefusalOf(e, !triggers.empty());
    if (!refusal) throw;
    throw RefusedWrite(table, refusal->by, triggers, refusal->words);
  }
}

std::optional<RunRecord> PayrollStore::LatestRun(std::string_view periodo) {
  if (SchemaVersion() == kSchemaBeforeRecord) return std::nullopt;
  return ReadLatestRun(periodo);
}

void PayrollStore::EachRun(std::optional<std::string_view> periodo,
                           const std::function<void(const RunRecord&)>& each) {
  EachRunOf(SchemaVersion(), each, [&] { ReadRuns(periodo, each); });
}

// One transaction: the period's earlier rows move to TAB_N_REPLACED, the
// run's come in.
std::int64_t PayrollStore::ReplaceRows(std::string_view periodo, std::int64_t run, RowSpool& spool) {
  std::int64_t replaced = 0;
  RefusedAsInput("TAB_N_REPLACED", [&] { replaced = MoveRowsToReplaced(periodo, run); });
  RefusedAsInput(kCurrentSchema.rows.table, [&] { WriteRunRows(periodo, run, spool); });
  return replaced;
}

void PayrollStore::RecordRun(const RunRecord& record) {
  RefusedAsInput("RUNS", [&] { InsertRun(record); });
}

void PayrollStore::StoreLoanUpdates(std::int64_t run) {
  StageLoanUpdates();
  RefusedAsInput("MSP_REPLACED", [&] { KeepReplacedFields(run); });
  RefusedAsInput(kCurrentSchema.loan_updates.table, [&] { UpdateLoanFields(); });
}

void PayrollStore::RevertLoanFields(std::int64_t run, std::int64_t revert) {
  RefusedAsInput("MSP_REPLACED", [&] { KeepRevertedFields(run, revert); });
  RefusedAsInput(kCurrentSchema.loan_updates.table, [&] { PutBackLoanFields(run); });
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

RunInput ReadRunInput(PayrollStore& store, std::string_view periodo) {
  store.CheckSchema();
  RunInput input;
  input.period = store.Period(periodo);
  CheckPeriodOrder(input.period);
  input.type = store.Type(input.period);
  input.variables = store.Variables(input.type.tipo_nomina);
  return input;
}

}  // namespace duxam::batch
