#include "batch/open_store.hpp"

#include <filesystem>
#include <system_error>

#include "batch/display_width.hpp"
#include "batch/loader.hpp"
#include "batch/postgres_store.hpp"
#include "batch/sqlite_store.hpp"

namespace duxam::batch {
namespace {

PostgresOptions PostgresOptionsOf(const StoreOptions& options) {
  return {options.schema, options.periodo, options.lock_wait};
}

// Whether DATABASE names a file (or a link, or a folder) that is there.
bool NamesAFile(const std::string& database) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(database, error));
}

// A PostgreSQL session's texts are UTF-8: a text of the command line that
// goes to the server and is not UTF-8 is refused before connecting, named by
// its option. Paths (-o, --module) never go to the server.
std::optional<std::string> NotUtf8(const NamedTexts& texts) {
  for (const auto& [option, text] : texts)
    if (!IsUtf8(text))
      return std::string(option) + " " + Quoted(text) +
             " is not UTF-8 text, which is all a PostgreSQL database holds";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> StoreUsageError(const std::string& database, const StoreOptions& options,
                                           const NamedTexts& texts) {
  if (pg::IsPostgresUri(database)) {
    if (auto refusal = pg::DecideConnection(database).refusal) return refusal;
    if (options.schema && options.schema->empty()) return "--schema needs a schema's name";
    return NotUtf8(texts);
  }
  if (pg::IsConnectionString(database) && !NamesAFile(database))
    return "DATABASE reads as a libpq key=value connection string and names no file: a PostgreSQL "
           "database is named by a URI, postgresql://HOST/DBNAME?user=USER, its password given "
           "through PGPASSWORD, ~/.pgpass or a service of PGSERVICE; an SQLite file of such a name is "
           "named with its folder, ./NAME";
  if (options.schema)
    return "--schema applies to a PostgreSQL database only: " + database + " is an SQLite file";
  return std::nullopt;
}

std::unique_ptr<PayrollStore> OpenStore(const std::string& database, Access access, const StoreOptions& options) {
  if (pg::IsPostgresUri(database)) return std::make_unique<PostgresStore>(database, PostgresOptionsOf(options));
  SetLockWait(options.lock_wait);
  auto store = std::make_unique<SqliteStore>(database, access);
  store->SetThreads(options.jobs);
  return store;
}

std::vector<DatabaseFile> LocalFiles(const std::string& database) {
  if (pg::IsPostgresUri(database)) return {};
  return SqliteFiles(database);
}

void CreateSchema(const std::string& database, const StoreOptions& options) {
  if (pg::IsPostgresUri(database)) {
    PostgresStore(database, PostgresOptionsOf(options)).CreateSchema();
    return;
  }
  SetLockWait(options.lock_wait);
  SqliteStore(database, Access::kCreate).CreateSchema();
}

}  // namespace duxam::batch
