// The PostgreSQL database: what the program makes of a connection URI
// before it connects, the period's lock key, and, on the test run's server
// (the fixture postgres_server), the sample payroll's runs giving what they
// give on SQLite, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "batch/postgres.hpp"
#include "batch/postgres_store.hpp"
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
        UriCase{"postgresql://clerk:secret@db.example/payroll?nosuchoption=1", {}, "not a connection URI", nullptr}));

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
  database_->Execute("SET search_path TO " + schema_ +
                     "; ALTER TABLE MSP ALTER COLUMN Prestamo TYPE TEXT COLLATE \"und-x-icu\"");
  ExecuteOnBoth("INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I,"
                " Per_I, F_Ult_Int, Tasa_A, Base)"
                " SELECT 'a-01', Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I,"
                " F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo = 'M-01';"
                "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) SELECT 'a-01', Codigo, Saldo FROM SLDMSP"
                " WHERE Prestamo = 'M-01';");
  const Outcome dry = RunDuxamRun({uri_, "--schema", schema_, "2026-01-M", "--dry-run", "--format", "csv", "-q"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  ASSERT_NE(dry.out.find("\nnew,a-01,"), std::string::npos) << dry.out;
  EXPECT_LT(dry.out.find("\nnew,M-01,"), dry.out.find("\nnew,a-01,")) << dry.out;
  ExpectSame({"2026-01-M", "--format", "csv", "-q"});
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

}  // namespace
}  // namespace duxam::batch::testing
