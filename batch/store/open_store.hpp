// The payroll database a command names: a PostgreSQL connection URI
// (postgresql://... or postgres://...) is a database on a server, anything
// else an SQLite file's path. The one place that knows every kind of
// database (batch/store/store_kind.hpp): a store is opened, its schema created
// and its files found here.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/store/access.hpp"
#include "batch/store/database_files.hpp"
#include "batch/store/payroll_store.hpp"
#include "batch/store/store_kind.hpp"

namespace duxam::batch {

// Why `database` cannot be opened with `options`, said before anything is
// opened (a usage error); none when it can. A PostgreSQL URI must pass the
// connection's checks, a schema must have a name and the texts sent to the
// server must be UTF-8; a libpq key=value connection string is refused
// unless it names a file; --schema applies to PostgreSQL only.
std::optional<std::string> StoreUsageError(const std::string& database, const StoreOptions& options,
                                           const NamedTexts& texts);

// `database` as messages show it: the value of any password in it masked.
std::string ShownDatabase(const std::string& database);

// The store of `database`, reading the loans on options.jobs threads where
// the database can (PayrollStore::SetThreads); PostgreSQL's sets the search_path of options.schema and locks
// options.periodo when the run stores.
std::unique_ptr<PayrollStore> OpenStore(const std::string& database, Access access, const StoreOptions& options);

// The files on this machine that hold `database`, which no output of a run
// may be written to: an SQLite database's file and its companions; none for
// a database on a PostgreSQL server.
std::vector<DatabaseFile> LocalFiles(const std::string& database);

// Creates the schema in a new database (a new SQLite file, or a PostgreSQL
// schema without the payroll's tables).
void CreateSchema(const std::string& database, const StoreOptions& options);

}  // namespace duxam::batch
