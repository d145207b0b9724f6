/*
 * Opens an SQLite connection, runs transactions and prepared statements on it, and turns failed
 * result codes into DatabaseError through Database::Fail. Statements and transactions refer to
 * their Database, which must outlive them. A statement is bound, stepped and read column by
 * column, then Reset before it is bound and run again.
 */
#include "batch/sqlite.hpp"

#include <limits>

namespace duxam::batch {
namespace {

// How long a statement waits for another program's lock before the run
// gives up with "database is locked".
constexpr int kBusyTimeoutMs = 2000;

int OpenFlags(Access access) {
  switch (access) {
    case Access::kReadOnly: return SQLITE_OPEN_READONLY;
    case Access::kReadWrite: return SQLITE_OPEN_READWRITE;
    case Access::kCreate: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  return SQLITE_OPEN_READONLY;
}

}  // namespace

Database::Database(const std::string& path, Access access) : path_(path) {
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // once.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, OpenFlags(access) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and has to be closed.
    // The message is copied before the close, and the close is done here because a constructor
    // that throws gets no destructor call.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(path + ": cannot open: " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

// The v2 close puts off the real closing while statements are still unfinalized, where
// sqlite3_close would refuse.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::Execute(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

Transaction::Transaction(Database& db, const char* begin) : db_(db) { db_.Execute(begin); }

Transaction::~Transaction() {
  // Calls sqlite3_exec directly, as Execute could throw out of a destructor.
  if (open_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one, open_ is still true and the destructor
  // rolls back.
  open_ = false;
}

void Database::Fail(int rc) const {
  // Extended codes keep the primary one in their low byte: SQLITE_BUSY_SNAPSHOT, 517, gives 517 &
  // 0xFF = 5, which is SQLITE_BUSY.
  const int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw DatabaseError(path_ + ": database is locked by another program; try again when it is done");
  if (primary == SQLITE_NOTADB) throw DatabaseError(path_ + ": not an SQLite database");
  // sqlite3_errmsg tells of the connection's latest call, so Fail must follow the failed call
  // directly.
  throw DatabaseError(path_ + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(const Database& db, std::string_view sql) : db_(&db) {
  // The length is passed, so `sql` needs no terminator. PERSISTENT tells SQLite that the statement
  // will be kept and reused.
  const int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Parameters count from 1, columns from 0. SQLite refuses to bind while a statement is partway
// through its rows.
Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's may go.
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

Statement& Statement::BindUnchanged(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

Statement& Statement::BindNull(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Fail does not return, so no value is needed after it.
  db_->Fail(rc);
}

void Statement::Reset() {
  sqlite3_reset(stmt_);  // its code repeats the last Step's, already reported
}

FieldValue Statement::Column(int i) const {
  // One call into the statement, then the value's own readers: the same
  // type, text and bytes as the sqlite3_column_* readers give, without
  // entering the statement again for each. The value is read at once, by
  // the one thread that uses the connection.
  sqlite3_value* value = sqlite3_column_value(stmt_, i);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return FieldValue::Integer(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return FieldValue::Real(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      // The text is asked for before its size: reading it may convert it to UTF-8, and the size
      // then counts those bytes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return FieldValue::Text({text, size});
    }
    case SQLITE_BLOB: {
      // An empty blob gives a null pointer with size 0, still told apart from NULL by its kind.
      const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return FieldValue::Blob({blob, size});
    }
    default: return FieldValue::Null();
  }
}

}  // namespace duxam::batch
