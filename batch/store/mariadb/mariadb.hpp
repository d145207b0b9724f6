// Thin owners of a MariaDB connection (MariaDB Connector/C) and its
// prepared statements, and the check of a mariadb:// URI.
//
// Every statement is a fixed text of the program, prepared, with its values
// bound in the binary protocol: a DOUBLE goes and comes as the eight bytes
// of a double, never through decimal text, so an amount round-trips bit for
// bit. Failures throw DatabaseError with the server's own words after the
// database's name; the connector's own for want of memory or of file
// descriptors throw ResourceError (batch/resource.hpp).
#pragma once

#include <mysql.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/resource.hpp"
#include "batch/store/database_error.hpp"
#include "batch/store/field_value.hpp"

namespace duxam::batch::my {

// Whether a database argument is a MariaDB URI (mariadb://... or its alias
// mysql://...).
bool IsMariadbUri(std::string_view database);

// How a TCP connection checks the server: its certificate verified (the
// default), TLS without verifying it (?tls=unverified), or no TLS at all
// (?tls=off). A Unix socket needs none.
enum class Tls { kVerified, kUnverified, kOff };

// A mariadb:// URI, read: mariadb://[USER@][HOST][:PORT][/DATABASE][?socket=PATH&tls=...].
// HOST `localhost` or none is the Unix socket (the server's default one, or
// that of ?socket=), as MariaDB's clients take it; any other HOST is TCP.
struct Uri {
  std::optional<std::string> user;      // none: the option files' or the login user's
  std::optional<std::string> host;      // none or "localhost": the Unix socket
  unsigned port = 0;                    // 0: the option files' or 3306
  std::optional<std::string> database;  // none: --schema names it
  std::optional<std::string> socket;
  Tls tls = Tls::kVerified;
  bool Tcp() const { return host && *host != "localhost"; }
};

// The URI read, or why it is refused (a usage error): a password anywhere
// in it (the process list shows it to every user: the option files'
// [client] group holds it), a part it cannot read, an option it does not
// know. Never shows the URI's secrets.
struct UriDecision {
  std::optional<Uri> uri;
  std::optional<std::string> refusal;
};
UriDecision ReadUri(std::string_view text);

// The server refused a statement: its error number and SQLSTATE kept, so
// that a caller can tell a refused value from an unusable database.
class ServerError : public DatabaseError {
 public:
  ServerError(const std::string& message, unsigned number, std::string sqlstate, std::string detail)
      : DatabaseError(message), number_(number), sqlstate_(std::move(sqlstate)), detail_(std::move(detail)) {}
  unsigned Number() const { return number_; }
  const std::string& SqlState() const { return sqlstate_; }
  // The server's message alone, without the database's name.
  const std::string& Detail() const { return detail_; }

 private:
  unsigned number_;
  std::string sqlstate_;
  std::string detail_;
};

// The resource a failure of the connector's own says the process ran out
// of, read on `db` where it failed (before anything else can change errno
// or close the connection), `system_errno` as the failing call left it;
// none for a lost connection, the server's errors and the connector's
// others.
std::optional<Resource> ResourceOfConnector(const MYSQL* db, unsigned number, std::string_view message,
                                            int system_errno);

// The server's error numbers the program tells apart.
inline constexpr unsigned kUnknownDatabase = 1049;  // ER_BAD_DB_ERROR
inline constexpr unsigned kLockWaitTimeout = 1205;  // ER_LOCK_WAIT_TIMEOUT

class Connection {
 public:
  // Connects as the URI says (the [client] group of the option files read
  // first, through the connector's default group), to the database of the
  // URI or, where it names none, of `database`, and fixes the session's
  // settings: strict sql_mode without zero dates, time zone +00:00,
  // utf8mb4 with the NO PAD binary collation.
  Connection(const std::string& uri, const std::optional<std::string>& database);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The database as messages name it: the URI, which holds no password.
  const std::string& Name() const { return name_; }
  // The database the session works in.
  const std::string& Database() const { return database_; }

  // A prepared statement with its parameters bound ('?' in the text); its
  // rows given to `each`, valid for the call, until `each` returns false.
  // The rows affected.
  std::uint64_t Query(std::string_view sql, std::span<const FieldValue> params = {},
                      const std::function<bool(Row)>& each = {});
  // A prepared statement of one row's parameters run for `rows` rows at
  // once, by the connector's array binding (one round trip, the server
  // running the statement for each row): `values` holds the rows one after
  // the other, each column of one kind in every row but NULL.
  void QueryRows(std::string_view sql, std::span<const FieldValue> values, std::size_t rows);
  // Statements of the program's own text (no parameters, never input),
  // separated by ';' at the ends of lines, one at a time.
  void Execute(std::string_view script);

  // True once the server is gone.
  bool Lost();

  // Throws the failure the connector or the server reported: `system_errno`
  // is errno as the failing call left it, read before anything can change
  // it (a read buffer the connector could not grow is told from a lost
  // connection by realloc's ENOMEM, with the connection's own mark).
  [[noreturn]] void Fail(unsigned number, const char* sqlstate, const char* message,
                         int system_errno = errno) const;

 private:
  friend class Cursor;
  // The database selected and the session's settings fixed.
  void Open(const std::string& database);
  // A new statement of `sql`, prepared on the server (its failure thrown).
  MYSQL_STMT* Prepare(std::string_view sql) const;

  // The statements prepared so far, each prepared once and run again with
  // new parameters: a loan's lookups (a balance, a concept) and the batches
  // of a read or a write are one round trip each, not three. `busy` while
  // its rows are being given: a statement run again from within is
  // prepared anew.
  struct Prepared {
    MYSQL_STMT* stmt = nullptr;
    bool busy = false;
  };
  static constexpr std::size_t kMostPrepared = 64;

  std::string name_;
  std::string database_;
  MYSQL* db_ = nullptr;
  std::map<std::string, Prepared, std::less<>> prepared_;
};

// A statement's rows through a server-side cursor: the server keeps the
// result (its rows as the statement's execution saw them, in the
// transaction's snapshot) and gives it `prefetch` rows at a time, so that
// the program's memory does not grow with the result, and the connection
// runs other statements, and other cursors, between two fetches.
class Cursor {
 public:
  Cursor(Connection& db, std::string_view sql, std::span<const FieldValue> params, unsigned long prefetch);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  // The next row, its values valid until the next call; none after the
  // last.
  std::optional<Row> Next();

 private:
  struct Result;
  Connection& db_;
  std::unique_ptr<Result> result_;
};

}  // namespace duxam::batch::my
