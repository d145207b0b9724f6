// Thin owners of a PostgreSQL connection (libpq), its results and COPY.
//
// Every statement is a fixed text of the program with its values sent as
// parameters: no SQL is ever built from input (a name that must go into a
// statement is quoted by the server, quote_ident). Failures throw
// DatabaseError with the server's own words after the database's name;
// libpq's own for want of memory or of file descriptors throw
// ResourceError (batch/resource.hpp).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/store/database_error.hpp"
#include "batch/store/field_value.hpp"

namespace duxam::batch::pg {

// Whether a database argument is a PostgreSQL connection URI
// (postgresql://... or postgres://...); anything else is an SQLite file.
bool IsPostgresUri(std::string_view database);

// Whether a database argument reads as a libpq key=value connection string:
// its first word is KEYWORD= (blanks allowed around the '=', as libpq reads
// it), KEYWORD one of libpq's own connection keywords. The program names a
// server's database by URI only; an SQLite file of such a name is reached by
// a path that does not begin so (./host=a.db).
bool IsConnectionString(std::string_view database);

// The database argument as a message may show it: the value of every
// password it holds, in a URI (user:PASSWORD@, ?password=...) or in a
// key=value string (password=... or password='...'), replaced by ***.
std::string WithoutPassword(std::string_view database);

// What the program makes of a connection URI before it connects.
struct ConnectionDecision {
  // Set when the URI is refused: why, never showing the URI's secrets.
  std::optional<std::string> refusal;
  // The sslmode the program adds; none: the URI's own, libpq's environment
  // or libpq's default holds.
  std::optional<std::string> sslmode;
  // A connect_timeout may hold (the URI's, PGCONNECT_TIMEOUT's, or a
  // service's): libpq's blocking connection applies it to each host.
  bool timed = false;
};

// The environment the decision reads (PGHOST, PGHOSTADDR, PGSSLMODE,
// PGSERVICE); nullptr for a variable not set.
using Environment = std::function<const char*(const char* name)>;

// A URI holding a password is refused (the command line shows in the
// process list): libpq's own ways are PGPASSWORD, ~/.pgpass and PGSERVICE.
// Over TCP the connection must verify the server (sslmode=verify-full),
// unless the URI or PGSSLMODE says otherwise; a Unix socket (a host that
// begins with '/' or '@', or no host at all) is left to libpq, as is a
// connection whose host only a service file names.
ConnectionDecision DecideConnection(const std::string& uri, const Environment& environment);
ConnectionDecision DecideConnection(const std::string& uri);  // the process's environment

// The server refused a statement: its SQLSTATE kept, so that a caller can
// tell a refused value from an unusable database.
class ServerError : public DatabaseError {
 public:
  ServerError(const std::string& message, std::string sqlstate)
      : DatabaseError(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& SqlState() const { return sqlstate_; }
  // The server's message alone, without the database's name.
  const std::string& Detail() const { return detail_; }
  void SetDetail(std::string detail) { detail_ = std::move(detail); }

 private:
  std::string sqlstate_;
  std::string detail_;
};

// A statement's parameter: a text, or NULL.
using Param = std::optional<std::string>;
Param Whole(std::int64_t value);
Param Real(double value);  // the shortest text that reads back as the same double

// A statement's result rows, in text form.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result, PQclear) {}
  int Rows() const { return PQntuples(result_.get()); }
  int Columns() const { return PQnfields(result_.get()); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) == 1; }
  std::string_view Text(int row, int column) const;
  // The value as its column's type holds it: integers and booleans whole,
  // floating and numeric types as REALs (read back exactly), every other
  // type as its text (a DATE as YYYY-MM-DD). Valid while the result lives.
  FieldValue Value(int row, int column) const;
  std::optional<std::string> OptionalText(int row, int column) const;
  const PGresult* Raw() const { return result_.get(); }
  // The rows a statement changed; its command tag ("COMMIT", "ROLLBACK", ...).
  std::int64_t Changed() const;
  std::string_view Tag() const { return PQcmdStatus(result_.get()); }

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

// The rows of one COPY ... FROM STDIN, in COPY's text format.
class CopyRows {
 public:
  void Text(std::string_view text);
  void Null();
  void Whole(std::int64_t value);
  void Real(double value);  // the shortest text that reads back as the same double
  void EndRow();
  std::string& Buffer() { return buffer_; }

 private:
  void Separate();
  std::string buffer_;
  bool row_started_ = false;
};

class Connection {
 public:
  // Connects to the database of the URI (refused as DecideConnection says)
  // and fixes the session's settings: UTF8, ISO dates, exact REALs, and,
  // when `schema` is given, the search_path of that schema alone. A
  // connection not `told` keeps the server's notices to itself: a reader's,
  // whose login says again what the run's connection told.
  Connection(const std::string& uri, const std::optional<std::string>& schema, bool told = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The database as messages name it: the URI, which holds no password.
  const std::string& Name() const { return name_; }

  // A statement with its parameters, $1, $2, ...; its rows.
  Result Query(std::string_view sql, const std::vector<Param>& params = {});
  // Fixed statements of the program (a script of its own text, never input).
  void Execute(const char* sql);
  // COPY ... FROM STDIN: `fill` adds rows to the buffer, which is sent
  // whenever it has grown; `fill` returns false at the end.
  void CopyIn(std::string_view copy_sql, const std::function<bool(CopyRows&)>& fill);
  // COPY (SELECT ...) TO STDOUT, its lines read one at a time by
  // NextCopyLine: each in COPY's text format, without its line break,
  // valid until the next call; false after the last, once the COPY ended
  // well. The connection runs nothing else until then, or until
  // EndCopyOut has read and dropped the rest.
  void BeginCopyOut(std::string_view copy_sql);
  bool NextCopyLine(std::string_view& line);
  void EndCopyOut() noexcept;
  // A text as an SQL literal, quoted: for COPY, which takes no parameters.
  std::string Literal(std::string_view text) const;

  // A fixed statement sent ahead: the server works on it while the program
  // goes on, and Ahead() gives its rows. A statement the connection sends
  // meanwhile first takes in the rows ahead (or their failure, thrown then).
  void SendAhead(const char* sql);
  Result Ahead();

  // True once the server is gone.
  bool Lost() const { return PQstatus(conn_) == CONNECTION_BAD; }

  // Throws DatabaseError for the connection's failure or the result's.
  [[noreturn]] void Fail(const PGresult* result) const;

 private:
  void Send(CopyRows& rows);
  Result Checked(PGresult* raw) const;
  // Takes in the rows of a statement sent ahead, so that the connection
  // can send the next.
  void Settle();
  std::optional<std::string> Complete(PGconn* conn);
  static void Notice(void* connection, const PGresult* notice);

  std::string name_;
  bool told_;
  PGconn* conn_ = nullptr;
  bool sent_ahead_ = false;
  std::optional<Result> ahead_;
  bool copying_out_ = false;
  char* copy_line_ = nullptr;  // the line NextCopyLine gave, libpq's
};

}  // namespace duxam::batch::pg
