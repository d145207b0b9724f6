// What only a payroll database on a MariaDB server has: the mariadb:// URI
// read and refused before connecting, the database named once, a schema
// without its version marker refused, --init cut short and finished by the
// next, tables that cannot roll back refused, the period's named lock, and
// loan numbers that differ only by trailing spaces, run as on SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "batch/store/mariadb/mariadb.hpp"
#include "batch/store/mariadb/mariadb_store.hpp"
#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kCommandLine = 2;
constexpr int kBadDatabase = 5;

// The URI's parts as the connection takes them, and the refusals, each
// before anything is sent anywhere.
TEST(MariadbUri, ReadsItsPartsAndRefusesWhatItCannotTakeWithoutShowingSecrets) {
  struct Case {
    const char* uri;
    const char* refusal;  // a word of the refusal; nullptr: read
    const char* user = nullptr;
    const char* host = nullptr;
    unsigned port = 0;
    const char* database = nullptr;
    const char* socket = nullptr;
    bool tcp = false;
    my::Tls tls = my::Tls::kVerified;
  };
  const Case cases[] = {
      {"mariadb://clerk@db.example:3307/payroll", nullptr, "clerk", "db.example", 3307, "payroll", nullptr, true},
      {"mysql://db.example/payroll?tls=unverified", nullptr, nullptr, "db.example", 0, "payroll", nullptr, true,
       my::Tls::kUnverified},
      // localhost is the Unix socket, as MariaDB's clients take it.
      {"mariadb://clerk@localhost/payroll", nullptr, "clerk", "localhost", 0, "payroll"},
      {"mariadb:///pay%20roll?socket=/run/my%20sql.sock", nullptr, nullptr, nullptr, 0, "pay roll",
       "/run/my sql.sock"},
      {"mariadb://[::1]:3306/payroll?tls=off", nullptr, nullptr, "::1", 3306, "payroll", nullptr, true, my::Tls::kOff},
      {"mariadb://localhost", nullptr, nullptr, "localhost"},
      {"mariadb://clerk:s3cret@db.example/payroll", "holds a password"},
      {"mariadb://clerk:@db.example/payroll", "holds a password"},
      {"mariadb://db.example/payroll?password=s3cret", "holds a password"},
      {"mysql://db.example/payroll?pass%77ord=s3cret", "holds a password"},
      {"mariadb://db.example:0/payroll", "port"},
      {"mariadb://db.example:99999/payroll", "port"},
      {"mariadb://db.example:33o6/payroll", "port"},
      {"mariadb://db.example/pay/roll", "more than a database"},
      {"mariadb://db.example/payroll?sslmode=disable", "option sslmode"},
      {"mariadb://db.example/payroll?tls=maybe", "option tls"},
      {"mariadb://db.example/payroll?socket=/run/s.sock", "both a TCP host"},
      {"mariadb://db.example/pay%2", "percent-encoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const my::UriDecision d = my::ReadUri(c.uri);
    if (c.refusal != nullptr) {
      ASSERT_TRUE(d.refusal.has_value());
      EXPECT_NE(d.refusal->find(c.refusal), std::string::npos) << *d.refusal;
      EXPECT_EQ(d.refusal->find("s3cret"), std::string::npos) << *d.refusal;
      continue;
    }
    ASSERT_FALSE(d.refusal.has_value()) << *d.refusal;
    const my::Uri& u = *d.uri;
    EXPECT_EQ(u.user.value_or("(none)"), c.user ? c.user : "(none)");
    EXPECT_EQ(u.host.value_or("(none)"), c.host ? c.host : "(none)");
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.database.value_or("(none)"), c.database ? c.database : "(none)");
    EXPECT_EQ(u.socket.value_or("(none)"), c.socket ? c.socket : "(none)");
    EXPECT_EQ(u.Tcp(), c.tcp);
    EXPECT_EQ(u.tls, c.tls);
  }
}

TEST(MariadbUri, MessagesShowItWithEveryPasswordMasked) {
  EXPECT_EQ(MariadbWithoutPassword("mariadb://clerk:s3cret@db.example/payroll"),
            "mariadb://clerk:***@db.example/payroll");
  EXPECT_EQ(MariadbWithoutPassword("mysql://db.example/payroll?tls=off&password=s3cret&socket=/s"),
            "mysql://db.example/payroll?tls=off&password=***&socket=/s");
  EXPECT_EQ(MariadbWithoutPassword("mariadb://db.example/a@b"), "mariadb://db.example/a@b");
}

// The named lock of two periods, or of one period of two databases, is
// not the same; it fits GET_LOCK's 64 characters whatever the names.
TEST(MariadbUri, EachDatabaseAndPeriodHasALockOfItsOwn) {
  const std::string a = MariadbLockName("mariadb://h/payroll", "2026-01-M");
  EXPECT_NE(a, MariadbLockName("mariadb://h/payroll", "2026-01-Q2"));
  EXPECT_NE(a, MariadbLockName("mariadb://h/payroll2", "2026-01-M"));
  EXPECT_NE(MariadbLockName("ab", "c"), MariadbLockName("a", "bc"));
  EXPECT_LE(MariadbLockName(std::string(500, 'x'), std::string(500, 'y')).size(), 64u);
}

std::unique_ptr<MariadbTestDatabase> MariadbSample() {
  return std::unique_ptr<MariadbTestDatabase>(
      static_cast<MariadbTestDatabase*>(MakeSample(DatabaseKind::kMariadb).release()));
}

// The database is named once, by the URI or by --schema; a password is
// refused before connecting and never shown; a database that is not there
// is the database's failure.
TEST(MariaDB, TheDatabaseIsNamedOnceAndAPasswordNever) {
  const auto db = MariadbSample();
  const std::string socket = MariadbServer::Get().Socket();
  const std::string bare = "mariadb://duxam@localhost?socket=" + socket;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"mariadb://duxam:s3cret@localhost/" + db->Name() + "?socket=" + socket, "2026-01-M"}, kCommandLine,
       "[client] group of ~/.my.cnf"},
      {{"--schema", db->Name(), db->Argument(), "2026-01-M"}, kCommandLine, "name it once"},
      {{"--schema", "", bare, "2026-01-M"}, kCommandLine, "--schema needs a database's name"},
      {{bare, "2026-01-M"}, kCommandLine, "names no database"},
      {{"--schema", "no_such_payroll", bare, "2026-01-M"}, kBadDatabase, "no such database no_such_payroll"},
      {{"mariadb://duxam@localhost/no_such_payroll?socket=" + socket, "--runs"}, kBadDatabase,
       "no such database no_such_payroll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome run = RunDuxamRun(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // --schema names the database where the URI names none.
  const Outcome run = RunDuxamRun({"--schema", db->Name(), bare, "2026-01-M", "--format", "csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(db->Query("SELECT count(*) FROM TAB_N"), (Rows{"12"}));
}

// DDL commits itself here: an --init cut short after any of its statements
// leaves a schema without its version marker, which every command refuses
// and the next --init finishes into the schema a whole one makes.
TEST(MariaDB, AnInitCutShortAnywhereIsRefusedThenFinishedByTheNext) {
  const auto whole = MakeEmptyDatabase(DatabaseKind::kMariadb);
  ASSERT_EQ(RunDuxamRun({"--init", whole->Argument()}).status, 0);
  const std::string expected = whole->Dump();
  // The statements as --init runs them, one at a time.
  const std::string script = kMariadbSchemaSql;
  std::vector<std::string> statements;
  for (std::size_t at = 0; at < script.size();) {
    const std::size_t end = script.find(";\n", at);
    statements.push_back(script.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? script.size() : end + 2;
  }
  ASSERT_GT(statements.size(), 10u);
  // Cut short before its last statement, the one that marks the version.
  for (std::size_t done = 0; done + 1 < statements.size(); ++done) {
    SCOPED_TRACE("after statement " + std::to_string(done));
    const auto db = MakeEmptyDatabase(DatabaseKind::kMariadb);
    std::string sql;
    for (std::size_t i = 0; i < done; ++i) sql += statements[i] + ";\n";
    if (!sql.empty()) db->Execute(sql);
    const Outcome refused = RunDuxamRun({"--runs", db->Argument()});
    EXPECT_EQ(refused.status, kBadDatabase) << refused.err;
    EXPECT_NE(refused.err.find("no schema version marker"), std::string::npos) << refused.err;
    const Outcome init = RunDuxamRun({"--init", db->Argument()});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(db->Dump(), expected);
  }
  // A finished one is not made again.
  const Outcome again = RunDuxamRun({"--init", whole->Argument()});
  EXPECT_EQ(again.status, kBadDatabase);
  EXPECT_NE(again.err.find("holds the payroll's tables already"), std::string::npos) << again.err;
}

// A table that cannot roll back would keep half a run: refused before the
// first loan, the database as it was.
TEST(MariaDB, TablesThatAreNotInnoDBAreRefusedBeforeTheFirstLoan) {
  const auto db = MariadbSample();
  db->Execute("ALTER TABLE TAB_N_REPLACED ENGINE=MyISAM");
  const std::string before = db->Contents();
  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M"});
  EXPECT_EQ(run.status, kBadDatabase);
  EXPECT_NE(run.err.find("must be InnoDB"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("TAB_N_REPLACED (MyISAM)"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("loans read"), std::string::npos) << run.err;
  EXPECT_TRUE(db->Contents() == before);
}

// A write the database owner's trigger or constraint refuses is bad input
// naming the table and its triggers (the server's error names no trigger),
// the database as it was; a zero date stored by a laxer session is a bad
// row, as any date that is no real one.
TEST(MariaDB, RefusedWritesAndZeroDatesAreBadInput) {
  struct Case {
    const char* kind;
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"trigger", "CREATE TRIGGER closed_period BEFORE INSERT ON TAB_N FOR EACH ROW"
                  " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'period closed'",
       "duxam-run: table TAB_N: its trigger 'closed_period' refused the run's values: period closed; nothing was "
       "written\n"},
      {"constraint", "ALTER TABLE TAB_N ADD CONSTRAINT small CHECK (Valor < 50)",
       "duxam-run: table TAB_N: the table refused the run's values: CONSTRAINT `small` failed for `"},
      {"zero date", "SET SESSION sql_mode = ''; UPDATE MSP SET F_Ult_Int = '0000-00-00' WHERE Prestamo = 'M-01'",
       "duxam-run: MSP row 'M-01', field F_Ult_Int: '0000-00-00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto db = MariadbSample();
    db->Execute(c.sql);
    const std::string before = db->Contents();
    const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(db->Contents() == before);
  }
}

// A storing run waits at most --wait for the period's named lock.
TEST(MariaDB, AStoringRunWaitsAtMostItsWaitForThePeriodsLock) {
  const auto db = MariadbSample();
  MyConnection holder(db->Name());
  const std::string name = MariadbLockName(db->Argument() + "\n" + db->Name(), "2026-01-M");
  ASSERT_EQ(holder.Run("SELECT GET_LOCK('" + name + "', 0)").rows.at(0).at(0), "1");
  const std::string before = db->Contents();
  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--wait", "0.3"});
  EXPECT_EQ(run.status, kBadDatabase);
  EXPECT_NE(run.err.find("period '2026-01-M' is being stored by another run; waited 0.3 s for it (--wait)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(db->Contents() == before);
  // Another period, and a dry run, take no such lock.
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-Q2", "--wait", "0"}).status, 0);
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-M", "--dry-run", "--wait", "0"}).status, 0);
  holder.Run("SELECT RELEASE_LOCK('" + name + "')");
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-M", "--wait", "0"}).status, 0);
}

// InnoDB's UPDATE writes over the latest committed row, not the one the
// run's snapshot read: a loan another session changed meanwhile is read
// again with a locking read, and the run refused rather than overwrite the
// change. The other session holds its change uncommitted until the run
// waits on its lock, then commits it.
TEST(MariaDB, ALoanChangedWhileTheRunComputedIsNotOverwritten) {
  const auto db = MariadbSample();
  MyConnection other(db->Name());
  other.Run("START TRANSACTION; UPDATE MSP SET Per_I = 7 WHERE Prestamo = 'M-04'");
  const std::string out = TestPath(".out"), err = TestPath(".err");
  const pid_t pid = SpawnDuxamRun({db->Argument(), "2026-01-M", "--store-loan-updates", "--wait", "20"}, out, err);
  // The run reads its snapshot at once; its locking read of M-04 waits.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (db->Query("SELECT count(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%run_loans%FOR UPDATE'") !=
             Rows{"1"} &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  other.Run("COMMIT");
  const int status = WaitStatus(pid);
  EXPECT_EQ(status, kBadDatabase) << ReadFile(err);
  EXPECT_NE(ReadFile(err).find("loan 'M-04' of MSP was changed by another session"), std::string::npos)
      << ReadFile(err);
  EXPECT_EQ(db->Query("SELECT Per_I FROM MSP WHERE Prestamo = 'M-04'"), (Rows{"7"}));
  EXPECT_EQ(db->Query("SELECT count(*) FROM TAB_N"), (Rows{"0"}));
  // Run again, it stores over the change it has now read.
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
}

// Loan numbers that differ only by trailing spaces are two loans, in byte
// order, as on SQLite: every command's output is SQLite's, byte for byte.
// The record's times (RUNS.Started, Finished: "2026-01-31T09:15:02Z",
// "2026-01-31 09:15" in the runs' table) blanked: the two databases' runs
// happen a moment apart.
std::string WithoutTimes(const std::string& text) {
  static const std::regex kTime(R"(\d{4}-\d\d-\d\d(T\d\d:\d\d:\d\dZ| \d\d:\d\d))");
  return std::regex_replace(text, kTime, "TIME");
}

TEST(MariaDB, TheSamplesCommandsPrintSqlitesBytesWithKeysDifferingByTrailingSpaces) {
  const auto maria = MariadbSample();
  const auto lite = MakeSample(DatabaseKind::kSqlite);
  const std::string extra =
      "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I,"
      " F_Ult_Int, Tasa_A, Base) VALUES"
      " ('M-01 ', 'E-901', 'PER', 'M', '2025-06-01', 10000, 'A', 12, 30, '2025-12-31', 0, ''),"
      " ('M-01  ', 'E-902', 'PER', 'M', '2025-06-01', 20000, 'A', 12, 30, '2025-12-31', 2, '');"
      "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES ('M-01 ', 'PER', 5000.25), ('M-01  ', 'PER', 0.1);";
  maria->Execute(extra);
  lite->Execute(extra);
  // DB stands for the database's argument.
  const std::vector<std::vector<std::string>> commands = {
      {"DB", "2026-01-M", "--format", "csv"},
      {"DB", "2026-01-Q2", "--store-loan-updates"},
      {"DB", "2026-01-M", "--dry-run", "--format", "json"},
      {"DB", "2026-01-M", "--explain", "M-01 "},
      {"--runs", "DB"},
      {"--periods", "DB", "--format", "csv"},
      {"DB", "--show", "2026-01-M@1", "--format", "jsonl"},
      {"DB", "2026-01-M"},
      {"DB", "--diff", "2026-01-M@1", "2026-01-M@2"},
      {"DB", "2026-01-M", "--revert"},
      {"DB", "2026-01-M", "--loan", "M-01  ", "--format", "csv"},
      {"DB", "2026-01-M", "--loan", "M-01 ", "--dry-run"},
  };
  for (const auto& command : commands) {
    std::string shown;
    for (const std::string& word : command) shown += word + " ";
    SCOPED_TRACE(shown);
    const auto run = [&](TestDatabase& db) {
      std::vector<std::string> args = command;
      std::replace(args.begin(), args.end(), std::string("DB"), db.Argument());
      return RunDuxamRun(args);
    };
    const Outcome m = run(*maria);
    const Outcome s = run(*lite);
    EXPECT_EQ(m.status, s.status) << m.err << s.err;
    EXPECT_EQ(WithoutTimes(m.out), WithoutTimes(s.out));
  }
  // The two loans of trailing spaces posted rows of their own.
  EXPECT_EQ(maria->Query("SELECT concat('[', Prestamo, ']'), Valor FROM TAB_N WHERE Prestamo LIKE 'M-01 %'"
                         " AND Fila = 1 ORDER BY Prestamo COLLATE utf8mb4_nopad_bin"),
            lite->Query("SELECT '[' || Prestamo || ']', Valor FROM TAB_N WHERE Prestamo LIKE 'M-01 %'"
                        " AND Fila = 1 ORDER BY Prestamo"));
}

// Each loan's balance is the one SQLite's join finds, over more loans than
// the server gives at once and more balances than it gives at once: loans
// of another payroll type between the run's (their balances read and
// passed over), balances of no loan and of another concept of a loan,
// loans with no balance (left out), keys that differ from a loan's only by
// trailing spaces. A type of a fifth of the loans (read along its index)
// and one of four fifths (along MSP's key): each run's rows and the loans
// it leaves out are SQLite's, byte for byte.
TEST(MariaDB, BalancesAreTheJoinsOverManyBatches) {
  const auto maria = MariadbSample();
  const auto lite = MakeSample(DatabaseKind::kSqlite);
  std::string loans, balances;
  const auto add = [](std::string& list, const std::string& row) { list += (list.empty() ? "" : ",") + row; };
  for (int i = 1; i <= 9000; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "G-%05d", i);
    const std::string prestamo = std::string(number) + (i % 19 == 0 ? "  " : "");
    add(loans, "('" + prestamo + "', 'E-" + std::to_string(i) + "', 'PER', '" + (i % 5 == 0 ? "M" : "Q") +
                   "', '2025-06-01', " + std::to_string(1000 + i) + ", 'A', 12, 30, '2025-12-31', 0, '')");
    if (i % 11 != 0) add(balances, "('" + prestamo + "', 'PER', " + std::to_string(100 + i) + ".25)");
    if (i % 13 == 0) add(balances, "('" + prestamo + "', 'AAA', 5)");
    if (i % 17 == 0) add(balances, "('" + std::string(number) + " ', 'PER', 7)");
  }
  const std::string extra =
      "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I,"
      " F_Ult_Int, Tasa_A, Base) VALUES " + loans + ";"
      "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES " + balances + ";";
  maria->Execute(extra + "ANALYZE TABLE MSP;");
  lite->Execute(extra);
  for (const char* periodo : {"2026-01-M", "2026-01-Q2"}) {
    SCOPED_TRACE(periodo);
    const auto run = [&](TestDatabase& db) {
      return RunDuxamRun({db.Argument(), periodo, "--keep-going", "--max-left-out", "1000", "--format", "csv"});
    };
    const Outcome m = run(*maria);
    const Outcome s = run(*lite);
    EXPECT_EQ(s.status, 10) << s.err;
    EXPECT_EQ(m.status, s.status) << m.err;
    EXPECT_EQ(m.out, s.out);
    // The summary's elapsed time is each run's own.
    static const std::regex kElapsed(R"(elapsed +[0-9.]+ s)");
    EXPECT_EQ(std::regex_replace(m.err, kElapsed, "elapsed"), std::regex_replace(s.err, kElapsed, "elapsed"));
  }
}

}  // namespace
}  // namespace duxam::batch::testing
