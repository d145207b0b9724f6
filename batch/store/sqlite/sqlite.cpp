#include "batch/store/sqlite/sqlite.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "batch/resource.hpp"

namespace duxam::batch {
namespace {

std::chrono::milliseconds lock_wait{2000};

// How often a connection looks again whether a lock has gone.
constexpr std::chrono::milliseconds kLockPoll{5};

int OpenFlags(Access access) {
  switch (access) {
    // SQLite opens the file read-only by itself when it may not be written.
    case Access::kReadOnly: return SQLITE_OPEN_READWRITE;
    case Access::kReadWrite: return SQLITE_OPEN_READWRITE;
    case Access::kCreate: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Access::kPeek: return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  }
  return SQLITE_OPEN_READONLY;
}

// SQLite reads a name starting "file:" as a URI, whose options can turn
// locking off or open another file: such a path goes to SQLite as
// "./file:...", which is always a path. (":memory:" keeps its meaning for
// the programs and tests that use the wrapper.)
std::string AsFilePath(const std::string& path) { return path.starts_with("file:") ? "./" + path : path; }

// The name SQLite opens for `access`: a file read as it lies is named by a
// URI, its path percent-encoded but for its slashes and unreserved bytes,
// so that no byte of it reads as a URI's query.
std::string OpenName(const std::string& path, Access access) {
  if (access != Access::kPeek) return AsFilePath(path);
  std::string uri = "file:";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += {'%', kHex[u >> 4], kHex[u & 0xF]};
    }
  }
  return uri + "?immutable=1";
}

// SQLite's own use of its schema table while it reads (reported as an
// UPDATE of sqlite_master) is let through: changes to the schema are the
// CREATE, DROP and ALTER actions. The pragmas that write the file are
// refused; the others (table_info, cache_size, ...) read or set the
// connection.
int RefuseWritesToMain(void*, int action, const char* first, const char* second, const char* database,
                       const char*) {
  constexpr std::array<std::string_view, 9> kWritingPragmas{
      "application_id", "auto_vacuum",    "incremental_vacuum", "journal_mode",   "page_size",
      "schema_version", "user_version", "wal_checkpoint",       "writable_schema"};
  const auto is_main = [](const char* name) { return name == nullptr || std::string_view(name) == "main"; };
  const std::string_view table = first != nullptr ? first : "";
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return is_main(database) && !table.starts_with("sqlite_") ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
      return is_main(database) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_ALTER_TABLE:  // the database's name comes first
      return is_main(first) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      // Asked without a value, the schema's version (read by every run) and
      // the journal mode are only read.
      if ((table == "user_version" || table == "journal_mode") && second == nullptr) return SQLITE_OK;
      return is_main(database) && std::ranges::find(kWritingPragmas, table) != kWritingPragmas.end()
                 ? SQLITE_DENY
                 : SQLITE_OK;
    default: return SQLITE_OK;
  }
}

// A failure for want of a resource; the system's text tells which limit on
// descriptors, the process's or the system's. (SQLite keeps no errno of its
// own allocations.)
ResourceError OutOf(Resource resource, const std::string& what, int system_errno) {
  return {resource, what, resource == Resource::kFileDescriptors ? std::strerror(system_errno) : ""};
}

// The hint that goes with a write that failed where a run writes nothing to
// the payroll database: SQLite's temporary files were being written.
bool IsTemporarySpaceFault(int rc) { return rc == SQLITE_FULL || rc == SQLITE_IOERR_WRITE; }

}  // namespace

void SetLockWait(std::chrono::milliseconds wait) { lock_wait = wait; }

std::string TemporaryFolder() {
  const std::array<const char*, 5> folders{std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"), "/var/tmp",
                                           "/usr/tmp", "/tmp"};
  for (const char* folder : folders) {
    struct stat st {};
    const bool usable =
        folder != nullptr && stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && access(folder, W_OK | X_OK) == 0;
    if (usable) return folder;
  }
  return ".";
}

Database::Database(const std::string& path, Access access)
    : path_(path), access_(access), lock_wait_(lock_wait) {
  const int rc =
      sqlite3_open_v2(OpenName(path, access).c_str(), &db_, OpenFlags(access) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Without a handle (SQLite could not allocate one) the code alone tells.
    const int system_errno = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    if (const auto resource = ResourceOfSqlite(rc, system_errno))
      throw OutOf(*resource, path + ": cannot open", system_errno);
    throw DatabaseError(path + ": cannot open: " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  // One budget for every wait of the connection. SQLite's own timeout starts
  // again at each lock it asks for, and a commit's cache spills ask again
  // and again: a reader would stall a big run for as long as it reads.
  sqlite3_busy_handler(db_, &Database::WaitForLock, this);
  if (access == Access::kReadOnly || access == Access::kPeek)
    sqlite3_set_authorizer(db_, &RefuseWritesToMain, nullptr);
}

int Database::WaitForLock(void* self, int) {
  auto& db = *static_cast<Database*>(self);
  if (db.waited_ >= db.lock_wait_) return 0;
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::steady_clock::duration left = db.lock_wait_ - db.waited_;
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kLockPoll, left));
  db.waited_ += std::chrono::steady_clock::now() - start;
  return 1;
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Execute(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

Transaction::Transaction(Database& db, const char* begin) : db_(db) { db_.Execute(begin); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  open_ = false;
}

void Database::Fail(int rc) const {
  const int primary = rc & 0xFF;
  const int system_errno = sqlite3_system_errno(db_);
  if (const auto resource = ResourceOfSqlite(rc, system_errno))
    throw OutOf(*resource, path_, system_errno);
  // After the connection's whole wait (SetLockWait).
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw DatabaseError(path_ + ": database is locked by another program; try again when it is done");
  if (primary == SQLITE_NOTADB) throw DatabaseError(path_ + ": not an SQLite database");
  if (rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY)
    throw DatabaseError(path_ + ": a transaction on it did not finish (a program was killed or failed "
                        "during its commit), and this run may not write the file to roll it back; a run "
                        "with write access to the file and its folder rolls it back to the last commit");
  if (access_ == Access::kReadOnly && IsTemporarySpaceFault(rc))
    throw DatabaseError("the temporary space " + TemporaryFolder() + " (SQLite's temporary files for " +
                        path_ + "): " + sqlite3_errmsg(db_) + "; set TMPDIR to a folder with room");
  throw DatabaseError(path_ + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(const Database& db, std::string_view sql) : db_(&db) {
  const int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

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

Statement& Statement::Bind(int index, const FieldValue& value) {
  switch (value.kind) {
    case FieldKind::kNull: return BindNull(index);
    case FieldKind::kInteger: return Bind(index, value.integer);
    case FieldKind::kReal: return Bind(index, value.real);
    case FieldKind::kText: return Bind(index, value.bytes);
    case FieldKind::kBlob: break;
  }
  const int rc = sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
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
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return FieldValue::Text({text, size});
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return FieldValue::Blob({blob, size});
    }
    default: return FieldValue::Null();
  }
}

}  // namespace duxam::batch
