// Thin owners of an SQLite connection and its prepared statements.
//
// Every statement is a fixed text of the program with its values bound as
// parameters: no SQL is ever built from input. Failures throw DatabaseError
// with SQLite's own words and the database's path.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "batch/field_value.hpp"

namespace duxam::batch {

// SQLite refused the database or a statement: not an SQLite file, locked,
// unreadable, full.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Access {
  kReadOnly,   // the file must exist; nothing can be written
  kReadWrite,  // the file must exist
  kCreate,     // the file is created when it does not exist
};

class Database {
 public:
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
  std::string path_;
  sqlite3* db_ = nullptr;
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
