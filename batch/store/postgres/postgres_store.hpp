// The payroll database on a PostgreSQL server: the primitives of
// StoreBackend under the one store (PayrollStore), the dry run's
// comparison, and the schema of a new database
// (batch/store/postgres/schema_postgres.sql). This file's .cpp holds all of
// PostgreSQL's SQL: its text of each of the store's statements (SqlOf) and
// of its own primitives; every statement is a fixed text of the program
// with its values sent as parameters.
//
// A run that stores (a revert too) first takes a session-level advisory
// lock of its period, waiting at most the lock wait, and only then begins
// its REPEATABLE READ transaction, so that its snapshot holds what an
// earlier run of the period committed. Dry runs, --explain and --runs take
// no lock and read in one REPEATABLE READ READ ONLY transaction. With
// reader threads, the loans are read on connections of their own, each in
// a REPEATABLE READ READ ONLY transaction that imports that snapshot.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/store/payroll_store.hpp"
#include "batch/store/postgres/postgres.hpp"
#include "batch/store/server_words.hpp"  // RunsCommand, which its messages give
#include "batch/store/store_kind.hpp"

namespace duxam::batch {

// A database on a PostgreSQL server, named by a connection URI.
extern const StoreKind kPostgresKind;

// The schema of batch/store/postgres/schema_postgres.sql, for a new database.
extern const char* const kPostgresSchemaSql;

// The advisory lock of a period: a fixed first key, the program's own, and
// the FNV-1a hash of the schema's name and the period, as two int4.
std::array<std::int32_t, 2> PeriodLockKey(std::string_view schema, std::string_view periodo);

struct PostgresOptions {
  std::optional<std::string> schema;  // --schema: the search_path; none: the connection's own
  std::string periodo;                // the period a run that stores locks
  std::chrono::milliseconds lock_wait{2000};
};

class PostgresStore final : public PayrollStore {
 public:
  PostgresStore(const std::string& uri, PostgresOptions options);

  pg::Connection& Connection() { return db_; }

  // Creates the schema (and the schema named by --schema when it does not
  // exist). The schema must hold none of the payroll's tables yet.
  void CreateSchema();

  // The primitives the store's callers ask too (PayrollStore).
  void BeginRun(bool writes) override;
  int SchemaVersion() override;
  void AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int, std::int32_t per_i,
                     const std::optional<std::string>& old_f_ult_int, std::int32_t old_per_i) override;

 private:
  struct LoanUpdate {
    std::string prestamo;
    std::optional<std::string> f_ult_int;
    std::int32_t per_i;
    std::optional<std::string> old_f_ult_int;
    std::int32_t old_per_i;
  };

  // Reader connections import the run's snapshot (pg_export_snapshot).
  bool TransactionalDdl() const override { return true; }
  bool ParallelSnapshotReads() const override { return true; }
  std::string Name() const override;
  void CommitRun(std::optional<std::int64_t> recorded) override;
  void Query(StoreStatement statement, std::span<const FieldValue> params,
             const std::function<bool(Row)>& each) override;
  std::unique_ptr<LoanStream> ReadLoans(std::string_view tipo_nomina, int readers, LoanConcepts concepts) override;
  void Execute(const std::string& script) override;
  std::string_view SchemaScript() const override;
  std::string TableName(std::string_view table) const override;
  std::int64_t MoveRowsToReplaced(std::string_view periodo, std::int64_t run) override;
  void DeleteStoredRows(std::string_view periodo) override;
  void WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) override;
  void StageRemovedRows(RowSpool& removed) override;
  void StageLoanUpdates() override;
  void EachRow(const std::string& sql, const std::function<bool(Row)>& each) override;
  std::optional<TableInfo> DescribeTable(std::string_view table) override;
  std::vector<std::string> ColumnNames(std::string_view table) override;
  std::vector<UniqueIndex> UniqueIndexes(std::string_view table) override;
  bool SameName(std::string_view ours, std::string_view theirs) const override;
  std::string ShownColumn(const WrittenTable& written, const std::string& theirs) const override;
  Holds KeptAs(Holds holds) const override;
  bool CanHold(const ColumnInfo& column, bool strict, Holds holds) const override;
  void CheckMayWrite(const WrittenTable& written) override;
  void EachLoanNumber(std::string_view tipo_nomina, const std::function<void(std::string_view)>& each) override;
  std::unique_ptr<PeriodRowStream> ReadPeriodRows(std::string_view periodo, std::optional<std::int64_t> at,
                                                  bool employees, bool alone) override;
  std::unique_ptr<PeriodRowStream> ReadPeriodRowsApart(std::string_view periodo) override;

  // True when the session has a schema to work in; false when it has none
  // and `may_create` and the schema of --schema does not exist; otherwise
  // throws why it has none.
  bool HasSchema(bool may_create);
  void LockPeriod(std::chrono::steady_clock::time_point start);
  void SetLockTimeout(std::chrono::steady_clock::time_point start);
  std::vector<std::string> Triggers(std::string_view table) override;
  std::optional<Refusal> RefusalOf(const DatabaseError& e, bool has_triggers) override;

  // `count` connections, each in a transaction of its own that sees the
  // run's snapshot; none where the server refuses one, which is told.
  std::vector<std::unique_ptr<pg::Connection>> SnapshotReaders(int count);
  // The run's snapshot's name, as pg_export_snapshot gives it, checked.
  std::string ExportedSnapshot();
  // The SELECT of a side's rows (ReadPeriodRows) with its period, scope and
  // run given as `period`, `scope` and `run` (parameters or literals); no
  // `scope`: every loan's, on a connection without the run's scope tables;
  // `with_run`: each row's TAB_N.Run after its amount.
  std::string PeriodRowsQuery(std::optional<std::int64_t> at, bool employees, const std::string& period,
                              const std::string& scope, const std::string& run, bool with_run = false);

  pg::Connection db_;
  std::string uri_;  // the readers connect as the run did
  PostgresOptions options_;
  std::vector<LoanUpdate> updates_;
};

}  // namespace duxam::batch
