// What the store asks of a database, each answered the database's own way:
// the primitives a database implements so that every rule of the store
// (batch/store/payroll_store.cpp, batch/store/store_checks.hpp,
// batch/store/store_record.hpp) is written once. A primitive holds no rule
// of the store's: it runs a statement, begins, commits, writes many rows the
// database's fastest way, reads the loans the database's fastest way,
// describes a table, or says what the database is. Each backend's SQL stays
// in its own file (batch/store/sqlite/sqlite_store.cpp,
// batch/store/postgres/postgres_store.cpp).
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
#include "batch/store/store_statement.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {

class LoanConcepts;
class LoanStream;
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
  // The run that wrote the row Next gave last (TAB_N.Run), where the stream
  // reads it (ReadPeriodRowsApart); else none.
  virtual std::optional<std::int64_t> Run() const { return std::nullopt; }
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
  // (MigrateToRecord). Parallel reads: once the run has begun, more
  // connections can read the one snapshot it holds, so the store has the
  // loans read on reader threads (batch/store/loan_feed.hpp); without it, on
  // the run's connection.
  virtual bool TransactionalDdl() const = 0;
  virtual bool ParallelSnapshotReads() const = 0;

  // The database as messages name it.
  virtual std::string Name() const = 0;

  // Begins the run, the database's way: every read sees one state of the
  // database, and a run that writes holds the write lock from here, so
  // nothing changes under it. Then commits it: `recorded` is the run whose
  // row of RUNS the transaction holds, which a message names where the
  // commit's outcome is unknown (a connection lost during it).
  virtual void BeginRun(bool writes) = 0;
  virtual void CommitRun(std::optional<std::int64_t> recorded) = 0;

  // Runs the store's statement `statement` (batch/store/store_statement.hpp)
  // with `params` and gives its rows to `each`, each valid for the call,
  // until `each` returns false. The backend's SQL of each statement is its
  // own (SqlOf). A new read or write of the store is a statement of that
  // catalogue, not a new primitive.
  virtual void Query(StoreStatement statement, std::span<const FieldValue> params,
                     const std::function<bool(Row)>& each) = 0;

  // The loans of a payroll type in loan-number order, read the database's
  // fastest way: on `readers` reader threads, each with a connection of its
  // own that sees the run's snapshot (0: on the run's connection; more only
  // where ParallelSnapshotReads), each loan's concept from `concepts` on the
  // calling thread.
  virtual std::unique_ptr<LoanStream> ReadLoans(std::string_view tipo_nomina, int readers,
                                                LoanConcepts concepts) = 0;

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

  // The writes of a run, each refused as the store says (RefusalOf): the
  // period's stored rows (those of the loans the run is limited to) copied
  // into TAB_N_REPLACED under the run (the number copied); those rows
  // deleted; the spooled ones inserted, many rows at a time, the backend's
  // way. Where a run leaves some stored rows in place, the rows it removes
  // (their loan and Fila) are staged in the run's table run_removed, many
  // rows at a time, for the store's kKeepRemovedRows and kDeleteRemovedRows.
  virtual std::int64_t MoveRowsToReplaced(std::string_view periodo, std::int64_t run) = 0;
  virtual void DeleteStoredRows(std::string_view periodo) = 0;
  virtual void WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) = 0;
  virtual void StageRemovedRows(RowSpool& removed) = 0;
  // A loan's fields as the module filled them, with those it was read
  // with (the values they replace), kept the backend's way until
  // StoreLoanUpdates; then staged in the run's table run_loans, many rows
  // at a time, for the store's kKeepReplacedFields and kUpdateLoanFields.
  virtual void AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int,
                             std::int32_t per_i, const std::optional<std::string>& old_f_ult_int,
                             std::int32_t old_per_i) = 0;
  virtual void StageLoanUpdates() = 0;

  // Runs a statement that the store builds of the program's own names
  // (tables and columns, which no parameter can carry; the same SQL on every
  // database, no parameters) and gives its rows to `each`, valid for the
  // call, until `each` returns false.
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

  // The nearest names (batch/store/period_list.hpp): the loan numbers of a
  // payroll type, in no order, never held together.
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
  // The period's rows stored now, every loan's, as ReadPeriodRows gives
  // them, each with its run (PeriodRowStream::Run), read on a connection
  // of their own that sees the run's state (ParallelSnapshotReads) while
  // the run's connection reads its loans; before the run's first write.
  // None where the database has no such connection.
  virtual std::unique_ptr<PeriodRowStream> ReadPeriodRowsApart(std::string_view periodo) = 0;
};

}  // namespace duxam::batch
