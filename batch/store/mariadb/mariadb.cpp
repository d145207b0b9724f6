/*
 * Turns a connection URI into an open MariaDB session and runs SQL over it. ReadUri decides on the
 * text first; the Connection then connects, selects the database and sets the session. Query keeps
 * prepared statements for reuse and stores a result whole in the client before giving its rows, a
 * Cursor fetches from the server in batches, and QueryRows sends many rows in one execution.
 * Values pass through buffers whose addresses the connector holds, so these have to stay in place
 * while it uses them. Connector errors go through Fail, which throws, so code after such a call
 * counts on success.
 */
#include "batch/store/mariadb/mariadb.hpp"

#include <errmsg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "batch/resource.hpp"

namespace duxam::batch::my {
namespace {

// The system's errno a message of the connector ends with, "... (24)"; 0
// where it ends with none.
int ErrnoOfMessage(std::string_view message) {
  // The number has to fill the parentheses: for "Can't create UNIX socket (24)" the parse starts
  // at the 2 and has to stop at the closing parenthesis, which gives 24. Text such as "(24x)"
  // stops early and gives 0.
  if (!message.ends_with(')')) return 0;
  const std::size_t open = message.rfind('(');
  if (open == std::string_view::npos) return 0;
  int error = 0;
  const char* end = message.data() + message.size() - 1;
  if (std::from_chars(message.data() + open + 1, end, error).ptr != end) return 0;
  return error;
}

// Decodes one part of a URI, after the parts were split, so an encoded separator becomes plain
// data: "a%2Fb" gives "a/b". A '%' without two hexadecimal digits after it gives nullopt. A '+'
// stays a '+'.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    unsigned value = 0;
    // The length is tested first, so that the parse stays within the text: in "%4", i + 2 is 2 and
    // the size is 2, which is refused. The end pointer then proves that both characters were
    // digits, since "%4g" would stop after one.
    if (i + 2 >= text.size() ||
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr != text.data() + i + 3)
      return std::nullopt;
    decoded += static_cast<char>(value);
    i += 2;
  }
  return decoded;
}

// One text for both places a password can stand in: after a colon in the user part, and as an
// option of the query.
constexpr std::string_view kPasswordRefusal =
    "the connection URI holds a password, which the process list shows to every user: give it in the "
    "[client] group of ~/.my.cnf (or another option file the client reads) instead";

}  // namespace

// The connector's allocations' failures are CR_OUT_OF_MEMORY, but a read
// buffer it cannot grow for a long row is CR_SERVER_LOST, the code of a
// lost connection: it then marks the connection's NET as stopped by itself
// (error 1, where a socket that failed or closed marks 2, and a packet over
// max_allowed_packet has a code of its own), and realloc's ENOMEM is the
// errno it leaves. Both are asked for: either alone could be another
// failure's (an errno left from before, a mark of a later connector). A socket it cannot create carries the
// system's errno in its message: "Can't create UNIX socket (24)".
std::optional<Resource> ResourceOfConnector(const MYSQL* db, unsigned number, std::string_view message,
                                            int system_errno) {
  switch (number) {
    case CR_OUT_OF_MEMORY: return Resource::kMemory;
    // Here the code alone tells of memory; the cases below need more than the code.
    case CR_SERVER_LOST:
      if (db != nullptr && db->net.error == 1 && system_errno == ENOMEM) return Resource::kMemory;
      return std::nullopt;
    case CR_SOCKET_CREATE_ERROR:
    // These two codes do not say why the socket failed, so the number in the message decides
    // whether a resource ran out.
    case CR_IPSOCK_ERROR: return ResourceOfErrno(ErrnoOfMessage(message));
    default: return std::nullopt;
  }
}

// The schemes are matched in lower case only. ReadUri relies on the "://" found here and does not
// test for it again.
bool IsMariadbUri(std::string_view database) {
  return database.starts_with("mariadb://") || database.starts_with("mysql://");
}

UriDecision ReadUri(std::string_view text) {
  const auto refused = [](std::string why) { return UriDecision{std::nullopt, std::move(why)}; };
  std::string_view rest = text.substr(text.find("://") + 3);
  std::string_view query;
  // The query goes first because a socket's path has slashes of its own: in "?socket=/run/db.sock"
  // they must not be taken for the start of the database name.
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  Uri uri;
  // The last '@' ends the user, so an earlier one stays part of the name.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // Looked for before decoding: a bare colon sets off a password, while "%3A" is a colon within
    // the user's name and passes.
    if (user.find(':') != std::string_view::npos) return refused(std::string(kPasswordRefusal));
    const auto decoded = PercentDecoded(user);
    if (!decoded) return refused("the connection URI's user is not percent-encoded as a URI's part is");
    // An empty user, as in "@host", counts as none, and the connector is then given a null user.
    if (!decoded->empty()) uri.user = *decoded;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 address has colons of its own, so its brackets show where the port begins: in
  // "[::1]:3307" the closing bracket is at 4, the host is the 3 characters from 1, and the rest is
  // ":3307". Without brackets the last colon parts host and port.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refused("the connection URI's host has no closing ']'");
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return refused("the connection URI's host is not HOST[:PORT]");
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!host.empty()) {
    const auto decoded = PercentDecoded(host);
    if (!decoded) return refused("the connection URI's host is not percent-encoded as a URI's part is");
    uri.host = *decoded;
  }
  // A colon with nothing after it counts as no port given, and uri.port keeps its initial value.
  if (!port.empty()) {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), uri.port);
    // The end pointer catches a number with something after it: "33a6" parses as 33 but stops at
    // the 'a'. The range is tested apart from that, so 0 and 70000 are refused too.
    if (error != std::errc() || end != port.data() + port.size() || uri.port == 0 || uri.port > 65535)
      return refused("the connection URI's port is not a number from 1 to 65535");
  }
  // Tested before decoding, so a database whose name has a slash can still be given, with "%2F".
  if (path.find('/') != std::string_view::npos) return refused("the connection URI's path names more than a database");
  if (!path.empty()) {
    const auto decoded = PercentDecoded(path);
    if (!decoded) return refused("the connection URI's database is not percent-encoded as a URI's part is");
    uri.database = *decoded;
  }
  // Takes one pair at a time. Empty pairs, as in "a=1&&b=2" or after a last '&', are skipped, and
  // of an option given twice the last one counts.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const auto key = PercentDecoded(pair.substr(0, equals));
    // An option without '=' gets an empty value, so a bare "socket" fails the test for a value
    // below and is refused as an option the program does not take.
    const auto value = PercentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    // Comes before the test of the encoding, so that a password with a stray '%' in it is still
    // answered with the advice on where to put it.
    if (key && (*key == "password" || *key == "passwd" || *key == "pwd"))
      return refused(std::string(kPasswordRefusal));
    if (!key || !value) return refused("the connection URI's options are not percent-encoded as a URI's part is");
    if (*key == "socket" && !value->empty()) {
      uri.socket = *value;
    } else if (*key == "tls" && (*value == "verified" || *value == "unverified" || *value == "off")) {
      uri.tls = *value == "verified" ? Tls::kVerified : *value == "unverified" ? Tls::kUnverified : Tls::kOff;
    } else {
      return refused("the connection URI's option " + *key +
                     " is none the program takes: socket=PATH, or tls=verified, unverified or off");
    }
  }
  // Waits for the end of the query, since the socket is known only once the options are read.
  if (uri.socket && uri.Tcp()) return refused("the connection URI names both a TCP host and ?socket=");
  return {uri, std::nullopt};
}

// The URI's text becomes name_, which heads the messages of later errors. A refusal is thrown
// without it, so a password written in the URI is not repeated in the message. When the
// constructor throws, the handle has been closed.
Connection::Connection(const std::string& text, const std::optional<std::string>& database) : name_(text) {
  const UriDecision decision = ReadUri(text);
  if (decision.refusal) throw DatabaseError(*decision.refusal);
  const Uri& uri = *decision.uri;
  db_ = mysql_init(nullptr);
  if (db_ == nullptr) throw ResourceError(Resource::kMemory, name_ + ": cannot connect");
  // The [client] group of the option files (~/.my.cnf among them) holds
  // what the URI leaves out, a password first.
  mysql_optionsv(db_, MYSQL_READ_DEFAULT_GROUP, "client");
  mysql_optionsv(db_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (uri.Tcp()) {
    // The protocol is named because the client library takes the host "localhost" to mean the Unix
    // socket; a URI that names a TCP host is to go by TCP.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(db_, MYSQL_OPT_PROTOCOL, &protocol);
    my_bool yes = 1;
    // Both kVerified and kUnverified insist on TLS; only kVerified also asks for the server's
    // certificate to be checked.
    if (uri.tls != Tls::kOff) mysql_optionsv(db_, MYSQL_OPT_SSL_ENFORCE, &yes);
    if (uri.tls == Tls::kVerified) mysql_optionsv(db_, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
  } else {
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(db_, MYSQL_OPT_PROTOCOL, &protocol);
  }
  const char* host = uri.Tcp() ? uri.host->c_str() : "localhost";
  // The password is null so that the option file's counts. The database is null because Open
  // selects it, with a message of its own for one that does not exist. The flags are 0, so the
  // server takes one statement at a time, which is why Execute splits its scripts.
  if (mysql_real_connect(db_, host, uri.user ? uri.user->c_str() : nullptr, nullptr, nullptr, uri.port,
                         uri.socket ? uri.socket->c_str() : nullptr, 0) == nullptr) {
    // errno is taken before any other call can change it. The code, the message and the mark in
    // the handle are read before mysql_close, which frees the handle.
    const int system_errno = errno;
    const unsigned number = mysql_errno(db_);
    const std::optional<Resource> resource = ResourceOfConnector(db_, number, mysql_error(db_), system_errno);
    const std::string said = mysql_error(db_);
    mysql_close(db_);
    db_ = nullptr;
    if (resource) throw ResourceError(*resource, name_ + ": cannot connect");
    throw DatabaseError(name_ + ": cannot connect: " + said);
  }
  // A constructor that throws runs no destructor: the connection is closed
  // here.
  try {
    // The database named in the URI wins over the one the caller passes.
    Open(uri.database ? *uri.database : database.value_or(""));
  } catch (...) {
    mysql_close(db_);
    db_ = nullptr;
    throw;
  }
}

void Connection::Open(const std::string& database) {
  database_ = database;
  // The database is selected before the session is set up, so a missing one is reported before any
  // setting is sent.
  if (mysql_select_db(db_, database_.c_str()) != 0) {
    if (mysql_errno(db_) == kUnknownDatabase)
      throw DatabaseError(name_ + ": no such database " + database_ + " on the server");
    Fail(mysql_errno(db_), mysql_sqlstate(db_), mysql_error(db_));
  }
  // The rest of the program can count on these settings whatever the server's defaults: a value
  // that does not fit is an error and is not cut, texts that differ in trailing spaces differ, a 0
  // is stored as 0 in an AUTO_INCREMENT column, || joins texts, TIMESTAMPs are read in UTC, and a
  // transaction's plain reads see one snapshot. They belong to the session, so each new connection
  // has to set them.
  Execute(
      "SET NAMES utf8mb4 COLLATE utf8mb4_nopad_bin;\n"
      "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
      "NO_ENGINE_SUBSTITUTION,NO_AUTO_VALUE_ON_ZERO,PIPES_AS_CONCAT', time_zone = '+00:00';\n"
      "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ;\n");
}

Connection::~Connection() {
  // The statements are closed while the connection they were prepared on is still open.
  for (auto& [sql, prepared] : prepared_) mysql_stmt_close(prepared.stmt);
  if (db_ != nullptr) mysql_close(db_);
}

// Judges by the code the connection's last call left and sends nothing to the server, so it has to
// be asked before another call on the connection replaces that code.
bool Connection::Lost() {
  const unsigned number = mysql_errno(db_);
  return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST || number == CR_CONNECTION_ERROR;
}

// Throws on every path. The order matters: CR_SERVER_LOST can also stand for a lack of memory, so
// the resource is asked for before the connection is called lost. What is left becomes a
// ServerError, which carries the code and the SQLSTATE for callers that tell errors apart.
void Connection::Fail(unsigned number, const char* sqlstate, const char* message, int system_errno) const {
  if (const auto resource = ResourceOfConnector(db_, number, message, system_errno))
    throw ResourceError(*resource, name_);
  if (number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST)
    throw DatabaseError(name_ + ": the connection to the server was lost: " + message);
  throw ServerError(name_ + ": " + message, number, sqlstate, message);
}

// Cuts the script at each semicolon that ends a line and sends the pieces one by one. The cut
// knows nothing of SQL: a semicolon within a line does not part statements, but one at a line's
// end does, even inside a quoted text or a comment. If a piece fails, those before it have already
// run.
void Connection::Execute(std::string_view script) {
  while (!script.empty()) {
    std::size_t end = script.find(";\n");
    const std::string_view statement = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 2);
    // A piece of comments and blanks alone is no statement.
    bool code = false;
    // Steps over blanks and whole "--" lines until something else turns up. In "-- a\nSET x", the
    // comment ends at 4, the line break is passed, and the S at 5 makes the piece a statement. A
    // piece with nothing to run is skipped, since the server answers an empty query with an error.
    for (std::size_t at = 0; at < statement.size() && !code;) {
      if (statement.substr(at).starts_with("--")) {
        at = statement.find('\n', at);
        if (at == std::string_view::npos) break;
      } else if (statement[at] == ' ' || statement[at] == '\n' || statement[at] == '\t') {
        ++at;
      } else {
        code = true;
      }
    }
    if (!code) continue;
    if (mysql_real_query(db_, statement.data(), statement.size()) != 0)
      Fail(mysql_errno(db_), mysql_sqlstate(db_), mysql_error(db_));
    // Rows a statement gives are taken and dropped: left unread, they would make the next command
    // fail as out of sync.
    if (MYSQL_RES* result = mysql_store_result(db_)) mysql_free_result(result);
  }
}

namespace {

// A unique_ptr does not call its deleter for a null pointer, so neither this one nor the next has
// to test for null.
struct StatementCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// Asked both when a column is bound and when its value is read, as IsTime is: the two answers have
// to agree, since they choose which member of Column is filled and which is read.
bool IsWhole(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: return true;
    default: return false;
  }
}

// A TIME column is not among these, so it is fetched as text.
bool IsTime(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP ||
         type == MYSQL_TYPE_NEWDATE;
}

// A column's value as its bound buffer holds it.
struct Column {
  enum_field_types type;
  // Tells a blob from a text; it counts only for columns fetched as bytes.
  bool binary;
  std::int64_t whole = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::string bytes;
  // The value's full length, which can be more than the buffer received; that is how Values
  // notices a text cut short.
  unsigned long length = 0;
  my_bool null = 0;
  my_bool error = 0;
  std::string text;  // a date's or a DECIMAL's text
};

// A statement's parameters bound as they are: whole numbers as BIGINT,
// amounts as DOUBLE, texts as their bytes.
struct Bound {
  // The arrays get their full size before the loop because the binds keep addresses into them;
  // growing one later would leave those addresses dangling. Texts are not copied, so both this
  // object and the caller's parameters have to last until the statement has run.
  explicit Bound(std::span<const FieldValue> params)
      : binds(params.size()), wholes(params.size()), reals(params.size()), lengths(params.size()) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      const FieldValue& p = params[i];
      switch (p.kind) {
        case FieldKind::kNull: b.buffer_type = MYSQL_TYPE_NULL; break;
        case FieldKind::kInteger:
          wholes[i] = p.integer;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &wholes[i];
          break;
        case FieldKind::kReal:
          reals[i] = p.real;
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &reals[i];
          break;
        case FieldKind::kText:
        case FieldKind::kBlob:
          lengths[i] = static_cast<unsigned long>(p.bytes.size());
          b.buffer_type = p.kind == FieldKind::kText ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
          // The connector's struct has one pointer type for parameters and results; a parameter's
          // bytes are only read.
          b.buffer = const_cast<char*>(p.bytes.data());
          b.buffer_length = lengths[i];
          b.length = &lengths[i];
          break;
      }
    }
  }
  std::vector<MYSQL_BIND> binds;
  std::vector<std::int64_t> wholes;
  std::vector<double> reals;
  std::vector<unsigned long> lengths;
};

// The columns of a result bound to buffers of their own, and a fetched
// row's values read from them.
class ResultRow {
 public:
  // `stored`: the result is in the client (its texts' longest lengths
  // known); else each text's buffer grows to the longest yet fetched.
  ResultRow(MYSQL_STMT* s, MYSQL_RES* meta, bool stored) : s_(s) {
    const unsigned count = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    // Sized once, before any address is taken: the binds point into the elements of columns_, so
    // neither vector may be resized after this, nor the object copied.
    columns_.resize(count);
    out_.resize(count);
    row_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      Column& c = columns_[i];
      c.type = fields[i].type;
      c.binary = fields[i].charsetnr == 63;
      MYSQL_BIND& b = out_[i];
      std::memset(&b, 0, sizeof b);
      b.is_null = &c.null;
      b.error = &c.error;
      b.length = &c.length;
      if (IsWhole(c.type)) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &c.whole;
        // Tells the connector the column's sign, so that it converts narrower types to 64 bits
        // correctly: an unsigned TINYINT of 200 arrives as 200.
        b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
      } else if (c.type == MYSQL_TYPE_DOUBLE || c.type == MYSQL_TYPE_FLOAT) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &c.real;
      } else if (IsTime(c.type)) {
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &c.time;
      } else {
        // A text no longer than its column's longest (or a few KiB, where
        // that is a TEXT's gigabytes) fits; a longer one is fetched again.
        constexpr unsigned long kMostUnstored = 4096;
        // The extra byte keeps a buffer from being empty where the longest text has length 0.
        // Stored with a longest text of 10 bytes, the buffer has 11; unstored, a column declared
        // with 80 bytes gets 81, and a LONGTEXT gets 4097.
        c.bytes.resize((stored ? fields[i].max_length : std::min(fields[i].length, kMostUnstored)) + 1);
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = c.bytes.data();
        b.buffer_length = static_cast<unsigned long>(c.bytes.size());
      }
    }
    // A failure is kept rather than thrown, because the owner of the statement has the means to
    // report it; the owner has to ask Bound before fetching.
    bound_ = mysql_stmt_bind_result(s, out_.data()) == 0;
  }
  bool Bound() const { return bound_; }

  // The row just fetched (its texts valid until the next fetch); one that
  // MYSQL_DATA_TRUNCATED left short is fetched again whole.
  Row Values() {
    for (unsigned i = 0; i < columns_.size(); ++i) {
      Column& c = columns_[i];
      // Asked first, since for a NULL the buffer can still hold an earlier row's value.
      if (c.null) {
        row_[i] = FieldValue::Null();
      } else if (IsWhole(c.type)) {
        row_[i] = FieldValue::Integer(c.whole);
      } else if (c.type == MYSQL_TYPE_DOUBLE || c.type == MYSQL_TYPE_FLOAT) {
        row_[i] = FieldValue::Real(c.real);
      } else if (IsTime(c.type)) {
        // A zero date stored before the session refused them reads as
        // 0000-00-00, which no check of a date passes.
        std::array<char, 32> text{};
        // A DATE gives 10 characters, "2024-03-05"; the other types give 19, "2024-03-05
        // 00:00:00", with fractions of a second dropped.
        if (c.type == MYSQL_TYPE_DATE || c.type == MYSQL_TYPE_NEWDATE)
          std::snprintf(text.data(), text.size(), "%04u-%02u-%02u", c.time.year, c.time.month, c.time.day);
        else
          std::snprintf(text.data(), text.size(), "%04u-%02u-%02u %02u:%02u:%02u", c.time.year, c.time.month,
                        c.time.day, c.time.hour, c.time.minute, c.time.second);
        // Kept in the column because the local array is gone before the caller reads the row.
        c.text = text.data();
        row_[i] = FieldValue::Text(c.text);
      } else {
        if (c.length > c.bytes.size()) Refetch(i);
        if (c.type == MYSQL_TYPE_NEWDECIMAL || c.type == MYSQL_TYPE_DECIMAL) {
          // A sum or an expression the server types DECIMAL: whole where it
          // has no fraction.
          const std::string_view text(c.bytes.data(), c.length);
          std::int64_t whole = 0;
          // "42" is read to its end and becomes the integer 42. "42.00" stops at the point and
          // becomes the real 42, so a column with decimals gives reals even for round amounts.
          // Digits beyond 64 bits fail the parse and become a real too, with a double's precision.
          if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
              error == std::errc() && end == text.data() + text.size()) {
            row_[i] = FieldValue::Integer(whole);
          } else {
            double real = 0;
            std::from_chars(text.data(), text.data() + text.size(), real);
            row_[i] = FieldValue::Real(real);
          }
        } else {
          const std::string_view bytes(c.bytes.data(), c.length);
          row_[i] = c.binary ? FieldValue::Blob(bytes) : FieldValue::Text(bytes);
        }
      }
    }
    return row_;
  }

 private:
  // A text longer than its buffer: the buffer grown and the column fetched
  // again (the buffers of the columns before it are left as they are).
  void Refetch(unsigned i) {
    Column& c = columns_[i];
    // Growing can move the bytes, so the bind gets the new address and size. A text of 5000 bytes
    // in a buffer of 4097 makes it 5001, and it stays that large for the rows after.
    c.bytes.resize(c.length + 1);
    out_[i].buffer = c.bytes.data();
    out_[i].buffer_length = static_cast<unsigned long>(c.bytes.size());
    mysql_stmt_fetch_column(s_, &out_[i], i, 0);
    // Bound again because the next fetch would otherwise write to the old buffer's address, which
    // the resize may have freed.
    mysql_stmt_bind_result(s_, out_.data());
  }

  // Borrowed: whoever made this row closes the statement, and has to do so after the last use of
  // the row.
  MYSQL_STMT* s_;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> out_;
  std::vector<FieldValue> row_;
  bool bound_ = false;
};

}  // namespace

// The result is stored in the client before the first row is given, so `each` may run other
// statements on this connection; the price is memory for the whole result. `each` returns false to
// stop early, and may be empty for a statement whose rows do not matter.
std::uint64_t Connection::Query(std::string_view sql, std::span<const FieldValue> params,
                                const std::function<bool(Row)>& each) {
  // The statement prepared before, or prepared now and kept; one run from
  // within its own rows is prepared for the once.
  std::unique_ptr<MYSQL_STMT, StatementCloser> once;
  Prepared* kept = nullptr;
  // Three cases: a kept statement that is idle is used again, an unknown one is prepared and kept,
  // and a kept one that is busy leaves `kept` null, which leads to the single-use statement below.
  if (auto found = prepared_.find(sql); found != prepared_.end() && !found->second.busy) {
    kept = &found->second;
  } else if (found == prepared_.end()) {
    // A full store is cleared of its idle statements in one go. A busy one has to stay, since a
    // Query further up the stack is still reading its rows and holds a pointer to its entry.
    if (prepared_.size() == kMostPrepared) {
      for (auto it = prepared_.begin(); it != prepared_.end();) {
        if (it->second.busy) {
          ++it;
        } else {
          mysql_stmt_close(it->second.stmt);
          it = prepared_.erase(it);
        }
      }
    }
    // Prepared before the entry is made, so a statement that fails leaves nothing behind in
    // prepared_.
    MYSQL_STMT* fresh = Prepare(sql);
    kept = &prepared_.emplace(std::string(sql), Prepared{fresh, false}).first->second;
  }
  // Running the busy statement again would throw away the rows the outer Query is still giving, so
  // this call gets a statement of its own, closed by `once` on return.
  if (kept == nullptr) {
    once.reset(mysql_stmt_init(db_));
    if (!once) throw ResourceError(Resource::kMemory, name_);
    if (mysql_stmt_prepare(once.get(), sql.data(), sql.size()) != 0)
      Fail(mysql_stmt_errno(once.get()), mysql_stmt_sqlstate(once.get()), mysql_stmt_error(once.get()));
  }
  MYSQL_STMT* s = kept != nullptr ? kept->stmt : once.get();
  const auto fail = [&] { Fail(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)); };
  // Its rows are given, and the statement freed for the next run, whatever
  // happens meanwhile.
  struct Release {
    // Declared after `once`, so it is destroyed before it: the result is freed first, and only
    // then is a single-use statement closed.
    MYSQL_STMT* s;
    Prepared* kept;
    ~Release() {
      mysql_stmt_free_result(s);
      if (kept != nullptr) kept->busy = false;
    }
  } release{s, kept};
  if (kept != nullptr) kept->busy = true;
  Bound bound(params);
  // The connector reads as many binds as the statement has parameters, so a shorter array would be
  // read past its end.
  if (mysql_stmt_param_count(s) != params.size())
    throw std::logic_error("a MariaDB statement with another count of parameters than it is given");
  if (!params.empty() && mysql_stmt_bind_param(s, bound.binds.data()) != 0) fail();
  if (mysql_stmt_execute(s) != 0) fail();
  const std::unique_ptr<MYSQL_RES, ResultFreer> meta(mysql_stmt_result_metadata(s));
  // Without result columns, as for an INSERT or UPDATE, there is nothing to fetch and the count of
  // changed rows is the answer.
  if (!meta) return mysql_stmt_affected_rows(s);
  my_bool update_max = 1;
  // Has to be asked for before the result is stored: the connector then works out each column's
  // longest value, from which ResultRow sizes its buffers.
  mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
  if (mysql_stmt_store_result(s) != 0) fail();
  ResultRow result(s, meta.get(), true);
  if (!result.Bound()) fail();
  for (;;) {
    const int fetched = mysql_stmt_fetch(s);
    if (fetched == MYSQL_NO_DATA) break;
    // Only 1 is an error. MYSQL_DATA_TRUNCATED goes on to Values, which fetches the cut column
    // again.
    if (fetched == 1) fail();
    if (each && !each(result.Values())) break;
  }
  return mysql_stmt_affected_rows(s);
}

struct Cursor::Result {
  // The order of the members matters: they are destroyed last to first, so the row and the
  // metadata go before the statement is closed.
  std::unique_ptr<MYSQL_STMT, StatementCloser> stmt;
  std::unique_ptr<MYSQL_RES, ResultFreer> meta;
  std::optional<ResultRow> row;
};

// Leaves the rows with the server and brings `prefetch` of them at a time, so memory does not grow
// with the result. The statement is the cursor's own, not one from prepared_, and a constructor
// that throws still closes it through result_. The connection has to outlive the cursor.
Cursor::Cursor(Connection& db, std::string_view sql, std::span<const FieldValue> params, unsigned long prefetch)
    : db_(db), result_(std::make_unique<Result>()) {
  result_->stmt.reset(mysql_stmt_init(db.db_));
  MYSQL_STMT* s = result_->stmt.get();
  if (s == nullptr) throw ResourceError(Resource::kMemory, db.name_);
  const auto fail = [&] { db.Fail(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)); };
  if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) fail();
  // Both attributes have to be set before the statement is executed, as that is when the server
  // opens the cursor.
  unsigned long type = CURSOR_TYPE_READ_ONLY;
  if (mysql_stmt_attr_set(s, STMT_ATTR_CURSOR_TYPE, &type) != 0 ||
      mysql_stmt_attr_set(s, STMT_ATTR_PREFETCH_ROWS, &prefetch) != 0)
    fail();
  Bound bound(params);
  if (mysql_stmt_param_count(s) != params.size())
    throw std::logic_error("a MariaDB statement with another count of parameters than it is given");
  if (!params.empty() && mysql_stmt_bind_param(s, bound.binds.data()) != 0) fail();
  if (mysql_stmt_execute(s) != 0) fail();
  result_->meta.reset(mysql_stmt_result_metadata(s));
  if (!result_->meta) throw std::logic_error("a MariaDB cursor over a statement that gives no rows");
  // Not stored, so the longest lengths are unknown: buffers start from the declared length, and a
  // longer text is fetched again.
  result_->row.emplace(s, result_->meta.get(), false);
  if (!result_->row->Bound()) fail();
}

Cursor::~Cursor() = default;

// Gives nullopt after the last row. As in Query, a row with a cut text is no failure here, because
// Values completes it.
std::optional<Row> Cursor::Next() {
  MYSQL_STMT* s = result_->stmt.get();
  const int fetched = mysql_stmt_fetch(s);
  if (fetched == MYSQL_NO_DATA) return std::nullopt;
  if (fetched == 1) db_.Fail(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s));
  return result_->row->Values();
}

// The caller owns the statement returned and has to close it or keep it in prepared_.
MYSQL_STMT* Connection::Prepare(std::string_view sql) const {
  MYSQL_STMT* fresh = mysql_stmt_init(db_);
  if (fresh == nullptr) throw ResourceError(Resource::kMemory, name_);
  if (mysql_stmt_prepare(fresh, sql.data(), sql.size()) != 0) {
    // errno is saved before the calls below can change it, and the texts are copied because
    // closing the statement frees the ones the connector holds.
    const int system_errno = errno;
    const unsigned number = mysql_stmt_errno(fresh);
    const std::string state = mysql_stmt_sqlstate(fresh), message = mysql_stmt_error(fresh);
    mysql_stmt_close(fresh);
    Fail(number, state.c_str(), message.c_str(), system_errno);
  }
  return fresh;
}

// Runs one statement for many rows by binding arrays. The values come row after row: with 3
// columns, column 1 of row 2 is at 2 * 3 + 1 = 7. No rows means no call at all, since an array
// size of 0 would mean a plain execution for a single row.
void Connection::QueryRows(std::string_view sql, std::span<const FieldValue> values, std::size_t rows) {
  if (rows == 0) return;
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    MYSQL_STMT* fresh = Prepare(sql);
    found = prepared_.emplace(std::string(sql), Prepared{fresh, false}).first;
  }
  MYSQL_STMT* s = found->second.stmt;
  const auto fail = [&] { Fail(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)); };
  const std::size_t columns = mysql_stmt_param_count(s);
  if (columns * rows != values.size())
    throw std::logic_error("a MariaDB statement given another count of values than its rows take");
  // Column by column: an array of each column's values, of their lengths
  // and of their NULL marks.
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<std::vector<std::int64_t>> wholes(columns);
  std::vector<std::vector<double>> reals(columns);
  std::vector<std::vector<const char*>> texts(columns);
  std::vector<std::vector<unsigned long>> lengths(columns);
  std::vector<std::vector<char>> indicators(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    MYSQL_BIND& b = binds[c];
    std::memset(&b, 0, sizeof b);
    FieldKind kind = FieldKind::kNull;
    // A column is bound with one type for all rows, that of its first value that is not NULL:
    // NULL, 12, NULL makes it whole numbers. A column of NULLs alone keeps kNull.
    for (std::size_t r = 0; r < rows && kind == FieldKind::kNull; ++r) kind = values[r * columns + c].kind;
    indicators[c].assign(rows, static_cast<char>(STMT_INDICATOR_NONE));
    switch (kind) {
      case FieldKind::kNull:
        b.buffer_type = MYSQL_TYPE_NULL;
        indicators[c].assign(rows, static_cast<char>(STMT_INDICATOR_NULL));
        break;
      case FieldKind::kInteger:
        wholes[c].resize(rows);
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = wholes[c].data();
        break;
      case FieldKind::kReal:
        reals[c].resize(rows);
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = reals[c].data();
        break;
      case FieldKind::kText:
      case FieldKind::kBlob:
        texts[c].resize(rows);
        lengths[c].resize(rows);
        b.buffer_type = kind == FieldKind::kText ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        // For texts the connector takes an array of pointers, one for each row, with the lengths
        // beside it. The bytes stay the caller's and have to last until the statement has run.
        b.buffer = texts[c].data();
        b.length = lengths[c].data();
        break;
    }
    b.u.indicator = indicators[c].data();
    for (std::size_t r = 0; r < rows; ++r) {
      const FieldValue& v = values[r * columns + c];
      if (v.kind == FieldKind::kNull) {
        // The mark makes the connector ignore the row's slot in the value array, so nothing has to
        // be written there.
        indicators[c][r] = static_cast<char>(STMT_INDICATOR_NULL);
        continue;
      }
      // A blob may stand in a column bound as text, since both are passed as pointer and length.
      // The reverse is refused: a column whose first value is a blob takes no text.
      if (v.kind != kind && !(kind == FieldKind::kText && v.kind == FieldKind::kBlob))
        throw std::logic_error("a MariaDB column of rows bound together holds values of two kinds");
      switch (kind) {
        case FieldKind::kNull: break;
        case FieldKind::kInteger: wholes[c][r] = v.integer; break;
        case FieldKind::kReal: reals[c][r] = v.real; break;
        case FieldKind::kText:
        case FieldKind::kBlob:
          texts[c][r] = v.bytes.data();
          lengths[c][r] = static_cast<unsigned long>(v.bytes.size());
          break;
      }
    }
  }
  // Says how many entries each bound array has; the connector reads that many from every column.
  unsigned int size = static_cast<unsigned int>(rows);
  if (mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &size) != 0) fail();
  // The statement is left for a single row again, whatever happens.
  struct Single {
    MYSQL_STMT* s;
    ~Single() {
      // 0 turns array binding off. Query may take the same statement from prepared_ and bind
      // single values, which a size left over from here would have read as arrays.
      unsigned int one = 0;
      mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &one);
    }
  } single{s};
  if (mysql_stmt_bind_param(s, binds.data()) != 0) fail();
  if (mysql_stmt_execute(s) != 0) fail();
}

}  // namespace duxam::batch::my
