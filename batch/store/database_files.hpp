// The files that hold an SQLite database, and the run's outputs that would
// write into one of them. Rows written over the database, or over a
// companion SQLite keeps beside it (the rollback journal, the write-ahead
// log holding committed pages, its shared-memory index), lose committed
// runs or corrupt the database: standard error, standard output and the
// file of -o are each compared with those files before a byte is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duxam::batch {

struct DatabaseFile {
  std::string path;       // as SQLite names it
  std::string_view what;  // for messages: "the database itself", "the database's write-ahead log", ...
};

// An SQLite database's file and its companions as SQLite names them: the
// database's path with every link followed, and that path with -journal,
// -wal and -shm appended (whether or not they exist now).
std::vector<DatabaseFile> SqliteFiles(const std::string& database);

// One of the run's outputs found to be one of the database's files.
struct OutputOnDatabase {
  // Standard error is one of them: the refusal cannot be written there
  // either.
  bool standard_error = false;
  std::string message;
};

// The first of the run's outputs, standard error, standard output, then
// `output_file` (-o's FILE; empty: none), that is one of `files`: the same
// file (device and inode, so through hard and symbolic links) where it
// exists, or, for a companion not there yet, the same path once the links
// of both are followed.
std::optional<OutputOnDatabase> FindOutputOnDatabase(const std::vector<DatabaseFile>& files,
                                                     const std::string& output_file);

}  // namespace duxam::batch
