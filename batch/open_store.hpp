// The payroll database a command names: a PostgreSQL connection URI
// (postgresql://... or postgres://...) is a database on a server, anything
// else an SQLite file's path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/database_files.hpp"
#include "batch/payroll_store.hpp"
#include "batch/run.hpp"
#include "batch/access.hpp"

namespace duxam::batch {

// The store of `database` for a run of `options`: SQLite's reads the loans
// on options.jobs threads; PostgreSQL's sets the search_path of
// options.schema and locks options.periodo when the run stores.
std::unique_ptr<PayrollStore> OpenStore(const std::string& database, Access access, const RunOptions& options);

// The files on this machine that hold `database`, which no output of a run
// may be written to: an SQLite database's file and its companions; none for
// a database on a PostgreSQL server.
std::vector<DatabaseFile> LocalFiles(const std::string& database);

// Creates the schema in a new database (a new SQLite file, or a PostgreSQL
// schema without the payroll's tables).
void CreateSchema(const std::string& database, const RunOptions& options);

}  // namespace duxam::batch
