// The payroll database on a MariaDB server: the primitives of StoreBackend
// under the one store (PayrollStore), and the schema of a new database
// (batch/store/mariadb/schema_mariadb.sql). This file's .cpp holds all of
// MariaDB's SQL: its text of each of the store's statements (SqlOf) and of
// its own primitives; every statement is a fixed text of the program,
// prepared, with its values bound.
//
// A run that stores (a revert too) first takes the named lock of its
// database and period (GET_LOCK), waiting at most the lock wait, and only
// then begins its transaction, WITH CONSISTENT SNAPSHOT in REPEATABLE READ,
// so that its snapshot holds what an earlier run of the period committed.
// InnoDB's writes see the latest committed row, not the snapshot: the loans
// whose fields a run stores are read again with a locking read before they
// are written, and a loan another session changed since the snapshot ends
// the run (status 5) rather than have its change overwritten. Dry runs,
// --explain, --runs, --show take no lock and read in one READ ONLY
// transaction. DDL commits itself here: --init runs its statements one at a
// time, each safe to repeat, the version marked last; no schema is migrated.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/store/mariadb/mariadb.hpp"
#include "batch/store/payroll_store.hpp"
#include "batch/store/store_kind.hpp"

namespace duxam::batch {

// A database on a MariaDB server, named by a mariadb:// (or mysql://) URI.
extern const StoreKind kMariadbKind;

// The schema of batch/store/mariadb/schema_mariadb.sql, for a new database.
extern const char* const kMariadbSchemaSql;

// The named lock of a database and period, as GET_LOCK takes it (at most 64
// characters): the program's prefix and the FNV-1a hash of the two.
std::string MariadbLockName(std::string_view database, std::string_view periodo);

// `database` as messages show it: every password it holds masked.
std::string MariadbWithoutPassword(std::string_view database);

struct MariadbOptions {
  std::optional<std::string> schema;  // --schema: the database where the URI names none
  std::string periodo;                // the period a run that stores locks
  std::chrono::milliseconds lock_wait{2000};
};

class MariadbStore final : public PayrollStore {
 public:
  MariadbStore(const std::string& uri, MariadbOptions options);

  // Creates the schema in the database (which must exist), a statement at a
  // time; finishes one that an interrupted --init left without its version.
  void CreateSchema();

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

  // DDL commits itself; a snapshot is one connection's.
  bool TransactionalDdl() const override { return false; }
  bool ParallelSnapshotReads() const override { return false; }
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
  // One connection holds the run's snapshot: none.
  std::unique_ptr<PeriodRowStream> ReadPeriodRowsApart(std::string_view) override { return nullptr; }
  std::vector<std::string> Triggers(std::string_view table) override;
  std::optional<Refusal> RefusalOf(const DatabaseError& e, bool has_triggers) override;

  // A statement of the program's in $1, $2, ... (each may come again), run
  // with its parameters bound in the order the text names them.
  std::uint64_t Run(std::string_view sql, std::span<const FieldValue> params = {},
                    const std::function<bool(Row)>& each = {});
  void LockPeriod();
  // Whether the column's own collation is utf8mb4_nopad_bin, which orders
  // as bytes: then the server can walk an index of it in that order.
  bool ByteOrdered(std::string_view table, std::string_view column);
  // Whether the payroll type holds at least a third of MSP's loans, by
  // the server's estimate of the table's rows.
  bool MostOfTheLoans(std::string_view tipo_nomina);
  // Throws DatabaseError naming the payroll's tables that are not InnoDB.
  void CheckEngines();

  my::Connection db_;
  MariadbOptions options_;
  std::vector<LoanUpdate> updates_;
  bool writes_ = false;  // the run begun writes
};

}  // namespace duxam::batch
