// What the store's checks ask of a database, each answered the database's
// own way: the primitives a database implements so that the store's rules
// (batch/store/store_checks.hpp) are written once. Each backend's SQL stays in
// its own file (batch/store/sqlite/sqlite_store.cpp, batch/store/postgres/postgres_store.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/store/database_error.hpp"
#include "batch/store/field_value.hpp"
#include "batch/store/recorded_run.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {

class RowSpool;
struct SpooledRow;

// A period's rows as a side of a comparison reads them (batch/store/row_match.hpp),
// one at a time, in key order: loan by loan in the byte order of the loan
// numbers, each loan's rows by Fila.
class PeriodRowStream {
 public:
  virtual ~PeriodRowStream() = default;
  // The next row, its texts valid until the next call; its N is left 0 (the
  // store numbers the rows). False after the last.
  virtual bool Next(SpooledRow& row) = 0;
};

// A column as the database describes it.
struct ColumnInfo {
  std::string name;  // as the database holds it
  std::string type;  // as the database declares it; empty: none
  bool generated = false;
  // NOT NULL without a default, and not filled by the database itself (a
  // row number, an identity): a row must give it a value.
  bool required = false;
};

// A table (or what else holds its name) as the database describes it.
struct TableInfo {
  std::string kind;     // "table", or what the name is: "view", "sequence", ...
  bool strict = false;  // a table that refuses values of another type than its column's
  std::vector<ColumnInfo> columns;
};

// A unique index of a table (or its primary key) without a predicate, with
// its plain key columns; an index on an expression has an entry without one.
struct UniqueIndex {
  std::string name;
  bool primary_key = false;
  std::vector<std::string> columns;
  bool on_expression = false;
};

// What refused a write into a written table: the table itself (a
// constraint, a value its column refuses) or one of its triggers.
enum class RefusedBy { kTable, kTrigger };
// A refused write: by what, in the database's own words.
struct Refusal {
  RefusedBy by;
  std::string words;
};

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // What the store's policy must know of a database that later databases
  // differ in. Transactional DDL: a schema change (--init, a migration)
  // rides in the transaction of the run, rolled back with it; today's
  // databases both have it, and a migration without it is refused
  // (MigrateToRecord). Parallel reads: more connections can read the one
  // snapshot the run holds, so the loans are read on threads
  // (batch/store/loan_feed.hpp); without it, on the run's connection.
  virtual bool TransactionalDdl() const = 0;
  virtual bool ParallelSnapshotReads() const = 0;

  // Runs a script of the program's own text (never input).
  virtual void Execute(const std::string& script) = 0;
  // The backend's schema, for a new database; the run record's part of it
  // begins at the line "-- The run record".
  virtual std::string_view SchemaScript() const = 0;
  // A table of the payroll as the backend's statements name it.
  virtual std::string TableName(std::string_view table) const = 0;

  // The schema version (kSchemaBeforeRecord or kSchemaVersion); a database
  // of a newer one is refused with DatabaseError.
  virtual int SchemaVersion() = 0;

  // The row of `table` whose column `key` holds `value`, in `columns`, given
  // to `each`, valid for the call; false where there is none.
  virtual bool RowByKey(std::string_view table, std::span<const std::string_view> columns, std::string_view key,
                        std::string_view value, const std::function<void(Row)>& each) = 0;

  // The record of a database of the current schema: the period's latest
  // run but run 0 (none before the first); every run, newest first, of one
  // period (with run 0) or of all.
  virtual std::optional<RunRecord> ReadLatestRun(std::string_view periodo) = 0;
  virtual void ReadRuns(std::optional<std::string_view> periodo,
                        const std::function<void(const RunRecord&)>& each) = 0;

  // The writes of a run, each refused as the store says (RefusalOf): the
  // period's stored rows (those of the loans the run is limited to) copied
  // into TAB_N_REPLACED under the run (the number copied); those rows
  // deleted and the spooled ones inserted, many rows at a time, the
  // backend's way; the run's row of RUNS.
  virtual std::int64_t MoveRowsToReplaced(std::string_view periodo, std::int64_t run) = 0;
  virtual void WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) = 0;
  virtual void InsertRun(const RunRecord& record) = 0;
  // The loans' kept fields (AddLoanUpdate): made ready to be written; the
  // values they replace, where they differ, kept in MSP_REPLACED under the
  // run; then stored into MSP.
  virtual void StageLoanUpdates() = 0;
  virtual void KeepReplacedFields(std::int64_t run) = 0;
  virtual void UpdateLoanFields() = 0;
  // A revert's: the loan fields run `run` stored kept in MSP_REPLACED
  // under the revert `revert`, the other way round; then put back into MSP.
  virtual void KeepRevertedFields(std::int64_t run, std::int64_t revert) = 0;
  virtual void PutBackLoanFields(std::int64_t run) = 0;

  // Runs a fixed statement of the program (no parameters) and gives its
  // rows to `each`, valid for the call, until `each` returns false.
  virtual void EachRow(const std::string& sql, const std::function<bool(Row)>& each) = 0;

  // The table as the database describes it; none where nothing holds its
  // name.
  virtual std::optional<TableInfo> DescribeTable(std::string_view table) = 0;
  // The names of a table's columns; empty where there is no such table.
  virtual std::vector<std::string> ColumnNames(std::string_view table) = 0;
  virtual std::vector<UniqueIndex> UniqueIndexes(std::string_view table) = 0;

  // Whether the database's name `theirs` names the program's `ours`.
  virtual bool SameName(std::string_view ours, std::string_view theirs) const = 0;
  // A column of a written table as messages name it.
  virtual std::string ShownColumn(const WrittenTable& written, const std::string& theirs) const = 0;
  // What a column must hold to keep the run's values of that kind as they
  // are: the kind itself, or that which the database keeps them as.
  virtual Holds KeptAs(Holds holds) const = 0;
  // Whether the column keeps the values written to it as they are.
  virtual bool CanHold(const ColumnInfo& column, bool strict, Holds holds) const = 0;
  // The names of a table's own triggers, in the order messages list them.
  virtual std::vector<std::string> Triggers(std::string_view table) = 0;
  // What refused the write that failed with `e`, on a table that has
  // triggers or not; none for a failure that is no refusal of the run's
  // values (the database is unusable).
  virtual std::optional<Refusal> RefusalOf(const DatabaseError& e, bool has_triggers) = 0;

  // Throws DatabaseError where the connection may not write the table as
  // the run does.
  virtual void CheckMayWrite(const WrittenTable& written) = 0;

  // --periods and the nearest names (batch/store/period_list.hpp), each
  // fact one query grouped over its table: CPR's periods (Periodo,
  // Tipo_Nomina, F_Ini, F_Fin) in byte order of Periodo; the loans of each
  // payroll type (Tipo_Nomina, count); the rows TAB_N holds of each period
  // (Periodo, count); in a database of the record, each period's latest run
  // but run 0 (Periodo, Run, Finished, User); and the loan numbers of a
  // payroll type, in no order, never held together.
  virtual void EachPeriod(const std::function<void(Row)>& each) = 0;
  virtual void LoansByType(const std::function<void(Row)>& each) = 0;
  virtual void RowsByPeriod(const std::function<void(Row)>& each) = 0;
  virtual void LatestRunByPeriod(const std::function<void(Row)>& each) = 0;
  virtual void EachLoanNumber(std::string_view tipo_nomina, const std::function<void(std::string_view)>& each) = 0;
  // The sides of a comparison (batch/store/row_match.hpp). The period's
  // rows in key order: those stored now (`at` none), or those that stood
  // just after run `at` committed: the rows of TAB_N and TAB_N_REPLACED
  // that a run up to `at` posted and no run up to `at` replaced. Every
  // loan's, or, once the store is limited (LimitToLoans), those loans' only.
  // With `employees`, each row's MSP.Empleado ('' for a loan MSP no longer
  // holds); else ''. Streams of one store may be read at once, unless one
  // is read `alone`: then the store reads nothing else until it is gone,
  // and a backend may stream it whole.
  virtual std::unique_ptr<PeriodRowStream> ReadPeriodRows(std::string_view periodo, std::optional<std::int64_t> at,
                                                          bool employees, bool alone) = 0;
};

}  // namespace duxam::batch
