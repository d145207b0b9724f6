// The PostgreSQL database: what the program makes of a database argument
// (a connection URI, a key=value string, the texts that go with it) before
// it connects, the command a message gives to paste, the period's lock key,
// and, on the test run's server (the fixture postgres_server), the sample
// payroll's runs giving what they give on SQLite, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "batch/store/postgres/postgres.hpp"
#include "batch/store/postgres/postgres_store.hpp"
#include "batch/store/shell_quote.hpp"
#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

struct UriCase {
  const char* uri;
  std::map<std::string, std::string> environment;
  const char* refusal;  // a part of the refusal's message; nullptr: not refused
  const char* sslmode;  // the sslmode added; nullptr: none
};

class ConnectionDecisionTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(ConnectionDecisionTest, RefusesPasswordsAndVerifiesTcpServers) {
  const UriCase& c = GetParam();
  const pg::ConnectionDecision decision = pg::DecideConnection(c.uri, [&c](const char* name) -> const char* {
    const auto found = c.environment.find(name);
    return found == c.environment.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(decision.refusal.has_value(), c.refusal != nullptr) << c.uri;
  if (decision.refusal && c.refusal != nullptr) {
    EXPECT_EQ(decision.refusal->find("secret"), std::string::npos) << *decision.refusal;
    EXPECT_NE(decision.refusal->find(c.refusal), std::string::npos) << *decision.refusal;
  }
  EXPECT_EQ(decision.sslmode.value_or("none"), c.sslmode != nullptr ? c.sslmode : "none") << c.uri;
}

INSTANTIATE_TEST_SUITE_P(
    Uris, ConnectionDecisionTest,
    ::testing::Values(
        // A password anywhere in the URI is refused.
        UriCase{"postgresql://clerk:secret@db.example/payroll", {}, "PGPASSWORD, ~/.pgpass or a service of PGSERVICE", nullptr},
        UriCase{"postgresql://db.example/payroll?password=secret", {}, "PGPASSWORD, ~/.pgpass or a service of PGSERVICE", nullptr},
        UriCase{"postgres://clerk:secret@/payroll?host=/run/postgresql", {}, "PGPASSWORD, ~/.pgpass or a service of PGSERVICE", nullptr},
        // A TCP host, named or by address, must be verified...
        UriCase{"postgresql://db.example/payroll", {}, nullptr, "verify-full"},
        UriCase{"postgresql://clerk@db.example:5433/payroll", {}, nullptr, "verify-full"},
        UriCase{"postgresql:///payroll?hostaddr=192.0.2.7", {}, nullptr, "verify-full"},
        UriCase{"postgresql://[2001:db8::7]/payroll", {}, nullptr, "verify-full"},
        UriCase{"postgresql:///payroll?host=/run/postgresql,db.example", {}, nullptr, "verify-full"},
        UriCase{"postgresql:///payroll", {{"PGHOST", "db.example"}}, nullptr, "verify-full"},
        // ...unless the URI or PGSSLMODE says how.
        UriCase{"postgresql://db.example/payroll?sslmode=require", {}, nullptr, nullptr},
        UriCase{"postgresql://db.example/payroll", {{"PGSSLMODE", "disable"}}, nullptr, nullptr},
        // Unix sockets, and a host only a service file names, are libpq's.
        UriCase{"postgresql:///payroll", {}, nullptr, nullptr},
        UriCase{"postgresql:///payroll?host=/run/postgresql", {}, nullptr, nullptr},
        UriCase{"postgresql://%2Frun%2Fpostgresql/payroll", {}, nullptr, nullptr},
        UriCase{"postgresql:///payroll?host=@abstract", {}, nullptr, nullptr},
        UriCase{"postgresql:///payroll", {{"PGHOST", "/run/postgresql"}}, nullptr, nullptr},
        UriCase{"postgresql:///payroll?service=payroll", {}, nullptr, nullptr},
        UriCase{"postgresql:///payroll", {{"PGSERVICE", "payroll"}, {"PGHOST", "db.example"}}, nullptr, nullptr},
        // A URI libpq cannot read is refused without quoting it.
        UriCase{"postgresql://clerk:secret@db.example/payroll?nosuchoption=1", {}, "not a connection URI", nullptr},
        UriCase{"postgresql://db.example/payroll?password=secret%ZZ", {}, "not a connection URI", nullptr},
        UriCase{"postgresql://db.example/payroll?pass%77ord=secret%ZZ", {}, "not a connection URI", nullptr}));

// Where a connect_timeout may hold, libpq's own blocking connection times
// each host; elsewhere the program connects step by step.
TEST(ConnectionDecision, SaysWhereAConnectTimeoutMayHold) {
  struct Case {
    const char* uri;
    std::map<std::string, std::string> environment;
    bool timed;
  };
  const Case cases[] = {
      {"postgresql:///payroll", {}, false},
      {"postgresql://db.example/payroll?sslmode=require", {{"PGHOST", "db.example"}}, false},
      {"postgresql:///payroll?connect_timeout=5", {}, true},
      {"postgresql://db.example/payroll?sslmode=require", {{"PGCONNECT_TIMEOUT", "5"}}, true},
      {"postgresql:///payroll?service=payroll", {}, true},
      {"postgresql:///payroll", {{"PGSERVICE", "payroll"}}, true},
  };
  for (const Case& c : cases) {
    const pg::ConnectionDecision decision = pg::DecideConnection(c.uri, [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(decision.timed, c.timed) << c.uri;
  }
}

// libpq's own keywords, the service's and the newer ones among them, as
// first word; anything else is a file's name.
TEST(IsConnectionString, TakesAFirstWordOfALibpqKeywordAndEquals) {
  struct Case {
    const char* database;
    bool connection_string;
  };
  const Case cases[] = {
      {"host=db.example dbname=payroll user=clerk password=s3cret", true},
      {"dbname=payroll", true},
      {"password=s3cret", true},
      {"service=payroll", true},
      {"target_session_attrs=read-write host=a", true},
      {"  host = db.example", true},  // libpq allows blanks around the '='
      {"./host=a.db", false},
      {"/srv/payroll/host=a.db", false},
      {"HOST=db.example", false},  // libpq's keywords are lower case
      {"hostname=db.example", false},
      {"payroll.db", false},
      {"host", false},
      {"host.db", false},
      {"=a", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::IsConnectionString(c.database), c.connection_string) << c.database;
}

TEST(WithoutPassword, HidesEveryPasswordOfAUriOrAKeyValueString) {
  struct Case {
    const char* database;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://clerk:s3cret@db.example/payroll", "postgresql://clerk:***@db.example/payroll"},
      {"postgres://clerk:s3cret@/payroll?host=/run/postgresql", "postgres://clerk:***@/payroll?host=/run/postgresql"},
      {"postgresql://db.example/payroll?user=clerk&password=s3cret&sslmode=require",
       "postgresql://db.example/payroll?user=clerk&password=***&sslmode=require"},
      {"postgresql://db.example/payroll?pass%77ord=s3cret", "postgresql://db.example/payroll?pass%77ord=***"},
      {"postgresql://clerk@db.example/payroll", "postgresql://clerk@db.example/payroll"},
      {"host=db.example dbname=payroll user=clerk password=s3cret",
       "host=db.example dbname=payroll user=clerk password=***"},
      {"password = s3cret host=a", "password = *** host=a"},
      {"host=a password='s3 \\'cret' user=b", "host=a password=*** user=b"},
      {"password=s3\\ cret", "password=***"},
      {"password=a password=b", "password=*** password=***"},
      {"host=a.db", "host=a.db"},
      {"/srv/payroll.db", "/srv/payroll.db"},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::WithoutPassword(c.database), c.shown) << c.database;
}

// Read back by a POSIX shell, each quoted word is the word itself.
TEST(ShellQuoted, GivesEachWordBackThroughTheShell) {
  struct Case {
    std::string word;
    std::string quoted;
  };
  const Case cases[] = {
      {"2026-01-M", "2026-01-M"},
      {"postgresql://clerk@db.example:5433/payroll", "postgresql://clerk@db.example:5433/payroll"},
      {"", "''"},
      {"pay roll", "'pay roll'"},
      {"it's", "'it'\\''s'"},
      {"postgresql:///payroll?host=/run/postgresql&user=clerk",
       "'postgresql:///payroll?host=/run/postgresql&user=clerk'"},
      {"$HOME `id` \\ \"*\" ~ ! ; #", "'$HOME `id` \\ \"*\" ~ ! ; #'"},
      {"~clerk", "'~clerk'"},
      {"a\nb", "'a\nb'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShellQuoted(c.word), c.quoted) << c.word;
    const std::string command = "printf '%s|' " + ShellQuoted(c.word);
    const std::unique_ptr<FILE, int (*)(FILE*)> shell(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(shell);
    std::string read;
    for (int ch; (ch = std::fgetc(shell.get())) != EOF;) read += static_cast<char>(ch);
    EXPECT_EQ(read, c.word + "|") << command;
  }
}

// The command a message gives to paste: the options first, then the
// database and the period, which may begin with '-'.
TEST(RunsCommand, NamesTheDatabaseThePeriodAndTheSchemaQuoted) {
  EXPECT_EQ(RunsCommand("postgresql://clerk@db.example/payroll", "2026-01-M", std::nullopt),
            "duxam-run --runs postgresql://clerk@db.example/payroll 2026-01-M");
  EXPECT_EQ(RunsCommand("postgresql:///payroll?host=/run/postgresql", "2026 01", "pay roll"),
            "duxam-run --runs --schema 'pay roll' 'postgresql:///payroll?host=/run/postgresql' '2026 01'");
  EXPECT_EQ(RunsCommand("postgresql:///payroll", "-M", "payroll"),
            "duxam-run --runs --schema payroll postgresql:///payroll -- -M");
}

// FNV-1a of the one zero byte that ends an empty schema's name is
// 0x050c5d1f; the first key is "DUXR".
TEST(PeriodLockKey, IsFnv1aOfSchemaAndPeriodUnderAFixedFirstKey) {
  EXPECT_EQ(PeriodLockKey("", ""), (std::array<std::int32_t, 2>{0x44555852, 0x050c5d1f}));
  EXPECT_NE(PeriodLockKey("ab", "c")[1], PeriodLockKey("a", "bc")[1]);
  EXPECT_EQ(PeriodLockKey("public", "2026-01-M"), PeriodLockKey("public", "2026-01-M"));
  EXPECT_NE(PeriodLockKey("public", "2026-01-M")[1], PeriodLockKey("public", "2026-02-M")[1]);
}

#if DUXAM_TEST_POSTGRES
// A schema of the test's own (--schema) in a database of the test's on the
// test run's server, holding the sample payroll; dropped at the end.
class PostgresSample : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = std::make_unique<PostgresTestDatabase>();
    uri_ = database_->Argument();
    schema_ = "sample_" + std::to_string(getpid());
    const Outcome init = RunDuxamRun({"--init", uri_, "--schema", schema_});
    ASSERT_EQ(init.status, 0) << init.err;
    pg::Connection(uri_, schema_).Execute(ReadFile(DUXAM_SOURCE_DIR "/batch/sample_payroll.sql").c_str());
    sqlite_ = MakeSampleDatabase();
  }

  // The same command on both databases: the same status and output, the
  // run's moments aside, and the database's name in messages.
  void ExpectSame(const std::vector<std::string>& args) {
    std::vector<std::string> on_sqlite{sqlite_};
    on_sqlite.insert(on_sqlite.end(), args.begin(), args.end());
    std::vector<std::string> on_postgres{uri_, "--schema", schema_};
    on_postgres.insert(on_postgres.end(), args.begin(), args.end());
    const Outcome s = RunDuxamRun(on_sqlite);
    const Outcome p = RunDuxamRun(on_postgres);
    const std::regex moment("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    const auto plain = [&](std::string text, const std::string& name) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "DATABASE");
      return std::regex_replace(text, moment, "MOMENT");
    };
    std::string command;
    for (const std::string& a : args) command += " " + a;
    EXPECT_EQ(p.status, s.status) << command << "\n" << p.err;
    EXPECT_EQ(plain(p.out, uri_), plain(s.out, sqlite_)) << command;
    EXPECT_EQ(plain(p.err, uri_), plain(s.err, sqlite_)) << command;
  }

  // The same statements on both databases.
  void ExecuteOnBoth(const std::string& sql) {
    database_->Execute("SET search_path TO " + schema_ + "; " + sql);
    SqliteTestDatabase(sqlite_).Execute(sql);
  }

  // `table`'s Prestamo under a linguistic collation, where a new loan
  // 'a-01' (M-01's copy, on both databases) sorts before 'M-01'; in bytes
  // after it.
  void CollateLinguisticallyWithLoanA01(const std::string& table) {
    database_->Execute("SET search_path TO " + schema_ + "; ALTER TABLE " + table +
                       " ALTER COLUMN Prestamo TYPE TEXT COLLATE \"und-x-icu\"");
    ExecuteOnBoth("INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I,"
                  " Per_I, F_Ult_Int, Tasa_A, Base)"
                  " SELECT 'a-01', Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I,"
                  " F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo = 'M-01';"
                  "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) SELECT 'a-01', Codigo, Saldo FROM SLDMSP"
                  " WHERE Prestamo = 'M-01';");
  }

  std::unique_ptr<PostgresTestDatabase> database_;
  std::string uri_, schema_, sqlite_;
};

TEST_F(PostgresSample, RunsAsOnSqliteByteForByte) {
  ExpectSame({"2026-01-M", "--dry-run", "-q"});
  ExpectSame({"2026-01-M", "--format", "csv", "-q"});
  ExpectSame({"2026-01-Q2", "--format", "json", "-q", "--store-loan-updates"});
  ExpectSame({"2026-01-M", "--dry-run", "--format", "json", "-q"});
  ExpectSame({"2026-01-M", "--explain", "M-05"});
  ExpectSame({"2026-01-M", "--explain", "M-11", "--format", "json"});
  ExpectSame({"2026-01-M", "--loan", "M-05", "--loan", "M-01", "-q"});
  ExpectSame({"2026-01-Q2", "--revert", "--dry-run"});
  ExpectSame({"2026-01-Q2", "--revert", "-q"});
  ExpectSame({"--runs", "--format", "csv"});
  ExpectSame({"--runs", "2026-01-M", "--format", "json"});
  ExpectSame({"2026-02-M", "-q"});
  ExpectSame({"2026-01-M", "--explain", "Q-01"});

  // And the two hold the same rows, the runs' moments and host aside.
  database_->Execute("SET search_path TO " + schema_);
  SqliteTestDatabase sqlite(sqlite_);
  const std::set<std::string> moments = {"started", "finished", "host"};
  const Rows tables = {"TNM", "CPR", "CMP", "MSP", "SLDMSP", "VSV", "TAB_N", "RUNS", "TAB_N_REPLACED", "MSP_REPLACED"};
  EXPECT_EQ(database_->Dump(moments, tables), sqlite.Dump(moments, tables));
}

// Past one batch of the loan cursor, each next batch asked for while the
// loans before it are computed: 2,990 loans before the sample's, which
// then fall in the batch before the last.
TEST_F(PostgresSample, LoansOfSeveralBatchesRunAsOnSqlite) {
  database_->Execute("SET search_path TO " + schema_);
  SqliteTestDatabase sqlite(sqlite_);
  AddLoans(*database_, 2990);
  AddLoans(sqlite, 2990);
  ExpectSame({"2026-01-M", "--format", "csv", "-q"});
  ExpectSame({"2026-01-M", "--dry-run", "--format", "csv", "-q"});
}

// A dry run against stored rows that differ from the run's: a changed
// value, a row the run posts that is not stored (new), and stored rows the
// run does not post (gone), two of one loan and code among them, in their
// order. On both databases the same rows change the same way.
TEST_F(PostgresSample, DryRunShowsEachKindOfChangeAsOnSqlite) {
  ExpectSame({"2026-01-M", "-q"});
  ExecuteOnBoth("UPDATE TAB_N SET Valor = 98 WHERE Periodo = '2026-01-M' AND Prestamo = 'M-02';"
                "DELETE FROM TAB_N WHERE Periodo = '2026-01-M' AND Prestamo = 'M-05' AND Fila = 2;"
                "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor) VALUES"
                " ('2026-01-M', 'M-11', 3, 'SEGP', 7), ('2026-01-M', 'M-11', 4, 'SEGP', 8),"
                " ('2026-01-M', 'M-13', 2, 'INTP', 1.5);");
  // M-02 posts 99 under INTP, M-05 a second row SEGU 3, M-11 one SEGP row
  // and M-13 one INTP row.
  const Outcome dry = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "--dry-run", "--format", "csv", "-q"});
  EXPECT_EQ(dry.out,
            "Change,Prestamo,Concepto,Old,New\r\n"
            "changed,M-02,INTP,98,99\r\n"
            "new,M-05,SEGU,,3\r\n"
            "gone,M-11,SEGP,7,\r\n"
            "gone,M-11,SEGP,8,\r\n"
            "gone,M-13,INTP,1.5,\r\n")
      << dry.err;
  ExpectSame({"2026-01-M", "--dry-run", "--format", "csv", "-q"});
  ExpectSame({"2026-01-M", "--dry-run", "--loan", "M-11", "--loan", "M-02", "-q"});
}

// Loans come in byte order whatever the loan number's collation: under a
// linguistic one, lower-case 'a-01' sorts before 'M-01'; in bytes after.
TEST_F(PostgresSample, LoansComeInByteOrderUnderAnyCollation) {
  CollateLinguisticallyWithLoanA01("MSP");
  const Outcome dry = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "--dry-run", "--format", "csv", "-q"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  ASSERT_NE(dry.out.find("\nnew,a-01,"), std::string::npos) << dry.out;
  EXPECT_LT(dry.out.find("\nnew,M-01,"), dry.out.find("\nnew,a-01,")) << dry.out;
  ExpectSame({"2026-01-M", "--format", "csv", "-q"});
}

// A re-run's stored rows come in byte order whatever TAB_N's collation:
// under a linguistic one 'a-01' sorts before 'M-01', in bytes after (with
// the database's C collation they walk TAB_N's key instead). Merged in
// the run's order, every stored row is found unchanged.
TEST_F(PostgresSample, StoredRowsComeInByteOrderUnderAnyCollation) {
  CollateLinguisticallyWithLoanA01("TAB_N");
  ASSERT_EQ(RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "-q"}).status, 0);
  const Outcome again = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "--format", "csv"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("rows unchanged, 0 replaced, 0 new, 0 gone"), std::string::npos) << again.err;
  const Outcome dry = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "--dry-run", "--format", "csv", "-q"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\n");
}

// A run that stores waits for the period's lock at most --wait seconds,
// then ends with status 5 and writes nothing; a dry run takes no lock.
TEST_F(PostgresSample, PeriodLockHeldElsewhereEndsTheRun) {
  pg::Connection other(uri_, schema_);
  const auto key = PeriodLockKey(schema_, "2026-01-M");
  other.Query("SELECT pg_advisory_lock($1::integer, $2::integer)", {pg::Whole(key[0]), pg::Whole(key[1])});
  const Outcome held = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "-q", "--wait", "0.2"});
  EXPECT_EQ(held.status, 5) << held.err;
  EXPECT_NE(held.err.find("period '2026-01-M' is being stored by another run"), std::string::npos) << held.err;
  EXPECT_EQ(RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "-q", "--dry-run"}).status, 0);
  EXPECT_EQ(other.Query("SELECT count(*) FROM TAB_N").Value(0, 0).integer, 0);
  EXPECT_EQ(RunDuxamRun({uri_, "--schema", schema_, "2026-01-Q2", "-q"}).status, 0);
}

#endif  // DUXAM_TEST_POSTGRES

TEST(PostgresCommandLine, RefusesAPasswordAndSchemaForSqlite) {
  const Outcome password = RunDuxamRun({"postgresql://clerk:secret@db.example/payroll", "2026-01-M"});
  EXPECT_EQ(password.status, 2);
  EXPECT_EQ(password.err.find("secret"), std::string::npos) << password.err;
  EXPECT_EQ(RunDuxamRun({"payroll.db", "--schema", "payroll", "2026-01-M"}).status, 2);
}

// A folder of the test's own, and duxam-run run in it.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestPath(".folder");
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
  }
  Outcome Run(const std::vector<std::string>& args) {
    return RunDuxamRunWith(args, [this] {
      if (chdir(folder_.c_str()) != 0) _exit(127);
    });
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }
  std::string folder_;
};

// A libpq key=value string is no SQLite file to create or open: refused,
// pointing at URIs, no file made, and its password never shown. A file of
// such a name is reached by its path with a folder, and one that is there
// already by its name alone, its messages hiding what reads as a password.
TEST_F(InFolder, AKeyValueConnectionStringIsRefusedAndAFileOfSuchANameIsReachedByPath) {
  const std::string secret = "s3cret-and-4";
  const std::string conninfo = "host=db.example dbname=payroll user=clerk password=" + secret;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--init", conninfo}, {conninfo, "2026-01-M"}, {"--runs", conninfo},
        {conninfo, "2026-01-M", "--schema", "payroll"}, {" dbname = payroll", "2026-01-M", "--dry-run"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome refused = Run(args);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("postgresql://"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("./NAME"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(secret), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_TRUE(Files().empty()) << ::testing::PrintToString(Files());

  const Outcome init = Run({"--init", "./host=a.db"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"host=a.db"});
  std::filesystem::copy_file(MakeSampleDatabase(), folder_ + "/host=a.db",
                             std::filesystem::copy_options::overwrite_existing);
  const Outcome run = Run({"host=a.db", "2026-01-M", "--format", "csv", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + 12) << run.out;

  WriteFile(folder_ + "/" + conninfo, std::string(4096, 'x'));  // no SQLite database
  const Outcome shown = Run({conninfo, "2026-01-M"});
  EXPECT_EQ(shown.status, 5) << shown.err;
  EXPECT_NE(shown.err.find("password=***: not an SQLite database"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find(secret), std::string::npos) << shown.err;
}

// The texts a run sends to a server are UTF-8 or refused before it
// connects, by their option's name: the server here cannot be reached, so a
// text that passes ends the run at the connection (status 5). Paths go to no
// server and pass.
TEST(PostgresCommandLine, RefusesTextsThatAreNotUtf8BeforeConnecting) {
  const std::string nowhere = "postgresql:///payroll?host=" + TestPath(".no-server");
  struct Case {
    std::vector<std::string> args;
    const char* refused;  // the option the message names; nullptr: not refused
    int status = 2;       // when not refused: where the run ends instead
  };
  const Case cases[] = {
      {{nowhere, "2026-01-\xff"}, "PERIOD '2026-01-\\xFF'"},
      {{nowhere, "2026-01-M", "--loan", "M-01", "--loan", "M-\xe9"}, "--loan 'M-\\xE9'"},
      {{nowhere, "2026-01-M", "--explain", "M-\xc3"}, "--explain"},
      {{nowhere, "2026-01-M", "--note", "caf\xe9 au lait"}, "--note"},
      {{nowhere, "2026-01-M", "--schema", "pay\xe9"}, "--schema"},
      {{"--runs", nowhere, "\xed\xa0\x80"}, "PERIOD"},
      {{nowhere, "2026-01-M", "--note", "Jos\u00e9 \u65e5"}, nullptr, 5},
      {{nowhere, "2026-01-M", "-o", TestPath(".rows-\xe9.csv")}, nullptr, 5},
      {{nowhere, "2026-01-M", "--module", TestPath(".module-\xe9.so")}, nullptr, 6},  // no such module
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunDuxamRun(c.args);
    EXPECT_EQ(run.out, "");
    if (c.refused == nullptr) {
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_EQ(run.err.find("is not UTF-8"), std::string::npos) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind(std::string("duxam-run: ") + c.refused, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("is not UTF-8"), std::string::npos) << run.err;
  }
}

// On SQLite the texts stay bytes, as they were: a note that is not UTF-8 is
// kept as given.
TEST(PostgresCommandLine, KeepsTextsAsBytesOnSqlite) {
  const std::string db = MakeSampleDatabase();
  const Outcome run = RunDuxamRun({db, "2026-01-M", "-q", "--format", "csv", "--note", "caf\xe9"});
  EXPECT_EQ(run.status, 0) << run.err;
  Database stored(db, Access::kReadOnly);
  Statement note(stored, "SELECT hex(Note) FROM RUNS WHERE Run = 1");
  ASSERT_TRUE(note.Step());
  EXPECT_EQ(note.Column(0).bytes, "636166E9");
}

// An empty schema name is no schema: refused before connecting.
TEST(PostgresCommandLine, RefusesAnEmptySchemaName) {
  const std::string nowhere = "postgresql:///payroll?host=" + TestPath(".no-server");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--init", nowhere, "--schema", ""}, {nowhere, "2026-01-M", "--schema", ""}}) {
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--schema needs a schema's name"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace duxam::batch::testing
