// The payroll database in SQLite: the primitives of StoreBackend under the
// one store (PayrollStore), the dry run's comparison, and the schema of a
// new database. This file's .cpp holds all of SQLite's SQL: its text of
// each of the store's statements (SqlOf) and of its own primitives; every
// statement is a fixed text of the program with its values bound.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "batch/store/payroll_store.hpp"
#include "batch/store/sqlite/sqlite.hpp"
#include "batch/store/store_kind.hpp"

namespace duxam::batch {

// An SQLite file: the kind of every DATABASE that no other kind names.
extern const StoreKind kSqliteKind;

// The schema of batch/store/sqlite/schema.sql, for a new database.
extern const char* const kSchemaSql;

class SqliteStore final : public PayrollStore {
 public:
  SqliteStore(const std::string& path, Access access);

  // The connection, for what is not a run's (tests, a generator).
  Database& Connection() { return db_; }

  // Creates the schema. The database must hold no table yet.
  void CreateSchema();

  // The primitives the store's callers ask too (PayrollStore).
  void BeginRun(bool writes) override;
  int SchemaVersion() override;
  void AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int, std::int32_t per_i,
                     const std::optional<std::string>& old_f_ult_int, std::int32_t old_per_i) override;

 private:
  // The loans are read on reader threads, each in a read transaction of
  // its own that sees the run's snapshot, where BeginRun found that one.
  bool TransactionalDdl() const override { return true; }
  bool ParallelSnapshotReads() const override;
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

  std::vector<std::string> Triggers(std::string_view table) override;
  std::optional<Refusal> RefusalOf(const DatabaseError& e, bool has_triggers) override;

  Database db_;
  bool one_state_for_readers_ = false;
  std::optional<Transaction> transaction_;
  std::optional<Statement> add_update_;
  std::map<StoreStatement, std::optional<Statement>> statements_;  // Query's, prepared at their first use
};

}  // namespace duxam::batch
