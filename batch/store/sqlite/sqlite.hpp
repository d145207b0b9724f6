// Thin owners of an SQLite connection and its prepared statements.
//
// Every statement is a fixed text of the program with its values bound as
// parameters: no SQL is ever built from input. Failures throw DatabaseError
// with SQLite's own words and the database's path; those for want of memory
// or of file descriptors throw ResourceError (batch/resource.hpp).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/store/access.hpp"
#include "batch/store/database_error.hpp"
#include "batch/store/field_value.hpp"

namespace duxam::batch {

// How long, in all, a connection opened afterwards waits for other
// programs' locks (every wait of the connection counts against it); then
// its statement fails with "database is locked". 2 s unless set.
void SetLockWait(std::chrono::milliseconds wait);

// The folder SQLite keeps its temporary files in: SQLITE_TMPDIR, TMPDIR,
// /var/tmp, /usr/tmp, /tmp, the first that is a folder this process may
// write in; "." when none is.
std::string TemporaryFolder();

class Database {
 public:
  // The path is a file's path, never an SQLite URI: "file:x.db" is the file
  // of that name.
  Database(const std::string& path, Access access);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::string& Path() const { return path_; }

  // Runs fixed statements of the program (a script of the program's own
  // text, never input).
  void Execute(const char* sql);

  // Throws DatabaseError for result code rc, with SQLite's message.
  [[noreturn]] void Fail(int rc) const;

 private:
  static int WaitForLock(void* self, int count);

  std::string path_;
  Access access_;
  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::duration lock_wait_;
  std::chrono::steady_clock::duration waited_{};
};

// A transaction that is rolled back unless it is committed.
class Transaction {
 public:
  Transaction(Database& db, const char* begin);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

class Statement {
 public:
  Statement(const Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text);
  // A text that stays in place, unchanged, until the statement's next Step
  // is done: SQLite reads it there instead of copying it.
  Statement& BindUnchanged(int index, std::string_view text);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::int64_t value);
  Statement& BindNull(int index);
  // A value as the database held it, of its own storage class.
  Statement& Bind(int index, const FieldValue& value);

  // Steps to the next row: true when there is one, false when done.
  bool Step();
  // Makes the statement ready to run again; its bindings stay.
  void Reset();

  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  std::string_view ColumnName(int i) const { return sqlite3_column_name(stmt_, i); }
  // Column i of the current row, valid until the next Step or Reset.
  FieldValue Column(int i) const;

 private:
  const Database* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace duxam::batch
