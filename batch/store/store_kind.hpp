// A kind of database the store can open: what each database's folder
// gives the place where stores are opened (batch/store/open_store.cpp), which
// lists every kind in one line each.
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

namespace duxam::batch {

class PayrollStore;

// What a store is opened with, whatever the command.
struct StoreOptions {
  int jobs = 1;                               // the threads the loans are read on, where the database can
  std::optional<std::string> schema;          // the schema that holds the tables; none: the connection's own
  std::string periodo;                        // the period a run that stores locks, where locks are the period's
  std::chrono::milliseconds lock_wait{2000};  // how long other programs' locks are waited for
};

// Texts of the command line that a store is given, each named by its
// option.
using NamedTexts = std::vector<std::pair<std::string_view, std::string_view>>;

struct StoreKind {
  // Whether a DATABASE argument names a database of this kind; null for
  // the kind of every other argument (an SQLite file's path).
  bool (*names)(const std::string& database);
  // Whether the kind keeps its tables in a schema that --schema names.
  bool takes_schema;
  // Why the database cannot be opened with these options (a usage error,
  // said before anything is opened); none when it can.
  std::optional<std::string> (*usage_error)(const std::string& database, const StoreOptions& options,
                                            const NamedTexts& texts);
  std::unique_ptr<PayrollStore> (*open)(const std::string& database, Access access, const StoreOptions& options);
  // Creates the schema in a new database.
  void (*create_schema)(const std::string& database, const StoreOptions& options);
  // The files on this machine that hold the database.
  std::vector<DatabaseFile> (*local_files)(const std::string& database);
};

}  // namespace duxam::batch
