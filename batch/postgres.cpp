#include "batch/postgres.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <system_error>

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

// libpq's message of a URI it cannot parse may quote the URI; one whose
// user part holds a ':' may hold a password, so its message is not shown.
bool MayHoldPassword(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = uri.substr(scheme + 3);
  const std::size_t at = rest.rfind('@');
  return at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace

bool IsPostgresUri(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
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
  if (OptionOf(options.get(), "sslmode") || OptionOf(options.get(), "requiressl") ||
      VariableOf(environment, "PGSSLMODE"))
    return {};
  std::optional<std::string> host = OptionOf(options.get(), "host");
  bool hostaddr = OptionOf(options.get(), "hostaddr").has_value();
  if (!host && !hostaddr) {
    // A service file may name the host (and its sslmode): it is the
    // operator's own configuration.
    if (OptionOf(options.get(), "service") || VariableOf(environment, "PGSERVICE")) return {};
    host = VariableOf(environment, "PGHOST");
    hostaddr = VariableOf(environment, "PGHOSTADDR").has_value();
  }
  if (hostaddr || (host && NamesTcpHost(*host))) return {std::nullopt, "verify-full"};
  return {};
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

Connection::Connection(const std::string& uri, const std::optional<std::string>& schema) : name_(uri) {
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
  conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
  // No connection object at all: libpq could not allocate one.
  if (conn_ == nullptr) throw ResourceError(Resource::kMemory, name_ + ": cannot connect");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string said = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    if (const auto resource = ResourceOfMessage(said)) throw ResourceError(*resource, name_ + ": cannot connect");
    throw DatabaseError(name_ + ": cannot connect: " + OneLine(said));
  }
  notices_ = PQsetNoticeReceiver(conn_, &Connection::Notice, this);
  // Dates as YYYY-MM-DD and every REAL as its shortest exact text, as the
  // output of an SQLite database shows them.
  Query("SELECT set_config('DateStyle', 'ISO', false), set_config('extra_float_digits', '3', false)");
  if (schema) Query("SELECT set_config('search_path', quote_ident($1), false)", {*schema});
}

// The server's FATAL as it ends the connection comes as a notice when it
// arrives behind the last result taken in (a batch sent ahead makes that
// likely): the next statement fails as the connection lost, which is the
// one message. Other notices go to libpq's receiver, as before.
void Connection::Notice(void* connection, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) return;
  static_cast<Connection*>(connection)->notices_(nullptr, notice);
}

Connection::~Connection() {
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
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_COPY_IN) Fail(raw);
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

}  // namespace duxam::batch::pg
