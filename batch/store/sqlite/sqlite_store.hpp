// The payroll database in SQLite: the PayrollStore of a run, and the
// schema of a new database. This file's .cpp holds all of a run's SQL;
// every statement is a fixed text of the program with its values bound.
#pragma once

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

  // The threads a run's loans are read on: with more than one, the loans
  // are read and checked on that many less one reader threads, each with a
  // connection of its own, where the readers can see the run's state
  // (batch/store/loan_feed.hpp).
  void SetThreads(int threads);

  void BeginRun(bool writes) override;
  SystemVariables Variables(std::string_view tipo_nomina) override;
  std::int64_t CountLoans(std::string_view tipo_nomina) override;
  std::unique_ptr<LoanStream> Loans(std::string_view tipo_nomina) override;
  std::optional<LoanInput> FindLoan(std::string_view tipo_nomina, std::string_view prestamo) override;
  std::optional<LoanBalance> Balance(std::string_view prestamo, std::string_view codigo) override;
  void AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int, std::int32_t per_i,
                     const std::optional<std::string>& old_f_ult_int, std::int32_t old_per_i) override;
  int SchemaVersion() override;
  std::optional<std::string> ObjectNamed(std::string_view name) override;
  bool HasColumn(std::string_view table, std::string_view column) override;
  void LimitToLoans(const std::vector<std::string>& loans) override;
  std::int64_t CountRows(std::string_view periodo) override;
  std::int64_t NextRun() override;
  std::optional<std::int64_t> PeekNextRun() override;
  std::int64_t LargestRun() override;
  std::optional<std::int64_t> UnrecordedRun(RunNumbers place, std::string_view periodo) override;
  std::optional<std::pair<std::string, std::string>> ReplacedOutside(std::int64_t run,
                                                                     std::string_view periodo) override;
  void ReplacedRows(std::int64_t run, RowSpool& spool) override;
  std::vector<LoanFieldChange> LoanFieldsToRevert(std::int64_t run) override;
  void Commit() override;

 private:
  // The loans are read on reader threads, each in a read transaction of
  // its own that sees the run's snapshot.
  bool TransactionalDdl() const override { return true; }
  bool ParallelSnapshotReads() const override { return true; }
  void Execute(const std::string& script) override;
  std::string_view SchemaScript() const override;
  std::string TableName(std::string_view table) const override;
  bool RowByKey(std::string_view table, std::span<const std::string_view> columns, std::string_view key,
                std::string_view value, const std::function<void(Row)>& each) override;
  std::optional<RunRecord> ReadLatestRun(std::string_view periodo) override;
  void ReadRuns(std::optional<std::string_view> periodo, const std::function<void(const RunRecord&)>& each) override;
  std::int64_t MoveRowsToReplaced(std::string_view periodo, std::int64_t run) override;
  void WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) override;
  void InsertRun(const RunRecord& record) override;
  void StageLoanUpdates() override;
  void KeepReplacedFields(std::int64_t run) override;
  void UpdateLoanFields() override;
  void KeepRevertedFields(std::int64_t run, std::int64_t revert) override;
  void PutBackLoanFields(std::int64_t run) override;
  void EachRow(const std::string& sql, const std::function<bool(Row)>& each) override;
  std::optional<TableInfo> DescribeTable(std::string_view table) override;
  std::vector<std::string> ColumnNames(std::string_view table) override;
  std::vector<UniqueIndex> UniqueIndexes(std::string_view table) override;
  bool SameName(std::string_view ours, std::string_view theirs) const override;
  std::string ShownColumn(const WrittenTable& written, const std::string& theirs) const override;
  Holds KeptAs(Holds holds) const override;
  bool CanHold(const ColumnInfo& column, bool strict, Holds holds) const override;
  void CheckMayWrite(const WrittenTable& written) override;
  void EachPeriod(const std::function<void(Row)>& each) override;
  void LoansByType(const std::function<void(Row)>& each) override;
  void RowsByPeriod(const std::function<void(Row)>& each) override;
  void LatestRunByPeriod(const std::function<void(Row)>& each) override;
  void EachLoanNumber(std::string_view tipo_nomina, const std::function<void(std::string_view)>& each) override;
  std::unique_ptr<PeriodRowStream> ReadPeriodRows(std::string_view periodo, std::optional<std::int64_t> at,
                                                  bool employees, bool alone) override;

  std::vector<std::string> Triggers(std::string_view table) override;
  std::optional<Refusal> RefusalOf(const DatabaseError& e, bool has_triggers) override;

  Database db_;
  int threads_ = 1;
  bool one_state_for_readers_ = false;
  std::optional<Transaction> transaction_;
  std::optional<Statement> add_update_;
  bool limited_ = false;  // LimitToLoans was called
};

}  // namespace duxam::batch
