#include "batch/store/open_store.hpp"

#include <filesystem>
#include <system_error>

#include "batch/store/completion.hpp"
#include "batch/store/mariadb/mariadb.hpp"
#include "batch/store/mariadb/mariadb_store.hpp"
#include "batch/store/postgres/postgres.hpp"
#include "batch/store/postgres/postgres_store.hpp"
#include "batch/store/sqlite/sqlite_completion.hpp"
#include "batch/store/sqlite/sqlite_store.hpp"

namespace duxam::batch {
namespace {

// Every kind of database, the one whose `names` is null last: it takes
// every argument the others do not name.
constexpr const StoreKind* kStoreKinds[] = {&kPostgresKind, &kMariadbKind, &kSqliteKind};

const StoreKind& KindOf(const std::string& database) {
  for (const StoreKind* kind : kStoreKinds)
    if (kind->names == nullptr || kind->names(database)) return *kind;
  return *kStoreKinds[std::size(kStoreKinds) - 1];
}

// Whether DATABASE names a file (or a link, or a folder) that is there.
bool NamesAFile(const std::string& database) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(database, error));
}

}  // namespace

// Only a connection string holds a password; masked in any name, a file's
// name that looks like one too.
std::string ShownDatabase(const std::string& database) {
  if (my::IsMariadbUri(database)) return MariadbWithoutPassword(database);
  return pg::WithoutPassword(database);
}

std::optional<std::string> StoreUsageError(const std::string& database, const StoreOptions& options,
                                           const NamedTexts& texts) {
  const StoreKind& kind = KindOf(database);
  if (kind.names != nullptr) return kind.usage_error(database, options, texts);
  if (pg::IsConnectionString(database) && !NamesAFile(database))
    return "DATABASE reads as a libpq key=value connection string and names no file: a PostgreSQL "
           "database is named by a URI, postgresql://HOST/DBNAME?user=USER, its password given "
           "through PGPASSWORD, ~/.pgpass or a service of PGSERVICE; an SQLite file of such a name is "
           "named with its folder, ./NAME";
  if (options.schema && !kind.takes_schema)
    return "--schema applies to a PostgreSQL or MariaDB database only: " + database + " is an SQLite file";
  return kind.usage_error(database, options, texts);
}

std::unique_ptr<PayrollStore> OpenStore(const std::string& database, Access access, const StoreOptions& options) {
  std::unique_ptr<PayrollStore> store = KindOf(database).open(database, access, options);
  store->SetThreads(options.jobs);
  return store;
}

std::vector<DatabaseFile> LocalFiles(const std::string& database) { return KindOf(database).local_files(database); }

void CreateSchema(const std::string& database, const StoreOptions& options) {
  KindOf(database).create_schema(database, options);
}

// Only a file on this machine is read: completing a word never reaches a
// server.
std::vector<std::string> NamesToComplete(const std::string& database, Completed what, std::string_view prefix,
                                         std::string_view periodo) {
  if (&KindOf(database) != &kSqliteKind) return {};
  return SqliteNamesToComplete(database, what, prefix, periodo);
}

}  // namespace duxam::batch
