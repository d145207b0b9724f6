#include "batch/store/postgres/postgres.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "batch/display_width.hpp"
#include "batch/resource.hpp"

namespace duxam::batch::pg {
namespace {

// libpq's messages run over several lines; a message of ours is one.
std::string OneLine(std::string_view text) {
  std::string line;
  bool space = false;
  for (const char c : text) {
    if (c == '\n' && !line.empty() && std::string_view(".:;?!").find(line.back()) == std::string_view::npos)
      line += '.';
    if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    line += c;
  }
  return line;
}

using Options = std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)>;

std::optional<std::string> OptionOf(const PQconninfoOption* options, std::string_view keyword) {
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (keyword == o->keyword && o->val != nullptr && o->val[0] != '\0') return std::string(o->val);
  return std::nullopt;
}

std::optional<std::string> VariableOf(const Environment& environment, const char* name) {
  const char* value = environment(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// A host list as libpq reads it: comma-separated, each a Unix socket's
// folder ('/...', or '@...' for an abstract socket) or a TCP host; an empty
// entry is the default socket.
bool NamesTcpHost(std::string_view hosts) {
  while (true) {
    const std::size_t comma = hosts.find(',');
    const std::string_view host = hosts.substr(0, comma);
    if (!host.empty() && host[0] != '/' && host[0] != '@') return true;
    if (comma == std::string_view::npos) return false;
    hosts.remove_prefix(comma + 1);
  }
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// libpq's connection keywords as PQconninfoParse of an empty string lists
// them. PQconndefaults lists the same keywords, but reads the environment
// and the service file for their values, and fails on a PGSERVICE it cannot
// find, which is no reason to read an SQLite file's name otherwise.
const std::vector<std::string>& ConnectionKeywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> list;
    char* error = nullptr;
    const Options options(PQconninfoParse("", &error), PQconninfoFree);
    PQfreemem(error);
    if (options)
      for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) list.emplace_back(o->keyword);
    return list;
  }();
  return keywords;
}

// A part [begin, end) of a database argument that a message must not show.
using Span = std::pair<std::size_t, std::size_t>;

// The values of `password` in a key=value string, as libpq reads one: words
// between blanks, KEYWORD = VALUE, the value in single quotes or up to the
// next blank, a backslash taking the next character as it is. A word that is
// no KEYWORD= is passed over (libpq refuses the string; the message may
// still show it).
std::vector<Span> PasswordWords(std::string_view text) {
  std::vector<Span> spans;
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < text.size() && IsBlank(text[at])) ++at;
  };
  const auto take_escaped = [&] { at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1; };
  for (skip_blanks(); at < text.size(); skip_blanks()) {
    const std::size_t keyword_start = at;
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '=') ++at;
    const std::string_view keyword = text.substr(keyword_start, at - keyword_start);
    skip_blanks();
    if (at == text.size() || text[at] != '=') continue;
    ++at;
    skip_blanks();
    const std::size_t value_start = at;
    if (at < text.size() && text[at] == '\'') {
      for (++at; at < text.size() && text[at] != '\'';) take_escaped();
      if (at < text.size()) ++at;
    } else {
      while (at < text.size() && !IsBlank(text[at])) take_escaped();
    }
    if (keyword == "password" && at > value_start) spans.emplace_back(value_start, at);
  }
  return spans;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
      decoded += static_cast<char>(value);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The passwords of a URI, as libpq reads one: the user part ends at the
// first '@' before any '/', its password after its first ':'; a parameter
// (after the '?' that follows the user part) whose keyword, decoded, is
// `password`.
std::vector<Span> PasswordsOfUri(std::string_view uri) {
  std::vector<Span> spans;
  const std::size_t start = uri.find("://") + 3;
  std::size_t after_user = start;
  const std::size_t stop = uri.find_first_of("@/", start);
  if (stop != std::string_view::npos && uri[stop] == '@') {
    const std::size_t colon = uri.find(':', start);
    if (colon < stop && colon + 1 < stop) spans.emplace_back(colon + 1, stop);
    after_user = stop + 1;
  }
  const std::size_t query = uri.find('?', after_user);
  for (std::size_t at = query; at != std::string_view::npos && at < uri.size();) {
    const std::size_t begin = at + 1;
    const std::size_t end = std::min(uri.find('&', begin), uri.size());
    const std::size_t equals = uri.find('=', begin);
    if (equals < end && PercentDecoded(uri.substr(begin, equals - begin)) == "password" && equals + 1 < end)
      spans.emplace_back(equals + 1, end);
    at = end;
  }
  return spans;
}

// libpq's message of a URI it cannot parse may quote a part of the URI
// (an invalid percent-encoded token). One whose user part holds a ':' (up to
// the last '@', wherever libpq would end it) or that has a password
// parameter may hold a password, so its message is not shown.
bool MayHoldPassword(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = uri.substr(scheme + 3);
  const std::size_t at = rest.rfind('@');
  return (at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos) ||
         !PasswordsOfUri(uri).empty();
}

}  // namespace

bool IsPostgresUri(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

bool IsConnectionString(std::string_view database) {
  std::size_t at = 0;
  while (at < database.size() && IsBlank(database[at])) ++at;
  const std::size_t start = at;
  while (at < database.size() && !IsBlank(database[at]) && database[at] != '=') ++at;
  const std::string_view keyword = database.substr(start, at - start);
  while (at < database.size() && IsBlank(database[at])) ++at;
  if (at == database.size() || database[at] != '=') return false;
  const std::vector<std::string>& keywords = ConnectionKeywords();
  return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

std::string WithoutPassword(std::string_view database) {
  const std::vector<Span> hidden = IsPostgresUri(database) ? PasswordsOfUri(database) : PasswordWords(database);
  std::string shown;
  std::size_t at = 0;
  for (const auto& [begin, end] : hidden) {
    shown.append(database.substr(at, begin - at)).append("***");
    at = end;
  }
  return shown.append(database.substr(at));
}

ConnectionDecision DecideConnection(const std::string& uri, const Environment& environment) {
  char* error = nullptr;
  const Options options(PQconninfoParse(uri.c_str(), &error), PQconninfoFree);
  if (!options) {
    const std::string why = error != nullptr && !MayHoldPassword(uri) ? ": " + OneLine(error) : std::string();
    PQfreemem(error);
    return {"not a connection URI libpq can read" + why, std::nullopt};
  }
  if (OptionOf(options.get(), "password"))
    return {"the connection URI holds a password, which the process list shows to every user: give it "
            "through PGPASSWORD, ~/.pgpass or a service of PGSERVICE instead",
            std::nullopt};
  const bool service = OptionOf(options.get(), "service") || VariableOf(environment, "PGSERVICE");
  ConnectionDecision decision;
  decision.timed =
      service || OptionOf(options.get(), "connect_timeout") || VariableOf(environment, "PGCONNECT_TIMEOUT");
  if (OptionOf(options.get(), "sslmode") || OptionOf(options.get(), "requiressl") ||
      VariableOf(environment, "PGSSLMODE"))
    return decision;
  std::optional<std::string> host = OptionOf(options.get(), "host");
  bool hostaddr = OptionOf(options.get(), "hostaddr").has_value();
  if (!host && !hostaddr) {
    // A service file may name the host (and its sslmode): it is the
    // operator's own configuration.
    if (service) return decision;
    host = VariableOf(environment, "PGHOST");
    hostaddr = VariableOf(environment, "PGHOSTADDR").has_value();
  }
  if (hostaddr || (host && NamesTcpHost(*host))) decision.sslmode = "verify-full";
  return decision;
}

ConnectionDecision DecideConnection(const std::string& uri) {
  return DecideConnection(uri, [](const char* name) { return std::getenv(name); });
}

std::string_view Result::Text(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::optional<std::string> Result::OptionalText(int row, int column) const {
  if (IsNull(row, column)) return std::nullopt;
  return std::string(Text(row, column));
}

FieldValue Result::Value(int row, int column) const {
  if (IsNull(row, column)) return FieldValue::Null();
  const std::string_view text = Text(row, column);
  // The types' object ids, fixed in every PostgreSQL (pg_type.dat).
  constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
                kFloat8 = 701, kNumeric = 1700;
  switch (PQftype(result_.get(), column)) {
    case kBool: return FieldValue::Integer(text == "t" ? 1 : 0);
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: {
      std::int64_t value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      return FieldValue::Integer(value);
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
      // Read exactly: the session writes every REAL as its shortest exact
      // text (extra_float_digits 3). Past the range of a REAL: infinite.
      double value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc::result_out_of_range)
        value = text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
      return FieldValue::Real(value);
    }
    case kBytea: return FieldValue::Blob(text);
    default: return FieldValue::Text(text);
  }
}

std::int64_t Result::Changed() const {
  const std::string_view text = PQcmdTuples(result_.get());
  std::int64_t count = 0;
  std::from_chars(text.data(), text.data() + text.size(), count);
  return count;
}

Param Whole(std::int64_t value) { return std::to_string(value); }

Param Real(double value) {
  CopyRows text;
  text.Real(value);
  return std::move(text.Buffer());
}

void CopyRows::Separate() {
  if (row_started_) buffer_ += '\t';
  row_started_ = true;
}

// COPY's text format: a backslash, tab, newline or carriage return escaped.
void CopyRows::Text(std::string_view text) {
  Separate();
  for (const char c : text) {
    switch (c) {
      case '\\': buffer_ += "\\\\"; break;
      case '\t': buffer_ += "\\t"; break;
      case '\n': buffer_ += "\\n"; break;
      case '\r': buffer_ += "\\r"; break;
      default: buffer_ += c;
    }
  }
}

void CopyRows::Null() {
  Separate();
  buffer_ += "\\N";
}

void CopyRows::Whole(std::int64_t value) {
  Separate();
  std::array<char, 24> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  buffer_.append(text.data(), end);
}

void CopyRows::Real(double value) {
  Separate();
  if (std::isnan(value)) {
    buffer_ += "NaN";
    return;
  }
  if (std::isinf(value)) {
    buffer_ += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  buffer_.append(text.data(), end);
}

void CopyRows::EndRow() {
  buffer_ += '\n';
  row_started_ = false;
}

Connection::Connection(const std::string& uri, const std::optional<std::string>& schema, bool told)
    : name_(WithoutPassword(uri)), told_(told) {
  const ConnectionDecision decision = DecideConnection(uri);
  if (decision.refusal) throw DatabaseError(*decision.refusal);
  // Later keywords override those of the URI: the session's encoding is
  // the program's.
  std::vector<const char*> keywords{"dbname", "client_encoding", "fallback_application_name"};
  std::vector<const char*> values{uri.c_str(), "UTF8", "duxam-run"};
  if (decision.sslmode) {
    keywords.push_back("sslmode");
    values.push_back(decision.sslmode->c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The notices of the login (a database whose collation version no longer
  // matches the system's) come before PQconnectdbParams returns, to libpq's
  // own receiver: the connection is made step by step instead, the
  // program's receiver set first. Only libpq's blocking connection times each
  // host by connect_timeout, which a service may also set: there the
  // login's notices go to libpq's receiver.
  std::optional<std::string> wait_failed;
  if (decision.timed) {
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (conn_ != nullptr) PQsetNoticeReceiver(conn_, &Connection::Notice, this);
  } else {
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (conn_ != nullptr) {
      PQsetNoticeReceiver(conn_, &Connection::Notice, this);
      wait_failed = Complete(conn_);
    }
  }
  if (conn_ == nullptr) throw ResourceError(Resource::kMemory, name_ + ": cannot connect");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string said = wait_failed ? *wait_failed : PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    if (const auto resource = ResourceOfMessage(said)) throw ResourceError(*resource, name_ + ": cannot connect");
    throw DatabaseError(name_ + ": cannot connect: " + OneLine(said));
  }
  // Dates as YYYY-MM-DD and every REAL as its shortest exact text, as the
  // output of an SQLite database shows them.
  Query("SELECT set_config('DateStyle', 'ISO', false), set_config('extra_float_digits', '3', false)");
  if (schema) Query("SELECT set_config('search_path', quote_ident($1), false)", {*schema});
}

// libpq's connection step by step, as its documentation drives it: each
// step waits, without limit as a connection without connect_timeout does,
// for the socket to be ready as the last step asked (writing, first). A
// failure of libpq's shows in the connection's status and message; that of
// the wait is returned.
std::optional<std::string> Connection::Complete(PGconn* conn) {
  for (PostgresPollingStatusType step = PGRES_POLLING_WRITING;
       step == PGRES_POLLING_READING || step == PGRES_POLLING_WRITING;) {
    pollfd socket{PQsocket(conn), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    if (socket.fd < 0) break;
    if (poll(&socket, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    step = PQconnectPoll(conn);
  }
  return std::nullopt;
}

// A notice of the server (a WARNING, a trigger's RAISE NOTICE) or of libpq
// is a message like the program's own: one line after the program's prefix
// and the database's name, escaped, where libpq's receiver prints it bare
// over several lines. The server's FATAL as it ends the connection comes as
// a notice when it arrives behind the last result taken in (a batch sent
// ahead makes that likely): the next statement fails as the connection
// lost, which is the one message.
void Connection::Notice(void* connection, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) return;
  const auto& self = *static_cast<const Connection*>(connection);
  if (!self.told_) return;
  std::fprintf(stderr, "duxam-run: %s\n",
               Escaped(self.name_ + ": " + OneLine(PQresultErrorMessage(notice))).c_str());
}

Connection::~Connection() {
  if (copy_line_ != nullptr) PQfreemem(copy_line_);
  if (conn_ != nullptr) PQfinish(conn_);
}

void Connection::Fail(const PGresult* result) const {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  // A failure of libpq's own (the server's have an SQLSTATE): its words
  // alone say whether it ran out of memory or descriptors.
  if (state == nullptr)
    for (const char* said : std::array<const char*, 2>{result != nullptr ? PQresultErrorMessage(result) : "",
                                                      PQerrorMessage(conn_)})
      if (const auto resource = ResourceOfMessage(said)) throw ResourceError(*resource, name_);
  if (Lost()) {
    // libpq's own message of a lost connection runs on with the statement.
    const std::string_view message = PQerrorMessage(conn_);
    throw DatabaseError(name_ + ": the connection to the server was lost: " +
                        OneLine(primary != nullptr ? primary : message.substr(0, message.find('\n'))));
  }
  const std::string detail = OneLine(primary != nullptr ? primary : PQerrorMessage(conn_));
  ServerError error(name_ + ": " + detail, state != nullptr ? state : "");
  error.SetDetail(detail);
  throw error;
}

// A result that holds rows or none, or the failure thrown.
Result Connection::Checked(PGresult* raw) const {
  Result result(raw);
  const ExecStatusType status = raw == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(raw);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_COPY_IN &&
      status != PGRES_COPY_OUT)
    Fail(raw);
  return result;
}

Result Connection::Query(std::string_view sql, const std::vector<Param>& params) {
  Settle();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  return Checked(PQexecParams(conn_, std::string(sql).c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
}

void Connection::Execute(const char* sql) {
  Settle();
  Checked(PQexec(conn_, sql));
}

void Connection::SendAhead(const char* sql) {
  Settle();
  if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) Fail(nullptr);
  sent_ahead_ = true;
}

// The first result is the statement's; libpq ends the statement's results
// with none.
void Connection::Settle() {
  if (!sent_ahead_) return;
  sent_ahead_ = false;
  PGresult* first = PQgetResult(conn_);
  while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
  ahead_.emplace(Checked(first));
}

Result Connection::Ahead() {
  Settle();
  if (!ahead_) throw std::logic_error("pg::Connection::Ahead: nothing was sent ahead");
  Result rows = std::move(*ahead_);
  ahead_.reset();
  return rows;
}

void Connection::Send(CopyRows& rows) {
  std::string& buffer = rows.Buffer();
  if (!buffer.empty() && PQputCopyData(conn_, buffer.data(), static_cast<int>(buffer.size())) != 1) Fail(nullptr);
  buffer.clear();
}

// The rows go in pieces of about 256 KiB. A `fill` that throws ends the
// COPY as failed, so that the connection can go on (to roll back).
void Connection::CopyIn(std::string_view copy_sql, const std::function<bool(CopyRows&)>& fill) {
  constexpr std::size_t kPiece = 256 * 1024;
  Settle();
  Checked(PQexec(conn_, std::string(copy_sql).c_str()));
  CopyRows rows;
  try {
    while (fill(rows))
      if (rows.Buffer().size() >= kPiece) Send(rows);
    Send(rows);
  } catch (...) {
    PQputCopyEnd(conn_, "the run failed");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    throw;
  }
  if (PQputCopyEnd(conn_, nullptr) != 1) Fail(nullptr);
  std::optional<Result> failed;
  while (PGresult* r = PQgetResult(conn_)) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed) failed.emplace(r);
    else PQclear(r);
  }
  if (failed) Fail(failed->Raw());
}

void Connection::BeginCopyOut(std::string_view copy_sql) {
  Settle();
  Checked(PQexec(conn_, std::string(copy_sql).c_str()));
  copying_out_ = true;
}

// libpq gives a line at a time (-1 at the end, -2 on a failure); the
// COPY's own result, which says how it ended, comes after the last.
bool Connection::NextCopyLine(std::string_view& line) {
  if (copy_line_ != nullptr) PQfreemem(std::exchange(copy_line_, nullptr));
  if (!copying_out_) return false;
  const int size = PQgetCopyData(conn_, &copy_line_, 0);
  if (size > 0) {
    line = std::string_view(copy_line_, static_cast<std::size_t>(size));
    if (line.ends_with('\n')) line.remove_suffix(1);
    return true;
  }
  copying_out_ = false;
  if (size == -2) Fail(nullptr);
  std::optional<Result> failed;
  while (PGresult* r = PQgetResult(conn_)) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed) failed.emplace(r);
    else PQclear(r);
  }
  if (failed) Fail(failed->Raw());
  return false;
}

void Connection::EndCopyOut() noexcept {
  if (copy_line_ != nullptr) PQfreemem(std::exchange(copy_line_, nullptr));
  if (!copying_out_) return;
  copying_out_ = false;
  char* rest = nullptr;
  while (PQgetCopyData(conn_, &rest, 0) > 0) PQfreemem(rest);
  while (PGresult* r = PQgetResult(conn_)) PQclear(r);
}

std::string Connection::Literal(std::string_view text) const {
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  if (quoted == nullptr) Fail(nullptr);
  std::string literal(quoted);
  PQfreemem(quoted);
  return literal;
}

}  // namespace duxam::batch::pg
