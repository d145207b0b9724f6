// A payroll database of either kind for one test: an SQLite file in the
// test's folder, or a database of its own on the test run's PostgreSQL
// server (tools/pg-server, started by the CTest fixture postgres_server).
// The same test body runs on both: what duxam-run is given (a path or a
// URI), the test's own SQL, the rows of a query as text, the sample loaded
// from batch/sample_payroll.sql, and a dump of every table for comparing
// two databases' content.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"

#if DUXAM_TEST_POSTGRES
#include <libpq-fe.h>
#endif
#if DUXAM_TEST_MARIADB
#include <mysql.h>
#include <signal.h>
#include <stdlib.h>
#endif

namespace duxam::batch::testing {

enum class DatabaseKind { kSqlite, kPostgres, kMariadb };

inline std::string KindName(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::kSqlite: return "SQLite";
    case DatabaseKind::kPostgres: return "PostgreSQL";
    case DatabaseKind::kMariadb: return "MariaDB";
  }
  return "";
}
inline void PrintTo(DatabaseKind kind, std::ostream* out) { *out << KindName(kind); }

// The kinds the tests run on: PostgreSQL where the build has its tests
// (DUXAM_TEST_POSTGRES), MariaDB where the test's bodies run on it too
// (DUXAM_TEST_MARIADB, set for the test programs marked MARIADB).
inline std::vector<DatabaseKind> DatabaseKinds() {
  std::vector<DatabaseKind> kinds{DatabaseKind::kSqlite};
#if DUXAM_TEST_POSTGRES
  kinds.push_back(DatabaseKind::kPostgres);
#endif
#if DUXAM_TEST_MARIADB
  kinds.push_back(DatabaseKind::kMariadb);
#endif
  return kinds;
}

using Rows = std::vector<std::string>;

// A result: its column names (lower case, as PostgreSQL folds them) and
// rows, each value as text; no value for NULL. An integer is its digits, a
// REAL the shortest text that reads back as it (as JSON writes it: 97.0), a
// boolean 1 or 0, a date YYYY-MM-DD: the same text from both kinds.
struct Result {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

inline std::string RealText(double value) { return nlohmann::json(value).dump(); }

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  DatabaseKind Kind() const { return kind_; }
  // What duxam-run is given for the database.
  const std::string& Argument() const { return argument_; }
  // The test's own SQL (the program itself never takes SQL): statements
  // separated by semicolons.
  virtual void Execute(const std::string& sql) = 0;
  virtual Result Select(const std::string& sql) = 0;
  // The same change in each kind's SQL; MariaDB's where it differs from
  // PostgreSQL's.
  const std::string& Sql(const std::string& sqlite, const std::string& postgres) const {
    return kind_ == DatabaseKind::kSqlite ? sqlite : postgres;
  }
  const std::string& Sql(const std::string& sqlite, const std::string& postgres, const std::string& mariadb) const {
    return kind_ == DatabaseKind::kMariadb ? mariadb : Sql(sqlite, postgres);
  }

  // The rows of a query, each as its columns' texts joined by '|' (NULL empty).
  Rows Query(const std::string& sql) {
    Rows rows;
    for (const auto& row : Select(sql).rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += (i > 0 ? "|" : "") + row[i].value_or("");
      rows.push_back(line);
    }
    return rows;
  }

  // A .sql file run as a script, as the database's own shell runs it.
  void Load(const std::string& path) { Execute(ReadFile(path)); }

  // Each of `tables` (by default every table), by its lower-case name, with
  // its column names and its rows in byte order, NULL as \N; the columns
  // named in `leave_out` (lower case) show as *: two databases of the same
  // content dump the same.
  std::string Dump(const std::set<std::string>& leave_out = {}, const Rows& tables = {}) {
    std::string dump;
    for (const std::string& table : tables.empty() ? Tables() : tables) {
      const Result result = Select("SELECT * FROM " + table);
      dump += "== " + Lower(table) + " (";
      for (std::size_t i = 0; i < result.columns.size(); ++i) dump += (i > 0 ? ", " : "") + result.columns[i];
      dump += ")\n";
      std::vector<std::string> lines;
      for (const auto& row : result.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (i > 0) line += '|';
          line += leave_out.contains(result.columns[i]) ? "*" : row[i].value_or("\\N");
        }
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) dump += line + "\n";
    }
    return dump;
  }

  // What a run that writes nothing leaves exactly as it was: the file's
  // every byte, or every table's rows.
  virtual std::string Contents() = 0;

  // A program killed a moment ago may still have its session on the server,
  // which ends its transaction (or finishes a commit it was sent) only
  // then: waits until the database has no session but the test's own.
  virtual void WaitForOtherSessions() {}

 protected:
  TestDatabase(DatabaseKind kind, std::string argument) : kind_(kind), argument_(std::move(argument)) {}
  // The names of the tables, in byte order of their lower-case names.
  virtual Rows Tables() = 0;

 private:
  DatabaseKind kind_;
  std::string argument_;
};

class SqliteTestDatabase : public TestDatabase {
 public:
  // The file at `path`, which the test made or will make.
  explicit SqliteTestDatabase(const std::string& path) : TestDatabase(DatabaseKind::kSqlite, path) {}
  void Execute(const std::string& sql) override { ExecuteSql(Argument(), sql); }
  Result Select(const std::string& sql) override {
    Database db(Argument(), Access::kReadOnly);
    Statement stmt(db, sql);
    Result result;
    for (int i = 0; i < stmt.ColumnCount(); ++i) result.columns.push_back(Lower(std::string(stmt.ColumnName(i))));
    while (stmt.Step()) {
      auto& row = result.rows.emplace_back();
      for (int i = 0; i < stmt.ColumnCount(); ++i) {
        const FieldValue v = stmt.Column(i);
        switch (v.kind) {
          case FieldKind::kNull: row.emplace_back(); break;
          case FieldKind::kInteger: row.emplace_back(std::to_string(v.integer)); break;
          case FieldKind::kReal: row.emplace_back(RealText(v.real)); break;
          case FieldKind::kText:
          case FieldKind::kBlob: row.emplace_back(std::string(v.bytes)); break;
        }
      }
    }
    return result;
  }
  std::string Contents() override { return ReadFile(Argument()); }

 protected:
  Rows Tables() override {
    return Query("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY lower(name)");
  }
};

#if DUXAM_TEST_POSTGRES

// The test run's server, as the fixture postgres_server left it: the file
// named by DUXAM_TEST_POSTGRES holds its socket folder (tools/pg-server).
struct PostgresServer {
  std::string folder;
  static constexpr const char* kPort = "5432";
  static constexpr const char* kUser = "duxam";  // the superuser the tests connect as
  static constexpr const char* kPasswordUser = "duxam_password";
  static constexpr const char* kReader = "duxam_reader";

  static const PostgresServer& Get() {
    static const PostgresServer server = [] {
      const char* file = std::getenv("DUXAM_TEST_POSTGRES");
      if (file == nullptr || *file == '\0') {
        ADD_FAILURE() << "DUXAM_TEST_POSTGRES is not set: the PostgreSQL tests need the server of the CTest "
                         "fixture postgres_server (run them through ctest)";
        return PostgresServer{};
      }
      const std::string folder = FirstLine(file);
      if (folder.empty()) ADD_FAILURE() << file << " names no server folder";
      return PostgresServer{folder};
    }();
    return server;
  }
  // The password of kPasswordUser, which tools/pg-server made at random.
  std::string Password() const { return FirstLine(folder + "/password"); }

 private:
  static std::string FirstLine(const std::string& path) {
    const std::string text = ReadFile(path);
    return text.substr(0, text.find('\n'));
  }
};

// A URI's query value: every byte but the unreserved ones percent-encoded.
inline std::string UriEncoded(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

// duxam-run's URI of a database on the test server, for `user`, through the
// socket in `folder` (the server's by default).
inline std::string PostgresUri(const std::string& database, const std::string& user = PostgresServer::kUser,
                               const std::string& folder = PostgresServer::Get().folder) {
  return "postgresql:///" + database + "?host=" + UriEncoded(folder) + "&port=" + PostgresServer::kPort +
         "&user=" + user;
}

class PgConnection {
 public:
  explicit PgConnection(const std::string& database) {
    const char* const keywords[] = {"host", "port", "user", "dbname", "client_encoding", "options", nullptr};
    const char* const values[] = {PostgresServer::Get().folder.c_str(), PostgresServer::kPort, PostgresServer::kUser,
                                  database.c_str(), "UTF8", "-c DateStyle=ISO -c extra_float_digits=3", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK)
      ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(conn_);
  }
  ~PgConnection() { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs `sql` (one or more statements, in one implicit transaction);
  // returns the last statement's result.
  Result Run(const std::string& sql) {
    PGresult* res = PQexec(conn_, sql.c_str());
    Result result;
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      ADD_FAILURE() << "PostgreSQL refused the test's SQL: " << PQerrorMessage(conn_) << sql.substr(0, 300);
      PQclear(res);
      return result;
    }
    for (int i = 0; i < PQnfields(res); ++i) result.columns.push_back(Lower(PQfname(res, i)));
    for (int r = 0; r < PQntuples(res); ++r) {
      auto& row = result.rows.emplace_back();
      for (int i = 0; i < PQnfields(res); ++i) {
        if (PQgetisnull(res, r, i)) {
          row.emplace_back();
          continue;
        }
        const std::string text = PQgetvalue(res, r, i);
        switch (PQftype(res, i)) {
          case 16: row.emplace_back(text == "t" ? "1" : "0"); break;                      // bool
          case 700: case 701: row.emplace_back(RealText(std::strtod(text.c_str(), nullptr))); break;  // float4, float8
          default: row.emplace_back(text);
        }
      }
    }
    PQclear(res);
    return result;
  }
  PGconn* Handle() const { return conn_; }

 private:
  PGconn* conn_ = nullptr;
};

// A database of its own on the test server, with a name unique to the test
// process, dropped at the end.
class PostgresTestDatabase : public TestDatabase {
 public:
  // A new empty database; `template_name` a database to copy.
  explicit PostgresTestDatabase(const std::string& template_name = "")
      : PostgresTestDatabase(NewName(), template_name) {}
  ~PostgresTestDatabase() override {
    connection_.reset();
    Admin().Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  const std::string& Name() const { return name_; }
  // duxam-run's URI of this database for another role.
  std::string UriFor(const std::string& user) const { return PostgresUri(name_, user); }

  void Execute(const std::string& sql) override { Connection().Run(sql); }
  Result Select(const std::string& sql) override { return Connection().Run(sql); }
  std::string Contents() override { return Dump(); }
  void WaitForOtherSessions() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <>"
                 " pg_backend_pid()") != Rows{"0"}) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "another session still uses " << name_;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Closes the test's own connection (a database copied must have none).
  void Disconnect() { connection_.reset(); }
  PgConnection& Connection() {
    if (!connection_) connection_ = std::make_unique<PgConnection>(name_);
    return *connection_;
  }
  // The connection to the server's own database, for making and dropping.
  static PgConnection& Admin() {
    static PgConnection admin("postgres");
    return admin;
  }

 protected:
  Rows Tables() override {
    return Query("SELECT quote_ident(table_name) FROM information_schema.tables WHERE table_schema ="
                 " current_schema() AND table_type = 'BASE TABLE' ORDER BY lower(table_name) COLLATE \"C\"");
  }

 private:
  PostgresTestDatabase(std::string name, const std::string& template_name)
      : TestDatabase(DatabaseKind::kPostgres, PostgresUri(name)), name_(std::move(name)) {
    Admin().Run("CREATE DATABASE " + name_ + (template_name.empty() ? "" : " TEMPLATE " + template_name));
  }
  // Unique to the test process, so that tests run at once never meet.
  static std::string NewName() {
    static int count = 0;
    return "duxam_test_" + std::to_string(getpid()) + "_" + std::to_string(++count);
  }

  std::string name_;
  std::unique_ptr<PgConnection> connection_;
};

#endif  // DUXAM_TEST_POSTGRES

#if DUXAM_TEST_MARIADB

// The test run's MariaDB server, as the fixture mariadb_server left it: the
// file named by DUXAM_TEST_MARIADB holds its folder (tools/mariadb-server),
// whose socket is DIR/socket.
struct MariadbServer {
  std::string folder;
  static constexpr const char* kUser = "duxam";  // all privileges, no password
  static constexpr const char* kReader = "duxam_reader";

  static const MariadbServer& Get() {
    static const MariadbServer server = [] {
      const char* file = std::getenv("DUXAM_TEST_MARIADB");
      if (file == nullptr || *file == '\0') {
        ADD_FAILURE() << "DUXAM_TEST_MARIADB is not set: the MariaDB tests need the server of the CTest "
                         "fixture mariadb_server (run them through ctest)";
        return MariadbServer{};
      }
      const std::string text = ReadFile(file);
      return MariadbServer{text.substr(0, text.find('\n'))};
    }();
    return server;
  }
  std::string Socket() const { return folder + "/socket"; }
};

// duxam-run's URI of a database on the test server (or `server`), for `user`.
inline std::string MariadbUri(const std::string& database, const std::string& user = MariadbServer::kUser,
                              const MariadbServer& server = MariadbServer::Get()) {
  return "mariadb://" + user + "@localhost/" + database + "?socket=" + server.Socket();
}

class MyConnection {
 public:
  explicit MyConnection(const std::string& database, const MariadbServer& server = MariadbServer::Get()) {
    db_ = mysql_init(nullptr);
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(db_, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(db_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(db_, "localhost", MariadbServer::kUser, nullptr, database.empty() ? nullptr : database.c_str(),
                           0, server.Socket().c_str(), CLIENT_MULTI_STATEMENTS) == nullptr)
      ADD_FAILURE() << "cannot connect to the test server: " << mysql_error(db_);
    // The tests' own SQL is PostgreSQL's where MariaDB's reads it too: quoted
    // names and || as in standard SQL.
    Run("SET time_zone = '+00:00', NAMES utf8mb4 COLLATE utf8mb4_nopad_bin,"
        " sql_mode = concat(@@sql_mode, ',ANSI_QUOTES,PIPES_AS_CONCAT')");
  }
  ~MyConnection() { mysql_close(db_); }
  MyConnection(const MyConnection&) = delete;
  MyConnection& operator=(const MyConnection&) = delete;

  // Runs `sql` (one or more statements); returns the last statement's rows.
  Result Run(const std::string& sql) {
    Result result;
    if (mysql_real_query(db_, sql.data(), sql.size()) != 0) {
      ADD_FAILURE() << "MariaDB refused the test's SQL: " << mysql_error(db_) << " " << sql.substr(0, 300);
      return result;
    }
    for (;;) {
      if (MYSQL_RES* res = mysql_store_result(db_)) {
        result = {};
        const unsigned count = mysql_num_fields(res);
        const MYSQL_FIELD* fields = mysql_fetch_fields(res);
        for (unsigned i = 0; i < count; ++i) result.columns.push_back(Lower(fields[i].name));
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
          const unsigned long* lengths = mysql_fetch_lengths(res);
          auto& out = result.rows.emplace_back();
          for (unsigned i = 0; i < count; ++i) {
            if (row[i] == nullptr) {
              out.emplace_back();
            } else if (fields[i].type == MYSQL_TYPE_DOUBLE || fields[i].type == MYSQL_TYPE_FLOAT) {
              out.emplace_back(RealText(std::strtod(row[i], nullptr)));
            } else {
              out.emplace_back(std::string(row[i], lengths[i]));
            }
          }
        }
        mysql_free_result(res);
      } else if (mysql_errno(db_) != 0) {
        ADD_FAILURE() << "MariaDB refused the test's SQL: " << mysql_error(db_) << " " << sql.substr(0, 300);
        return result;
      }
      const int more = mysql_next_result(db_);
      if (more == -1) break;
      if (more > 0) {
        ADD_FAILURE() << "MariaDB refused the test's SQL: " << mysql_error(db_) << " " << sql.substr(0, 300);
        break;
      }
    }
    return result;
  }
  MYSQL* Handle() const { return db_; }

 private:
  MYSQL* db_ = nullptr;
};

// A database of its own on the test server, with a name unique to the test
// process, dropped at the end.
class MariadbTestDatabase : public TestDatabase {
 public:
  MariadbTestDatabase() : MariadbTestDatabase(NewName(), MariadbServer::Get()) {}
  // On a server of the test's own (one it kills, say), whose end ends it.
  explicit MariadbTestDatabase(const MariadbServer& server) : MariadbTestDatabase(NewName(), server) {}
  ~MariadbTestDatabase() override {
    connection_.reset();
    if (server_.folder == MariadbServer::Get().folder) Admin().Run("DROP DATABASE IF EXISTS " + name_);
  }
  const std::string& Name() const { return name_; }
  const MariadbServer& Server() const { return server_; }
  std::string UriFor(const std::string& user) const { return MariadbUri(name_, user, server_); }

  void Execute(const std::string& sql) override { Connection().Run(sql); }
  Result Select(const std::string& sql) override { return Connection().Run(sql); }
  std::string Contents() override { return Dump(); }
  void WaitForOtherSessions() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Query("SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND ID <> CONNECTION_ID()") !=
           Rows{"0"}) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "another session still uses " << name_;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  MyConnection& Connection() {
    if (!connection_) connection_ = std::make_unique<MyConnection>(name_, server_);
    return *connection_;
  }
  // Closes the test's own connection (to a server that was killed, say).
  void Disconnect() { connection_.reset(); }
  static MyConnection& Admin() {
    static MyConnection admin("");
    return admin;
  }

 protected:
  Rows Tables() override {
    return Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                 " AND TABLE_TYPE = 'BASE TABLE' ORDER BY CONVERT(lower(TABLE_NAME) USING utf8mb4) COLLATE utf8mb4_bin");
  }

 private:
  MariadbTestDatabase(std::string name, const MariadbServer& server)
      : TestDatabase(DatabaseKind::kMariadb, MariadbUri(name, MariadbServer::kUser, server)),
        name_(std::move(name)),
        server_(server) {
    MyConnection("", server_).Run("CREATE DATABASE " + name_);
  }
  static std::string NewName() {
    static int count = 0;
    return "duxam_test_" + std::to_string(getpid()) + "_" + std::to_string(++count);
  }

  std::string name_;
  MariadbServer server_;
  std::unique_ptr<MyConnection> connection_;
};

// A MariaDB server of the test's own (tools/mariadb-server, started
// --crash-safe), which the test may kill -9 and start again without
// touching the test run's server; stopped and removed at the end.
class OwnMariadbServer {
 public:
  OwnMariadbServer() {
    // A short path: the socket's must fit a sockaddr_un.
    std::string folder = (std::filesystem::temp_directory_path() / "duxam-own-mariadb.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) ADD_FAILURE() << "cannot make a folder for a server";
    server_.folder = folder;
    Script("start", " --crash-safe");
  }
  ~OwnMariadbServer() { Script("stop"); }
  OwnMariadbServer(const OwnMariadbServer&) = delete;
  OwnMariadbServer& operator=(const OwnMariadbServer&) = delete;

  const MariadbServer& Server() const { return server_; }
  // kill -9, as a crash ends it; returns once the process has ended (a
  // zombie of it holds no file).
  void Kill() {
    const std::string pid_text = ReadFile(server_.folder + "/pid");
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists(stat) && ReadFile(stat).find(") Z ") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the server does not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Started again on its data, which it recovers first.
  void Restart() { Script("restart"); }

 private:
  void Script(const std::string& command, const std::string& options = "") {
    const std::string line = DUXAM_SOURCE_DIR "/tools/mariadb-server " + command + " '" + server_.folder + "'" + options;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
  }
  MariadbServer server_;
};

#endif  // DUXAM_TEST_MARIADB

// A new empty database of `kind` (a file of the test's, or a database on
// the test server): no table in it.
inline std::unique_ptr<TestDatabase> MakeEmptyDatabase([[maybe_unused]] DatabaseKind kind,
                                                       const std::string& suffix = ".db") {
#if DUXAM_TEST_POSTGRES
  if (kind == DatabaseKind::kPostgres) return std::make_unique<PostgresTestDatabase>();
#endif
#if DUXAM_TEST_MARIADB
  if (kind == DatabaseKind::kMariadb) return std::make_unique<MariadbTestDatabase>();
#endif
  const std::string path = TestPath(suffix);
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  return std::make_unique<SqliteTestDatabase>(path);
}

// The empty database `db` (or a new one of `kind`) holding the sample
// payroll: made by duxam-run --init, batch/sample_payroll.sql loaded
// unchanged.
inline std::unique_ptr<TestDatabase> MakeSample(std::unique_ptr<TestDatabase> db) {
  const Outcome init = RunDuxamRun({"--init", db->Argument()});
  EXPECT_EQ(init.status, 0) << init.err;
  db->Load(DUXAM_SOURCE_DIR "/batch/sample_payroll.sql");
  return db;
}
inline std::unique_ptr<TestDatabase> MakeSample(DatabaseKind kind, const std::string& suffix = ".db") {
  return MakeSample(MakeEmptyDatabase(kind, suffix));
}

// Copies of the sample's loan M-01 with its balance, one for each i of
// `numbers` (a WITH RECURSIVE that defines n(i)), each named by
// `copy_name` (an expression of i, in the database's words). MariaDB takes
// the WITH after INSERT's column list.
inline void AddCopiesOfM01(TestDatabase& db, const std::string& numbers, const std::string& copy_name) {
  const std::string columns = "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad,"
                              " Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)";
  db.Execute(db.Sql(numbers + columns, numbers + columns, columns + numbers) + " SELECT " + copy_name +
             R"sql(, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad,
             Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base
      FROM n, MSP WHERE Prestamo = 'M-01';
    INSERT INTO SLDMSP (Prestamo, Codigo, Saldo)
      SELECT m.Prestamo, s.Codigo, s.Saldo FROM MSP m, SLDMSP s
      WHERE m.Prestamo LIKE 'M-01-%' AND s.Prestamo = 'M-01';
  )sql");
}

// A copy of a database, of the same kind.
inline std::unique_ptr<TestDatabase> CopyOf(TestDatabase& db, const std::string& suffix) {
#if DUXAM_TEST_POSTGRES
  if (db.Kind() == DatabaseKind::kPostgres) {
    auto& source = static_cast<PostgresTestDatabase&>(db);
    source.Disconnect();
    return std::make_unique<PostgresTestDatabase>(source.Name());
  }
#endif
#if DUXAM_TEST_MARIADB
  if (db.Kind() == DatabaseKind::kMariadb) {
    // The same tables, rows and run numbering: CREATE TABLE ... LIKE keeps
    // each table's columns and keys (not its foreign keys).
    auto copy = std::make_unique<MariadbTestDatabase>(static_cast<MariadbTestDatabase&>(db).Server());
    const std::string from = static_cast<MariadbTestDatabase&>(db).Name();
    const Rows tables = db.Query("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
    std::string sql = "SET foreign_key_checks = 0;";
    for (const std::string& line : tables) {
      const std::string table = line.substr(0, line.find('|'));
      if (line.ends_with("|SEQUENCE")) {
        sql += "CREATE SEQUENCE " + table + " START WITH " +
               db.Query("SELECT next_not_cached_value FROM " + table).at(0) +
               " MINVALUE 1 MAXVALUE 2147483647 NOCACHE;";
      } else {
        sql += "CREATE TABLE " + table + " LIKE " + from + "." + table + "; INSERT INTO " + table + " SELECT * FROM " +
               from + "." + table + ";";
      }
    }
    copy->Execute(sql + "SET foreign_key_checks = 1;");
    return copy;
  }
#endif
  auto copy = std::make_unique<SqliteTestDatabase>(TestPath(suffix));
  std::filesystem::remove(copy->Argument() + "-journal");
  std::filesystem::copy_file(db.Argument(), copy->Argument(), std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// Adds `loans` loans of the monthly payroll (G-0000001, ...), as
// AddLoans(path, loans) does for an SQLite file.
inline void AddLoans(TestDatabase& db, int loans) {
  if (db.Kind() == DatabaseKind::kSqlite) return AddLoans(db.Argument(), loans);
  if (db.Kind() == DatabaseKind::kMariadb) {
    db.Execute("INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
               " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
               " SELECT concat('G-', lpad(seq, 7, '0')), concat('E-', lpad(seq, 7, '0')), 'PER', 'M', '2025-06-01',"
               " 10000 + seq % 1000, 'A', 12, (seq % 2) * 30, '2025-12-31', 1, '' FROM seq_1_to_" +
               std::to_string(loans) +
               "; INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + (23 + CAST(substr(Prestamo, 3) AS SIGNED)) % 700"
               " FROM MSP WHERE Prestamo LIKE 'G-%';");
    return;
  }
  db.Execute("INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
             " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
             " SELECT 'G-' || lpad(i::text, 7, '0'), 'E-' || lpad(i::text, 7, '0'), 'PER', 'M', '2025-06-01',"
             " 10000 + i % 1000, 'A', 12, (i % 2) * 30, '2025-12-31', 1, '' FROM generate_series(1, " +
             std::to_string(loans) + ") i;"
             " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + (23 + substr(Prestamo, 3)::int) % 700 FROM MSP"
             " WHERE Prestamo LIKE 'G-%';");
}

// Makes a database of the schema before the run record of one of today's,
// as MakeTodaysSchema(path) does for an SQLite file: no record tables, no
// TAB_N.Run, no version.
inline void MakeTodaysSchema(TestDatabase& db) {
  if (db.Kind() == DatabaseKind::kSqlite) return MakeTodaysSchema(db.Argument());
  // A MariaDB database is made at the current version and never migrated.
  if (db.Kind() == DatabaseKind::kMariadb) ADD_FAILURE() << "a MariaDB database is never migrated (DUXAM_NOT_ON_MARIADB)";
  db.Execute("DROP TABLE RUNS; DROP TABLE TAB_N_REPLACED; DROP TABLE MSP_REPLACED; DROP TABLE LOANS_LEFT_OUT;"
             " ALTER TABLE TAB_N DROP COLUMN Run; DROP TABLE SCHEMA_VERSION;");
}

// The same for schema version 3: without RUNS' counts of a run's rows.
inline void MakeVersionThreeSchema(TestDatabase& db) {
  if (db.Kind() == DatabaseKind::kSqlite) return MakeVersionThreeSchema(db.Argument());
  db.Execute(std::string(kDropRunCounts) + " UPDATE SCHEMA_VERSION SET Version = 3;");
}

// The same for schema version 2: the record without the loans left out.
inline void MakeVersionTwoSchema(TestDatabase& db) {
  if (db.Kind() == DatabaseKind::kSqlite) return MakeVersionTwoSchema(db.Argument());
  if (db.Kind() == DatabaseKind::kMariadb) ADD_FAILURE() << "a MariaDB database is never migrated (DUXAM_NOT_ON_MARIADB)";
  db.Execute(std::string(kDropRunCounts) +
             " DROP TABLE LOANS_LEFT_OUT; ALTER TABLE RUNS DROP COLUMN Left_Out; UPDATE SCHEMA_VERSION SET Version = 2;");
}

// One test body for each kind of database: TEST_P(Suite, ...) with
// DUXAM_ON_EVERY_DATABASE(Suite) gives Suite.Test/SQLite and
// Suite.Test/PostgreSQL.
class OnEveryDatabase : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  DatabaseKind Kind() const { return GetParam(); }
  std::unique_ptr<TestDatabase> Sample(const std::string& suffix = ".db") const { return MakeSample(Kind(), suffix); }
};

inline std::string ParamName(const ::testing::TestParamInfo<DatabaseKind>& param) { return KindName(param.param); }

// A test body that does not apply to MariaDB, skipped there saying why: a
// database of an older schema, which a MariaDB database never is (it is
// made at the current version and never migrated).
#define DUXAM_NOT_ON_MARIADB(why) \
  if (Kind() == DatabaseKind::kMariadb) GTEST_SKIP() << (why)
inline constexpr const char* kNeverMigrated = "a MariaDB database is made at the current version, never migrated";

#define DUXAM_ON_EVERY_DATABASE(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(DatabaseKinds()), ParamName)

}  // namespace duxam::batch::testing
