// What a period's run needs of a payroll database, whatever holds it: the
// run's one view of the database and its lock, the period with its payroll
// type and system variables, the period's loans one at a time, a balance by
// key, the check of the tables the run writes, and the writes of the run
// (the period's rows replaced, the loans' filled fields) or the period's
// rows that a comparison reads (batch/store/row_match.hpp); then the commit. The run record:
// each run that stores is a row of its own, each current row names the run
// that posted it, and what a run replaces is kept, so that a run can be
// listed and undone.
//
// PayrollStore holds every rule the databases share (the checks of the
// tables, the period's messages, the migration, run 0, the refusal of a
// write, the reads of the run and of a revert, the run numbers) over the
// primitives of batch/store/store_backend.hpp, with the rules written in
// batch/store/store_checks.hpp and batch/store/store_record.hpp and its
// reads named in batch/store/store_statement.hpp. Only the dry run's
// comparison is still each database's whole.
// batch/store/sqlite/sqlite_store.hpp and batch/store/postgres/postgres_store.hpp are the databases,
// each holding its SQL in one file. Every row read passes the checks of
// batch/store/loader.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/store/database_error.hpp"
#include "batch/store/loader.hpp"
#include "batch/store/period_list.hpp"
#include "batch/store/row_change.hpp"
#include "batch/store/store_backend.hpp"

namespace duxam::batch {

class RowSpool;
class PlannedWrites;

// One loan with what its call needs besides the period: its concept and its
// balance.
struct LoanInput {
  Loan loan;
  LoanConcept loan_concept;
  LoanBalance balance;
};

// The system variables of a payroll type, by name; no value gives the
// reader's default.
using SystemVariables = std::map<std::string, std::optional<std::string>, std::less<>>;

// The loans of a payroll type in loan-number order, one at a time. Next()
// throws InputError for a loan whose fields, concept or balance do not pass.
class LoanStream {
 public:
  virtual ~LoanStream() = default;
  virtual bool Next(LoanInput& input) = 0;
};

// A loan field that a revert puts back: from the value the reverted run
// stored to the one it replaced, as texts.
struct LoanFieldChange {
  std::string prestamo;
  std::string field;
  std::optional<std::string> from;
  std::optional<std::string> to;
};

// The run numbers the record's rows hold, where a run or a revert depends on
// each naming a run of RUNS: the run that posted each of the period's
// current rows (TAB_N.Run), the run that replaced a row (TAB_N_REPLACED's
// key) and the run that stored a loan field (MSP_REPLACED's key).
enum class RunNumbers { kPeriodRows, kReplacedBy, kFieldsStoredBy };

// The one store: every rule of the store (the checks of the tables, the
// period's messages, the record's rules, the migration, the reads a run
// makes and what they mean) written once, over the primitives each database
// implements (batch/store/store_backend.hpp). What is still virtual here is
// the dry run's comparison, which each database implements whole.
class PayrollStore : protected StoreBackend {
 public:
  ~PayrollStore() override = default;

  // The threads a run's loans are read on: with more than one, where the
  // database can read the run's snapshot on more connections
  // (ParallelSnapshotReads), the loans are read and checked on that many
  // less one reader threads (batch/store/loan_feed.hpp).
  void SetThreads(int threads) { threads_ = threads; }
  int Threads() const { return threads_; }

  // Begins the run: every read sees one state of the database, and a run
  // that writes holds the write lock from here, so nothing changes under it.
  using StoreBackend::BeginRun;

  // Throws InputError for the first table or column the run reads that is
  // missing.
  void CheckSchema();

  // Throws InputError when a table the run writes cannot take its values:
  // the period's rows, and the loans' filled fields when they are stored.
  void CheckWrittenTables(bool loan_updates);

  // The period and its payroll type; InputError when either is not there.
  PayrollPeriod Period(std::string_view periodo);
  PayrollType Type(const PayrollPeriod& period);
  // Those set for the payroll type, and the others as set for every type.
  SystemVariables Variables(std::string_view tipo_nomina);

  std::int64_t CountLoans(std::string_view tipo_nomina);
  std::unique_ptr<LoanStream> Loans(std::string_view tipo_nomina);
  // The one loan of that number and payroll type; nullopt when there is none.
  std::optional<LoanInput> FindLoan(std::string_view tipo_nomina, std::string_view prestamo);
  // A balance by its key; nullopt when the database holds none.
  std::optional<LoanBalance> Balance(std::string_view prestamo, std::string_view codigo);

  // A loan's fields as the module filled them, with those it was read
  // with (the values they replace), kept until StoreLoanUpdates.
  using StoreBackend::AddLoanUpdate;

  // The schema version (kSchemaBeforeRecord or kSchemaVersion); a database
  // of a newer one is refused with DatabaseError by CheckSchema. A primitive
  // of the backend's, which the store's callers may ask too.
  using StoreBackend::SchemaVersion;
  // In a writing run's transaction, brings a database of the schema before
  // the record to the current one; its rows become run 0's. True when it did.
  bool Migrate();
  // What the database holds under a name the migration would take: the
  // kind of object ("table", "view", ...), none where the name is free; and
  // whether a table has a column of that name, in any case.
  std::optional<std::string> ObjectNamed(std::string_view name);
  bool HasColumn(std::string_view table, std::string_view column);

  // From here the period's stored rows are those of these loans only (a run
  // of named loans); never called: every loan's.
  void LimitToLoans(const std::vector<std::string>& loans);
  // From here the period's stored rows are those of every loan LimitToLoans
  // leaves (all, never called) except these: a run that left them out
  // (--keep-going) neither replaces nor removes their rows.
  void LeaveOutLoans(const std::vector<std::string>& loans);
  // The period's stored rows.
  std::int64_t CountRows(std::string_view periodo);

  // The writes of a run, in its transaction: the number the run is recorded
  // under; the spooled rows written where they change the period's stored
  // ones (of the loans the store is limited to): a stored row the run
  // computes exactly stays, under the run that wrote it, each other moves
  // to the replaced ones, and the run's other rows are posted under it
  // (batch/store/row_match.hpp's PlanWrites); the loans' kept fields
  // stored, with the values they replace; the run's record.
  std::int64_t NextRun();
  // The number NextRun would give now, without taking it; none when the
  // numbers are used up (the next would not fit RUNS.Run).
  std::optional<std::int64_t> PeekNextRun();
  // `beside`: the plan made while the loans passed (PlanBesideLoans),
  // finished; none, or a run that left loans out: planned here.
  WriteCounts ReplaceRows(std::string_view periodo, std::int64_t run, RowSpool& spool, PlannedWrites* beside);
  // A re-run's writes planned while its loans pass, where the database
  // reads the period's stored rows beside the run on a connection of their
  // own (ReadPeriodRowsApart): on more than one thread, for every loan (not
  // limited), over a schema the run does not migrate; each row's run
  // checked to be one of RUNS (the plan's unrecorded_run). None:
  // ReplaceRows plans them after the pass.
  std::unique_ptr<PlannedWrites> PlanBesideLoans(std::string_view periodo);
  void StoreLoanUpdates(std::int64_t run);
  void RecordRun(const RunRecord& record);

  // The record: the period's latest run (none before the first), and every
  // run, newest first, of one period (with run 0) or of all.
  std::optional<RunRecord> LatestRun(std::string_view periodo);
  // The largest run number RUNS holds (0 for run 0 alone).
  std::int64_t LargestRun();
  // A run number that names no run of RUNS, the first found among the rows
  // of `place`; none when each names a recorded run.
  std::optional<std::int64_t> UnrecordedRun(RunNumbers place, std::string_view periodo);
  // A row that run `run` replaced outside the period or, once the store is
  // limited (LimitToLoans), outside those loans: its period and loan.
  std::optional<std::pair<std::string, std::string>> ReplacedOutside(std::int64_t run, std::string_view periodo);
  void EachRun(std::optional<std::string_view> periodo, const std::function<void(const RunRecord&)>& each);

  // A revert: the loan fields the run stored, to be put back (InputError
  // naming the loan and field where one no longer holds what the run
  // stored); and, in the revert's transaction, those fields put back by run
  // `revert`.
  std::vector<LoanFieldChange> LoanFieldsToRevert(std::int64_t run);
  void RevertLoanFields(std::int64_t run, std::int64_t revert);

  // Commits the run.
  void Commit() { CommitRun(recorded_run_); }

  // --periods: every period of CPR, in byte order of its name, with what
  // batch/store/period_list.hpp lists of it; the schema checked first.
  std::vector<PeriodFacts> ListPeriods();
  // The existing periods, and loans of a payroll type, nearest to a name
  // that is not there (batch/nearest_name.hpp): for a refusal's hint
  // (DidYouMean).
  std::vector<std::string> NearestPeriods(std::string_view periodo);
  std::vector<std::string> NearestLoans(std::string_view tipo_nomina, std::string_view prestamo);
  // The sides of a comparison and of --show (batch/store/row_match.hpp):
  // the period's rows in key order, stored now (`at` none) or as they stood
  // just after run `at` committed (0: before the record), limited as the
  // store is (LimitToLoans); with each row's employee when asked. A
  // database before the record knows run 0 alone.
  std::unique_ptr<PeriodRowStream> PeriodRows(std::string_view periodo, std::optional<std::int64_t> at,
                                              bool employees, bool alone);
  // The loans left out (batch/store/loans_left_out.cpp). Those run `run`
  // left out, in loan order (none before schema version 3); those that
  // bound the rows of run `run`'s scope: a run's own, a revert's those of
  // the run it undid (the rows of neither were replaced); and the loans the
  // period has left out now: each loan left out by a run of the period that
  // is not undone, and not computed and stored by a later run that is not
  // undone (a run is undone by a revert that is not undone itself), in loan
  // order, with the latest message of each. A loan whose number is no text
  // is never among those left out now: no run can name it.
  std::vector<LeftOutLoan> LeftOutBy(std::int64_t run);
  std::vector<LeftOutLoan> LeftOutOfScope(const RunRecord& run, std::string_view periodo);
  std::vector<LeftOutLoan> LeftOutNow(std::string_view periodo);
  // The same rule as the period stood just after run `after` committed
  // (its runs up to `after` only; none: now); and, for --periods, how many
  // each period has left out now, read in one pass over RUNS (a period
  // with none is not there; empty before schema version 3).
  std::vector<LeftOutLoan> LeftOutAfter(std::string_view periodo, std::optional<std::int64_t> after);
  std::map<std::string, std::int64_t, std::less<>> LeftOutNowByPeriod();

 protected:
  // The database owner's triggers and constraints on a written table may
  // refuse the run's values (an audit trigger that only records is
  // welcome): that is bad input naming the table and its triggers, not an
  // unusable database. The triggers are listed first: after a refusal a
  // server's transaction answers nothing more.
  void RefusedAsInput(std::string_view table, const std::function<void()>& write);

  // LimitToLoans and LeaveOutLoans were called: the backends' writes and
  // reads of the period's stored rows bind them as `limited` or, both, as
  // `scope` (batch/store/store_statement.hpp).
  bool limited_ = false;
  bool left_out_ = false;
  std::int64_t Scope() const { return (limited_ ? 1 : 0) | (left_out_ ? 2 : 0); }

 private:
  // The loan concepts, read through kConcept as the loans name them.
  LoanConcepts Concepts();
  // The number the next run gets: RUNS.Run's own numbering's (`own`, taken
  // or not) where it has one, else the number after the largest; none when
  // they are used up.
  std::optional<std::int64_t> NextRunNumber(StoreStatement own);
  // The first row of `statement`, given to `first`; false where it has none.
  bool FirstRow(StoreStatement statement, std::span<const FieldValue> params, const std::function<void(Row)>& first);
  // Every row of a statement without parameters, given to `each`.
  void Each(StoreStatement statement, const std::function<void(Row)>& each);
  // Runs a statement that gives no rows (a write).
  void Write(StoreStatement statement, std::span<const FieldValue> params);
  // The whole number in the first column of its one row (a count).
  std::int64_t Whole(StoreStatement statement, std::span<const FieldValue> params);

  // The loans a run left out, written under it, each under its place (1
  // first); read back in their order.
  void InsertLeftOut(std::int64_t run, const std::vector<LeftOutLoan>& loans);
  std::vector<LeftOutLoan> ReadLeftOut(std::int64_t run);
  // The rule of the loans left out now over one period's runs, newest
  // first (run 0 among them or not).
  std::vector<LeftOutLoan> LeftOutOfRuns(const std::vector<RunRecord>& newest_first);

  int threads_ = 1;
  std::optional<std::int64_t> recorded_run_;  // the run RecordRun wrote
};

// The loan and its balance of a row of the loans' read (MSP's columns
// `msp`, SLDMSP's `sldmsp`, NULLs where the loan has no balance), checked
// into `input`; the balance's fault kept in `balance_error`, not thrown: it
// is the loan's only after its concept's (LoanConcepts::Complete).
// InputError for a loan whose own fields do not pass.
void ReadLoanColumns(Row msp, Row sldmsp, LoanInput& input, std::optional<InputError>& balance_error);
// The balance's half of it, for a loan read already into `input`.
void ReadLoanBalance(Row sldmsp, LoanInput& input, std::optional<InputError>& balance_error);

// A stored value as the record reads it: a text (numbers as their text), a
// whole number, an amount; none for NULL (and for a value of another kind).
std::optional<std::string> TextOf(const FieldValue& v);
std::optional<std::int64_t> WholeOf(const FieldValue& v);
std::optional<double> AmountOf(const FieldValue& v);

// The value a revert puts back into the loan field `field` (MSP_REPLACED's
// Old_Value of run `run`), checked as a loan's field is when it is read:
// InputError naming the run, the loan, the field and the value where it is
// none of the fields a run stores or a value the field cannot take. A value
// kept as text (PostgreSQL keeps every one so) is read as the field would
// read it: the digits of a whole number as the number.
void CheckRevertedValue(std::int64_t run, std::string_view prestamo, std::string_view field,
                        const FieldValue& value);

// Before the migration of a database of the schema before the record: the
// names it gives (the record's tables, TAB_N.Run) must be free; InputError
// naming the first that is taken.
void CheckMigrationFree(PayrollStore& store);

// The current schema version, when a database's schema holds it (`stored`,
// kept where `where` says); else DatabaseError naming `database`: a newer
// version is a newer duxam-run's, any other none of this program's.
int CheckedSchemaVersion(const std::string& database, std::int64_t stored, std::string_view where);

// A row of RUNS, its columns in the order Run, Periodo, Action, Reverts,
// Started, Finished, User, Host, Note, Version, Module, Module_SHA256,
// Options, Loans_Read, Rows_Posted, Rows_Replaced, Interest, Charge, Total,
// Loans, Left_Out, Rows_Unchanged, Rows_New, Rows_Gone; InputError for
// Loans that are not a JSON array of texts.
inline constexpr std::size_t kRunsRowColumns = 24;
RunRecord RunRecordOf(Row row);
// The values of a run's row of RUNS in that order, valid while `record`
// and `loans` (where the JSON array of RUNS.Loans is kept) are.
std::vector<FieldValue> RunValues(const RunRecord& record, std::string& loans);

// A row of LOANS_LEFT_OUT, its columns in the order Prestamo, Source_Table,
// Source_Key, Field, Concepto, Amount, Message; an amount kept as its text
// (AmountText: "inf", "-inf", "nan"), which no REAL column of every
// database holds.
inline constexpr std::size_t kLeftOutRowColumns = 7;
LeftOutLoan LeftOutLoanOf(Row row);
std::string AmountText(double amount);

// The loan concepts met so far, each read and checked once, when the first
// loan that names it comes. A bad one (or a code CMP lacks) fails that loan
// and every later one that names it, with LoanError: a later loan's is
// marked met before, so that a run that stops at bad rows names the row to
// mend once, and a run that goes on past bad loans leaves each such loan
// out. `read` gives the checked concept of a code (InputError for a bad
// row), or none where CMP holds no row of that code.
class LoanConcepts {
 public:
  using Read = std::function<std::optional<LoanConcept>(const std::string& codigo)>;
  explicit LoanConcepts(Read read) : read_(std::move(read)) {}
  const LoanConcept& Of(const Loan& loan);
  // The loan given its concept, then its balance's fault thrown (as the
  // loan's LoanError): the balance's fault is the loan's only after its
  // concept's. Always true: a loan whose concept is bad throws.
  bool Complete(LoanInput& input, const std::optional<InputError>& balance_error);

 private:
  Read read_;
  std::map<std::string, std::optional<LoanConcept>, std::less<>> concepts_;  // none: bad
  std::map<std::string, InputError, std::less<>> faults_;  // a bad CMP row's fault, by its code
};

// What every loan of the run shares.
struct RunInput {
  PayrollPeriod period;
  PayrollType type;
  SystemVariables variables;
};
// Checks the schema, then reads the period, its payroll type and the system
// variables.
RunInput ReadRunInput(PayrollStore& store, std::string_view periodo);

}  // namespace duxam::batch
