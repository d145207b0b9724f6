#include "batch/open_store.hpp"

#include "batch/postgres_store.hpp"
#include "batch/sqlite_store.hpp"

namespace duxam::batch {
namespace {

PostgresOptions PostgresOptionsOf(const RunOptions& options) {
  return {options.schema, options.periodo, options.lock_wait};
}

}  // namespace

std::unique_ptr<PayrollStore> OpenStore(const std::string& database, Access access, const RunOptions& options) {
  if (pg::IsPostgresUri(database)) return std::make_unique<PostgresStore>(database, PostgresOptionsOf(options));
  auto store = std::make_unique<SqliteStore>(database, access);
  store->SetThreads(options.jobs);
  return store;
}

std::vector<DatabaseFile> LocalFiles(const std::string& database) {
  if (pg::IsPostgresUri(database)) return {};
  return SqliteFiles(database);
}

void CreateSchema(const std::string& database, const RunOptions& options) {
  if (pg::IsPostgresUri(database)) {
    PostgresStore(database, PostgresOptionsOf(options)).CreateSchema();
    return;
  }
  SqliteStore(database, Access::kCreate).CreateSchema();
}

}  // namespace duxam::batch
