// What only a payroll database on a PostgreSQL server has: secrets kept out
// of the command line and the messages, a server that cannot be reached or
// refuses the login, a role that may only read, two storing runs of one
// period at once, a connection lost in the middle of a run, a schema that is
// not there, and what the server says by the way.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_state.hpp"
#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kCommandLine = 2;
constexpr int kBadDatabase = 5;

using Clock = std::chrono::steady_clock;

// A database of the test's on the test server holding the sample payroll.
std::unique_ptr<PostgresTestDatabase> PostgresSampleDatabase() {
  return std::unique_ptr<PostgresTestDatabase>(
      static_cast<PostgresTestDatabase*>(MakeSample(DatabaseKind::kPostgres).release()));
}

// One line on standard error, as every message of duxam-run, saying that
// nothing was written.
void ExpectOneMessage(const std::string& err) {
  EXPECT_EQ(err.rfind("duxam-run: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("; nothing was written\n"), std::string::npos) << err;
}

// A password on the command line shows in the process list: refused, and
// never repeated. libpq's own ways (PGPASSWORD, .pgpass, a service file)
// are the way in.
TEST(PostgreSQL, AURIWithAPasswordIsRefusedWithoutShowingIt) {
  const auto db = PostgresSampleDatabase();
  const std::string folder = UriEncoded(PostgresServer::Get().folder);
  const std::string secret = "Tr0ub4dor-and-3";
  for (const std::string& uri :
       {"postgresql://duxam_password:" + secret + "@/" + db->Name() + "?host=" + folder,
        db->UriFor(PostgresServer::kPasswordUser) + "&password=" + secret,
        "postgres://duxam_password:" + secret + "@/" + db->Name() + "?host=" + folder}) {
    SCOPED_TRACE(uri);
    const std::string before = db->Contents();
    const Outcome run = RunDuxamRun({uri, "2026-01-M"});
    EXPECT_EQ(run.status, kCommandLine) << run.err;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("PGPASSWORD"), std::string::npos) << run.err;
    EXPECT_EQ(db->Contents(), before);
  }
}

// Runs duxam-run with `name` set to `value` in its environment.
Outcome RunWithVariable(const std::vector<std::string>& args, const char* name, const std::string& value) {
  return RunDuxamRunWith(args, [&] { setenv(name, value.c_str(), 1); });
}

// The server that cannot be reached, the login it refuses: a clear message
// on one line, status 5, nothing written, and no password shown.
TEST(PostgreSQL, AServerThatCannotBeReachedOrRefusesTheLoginEndsTheRun) {
  const auto db = PostgresSampleDatabase();
  const std::string before = db->Contents();

  const std::string no_server = TestPath(".no-server");
  std::filesystem::create_directories(no_server);
  const Outcome unreachable = RunDuxamRun({PostgresUri(db->Name(), PostgresServer::kUser, no_server), "2026-01-M"});
  EXPECT_EQ(unreachable.status, kBadDatabase) << unreachable.err;
  ExpectOneMessage(unreachable.err);
  EXPECT_EQ(unreachable.out, "");

  const std::string wrong = "not-the-password-42";
  const Outcome refused =
      RunWithVariable({db->UriFor(PostgresServer::kPasswordUser), "2026-01-M"}, "PGPASSWORD", wrong);
  EXPECT_EQ(refused.status, kBadDatabase) << refused.err;
  EXPECT_EQ(refused.err.find(wrong), std::string::npos) << refused.err;
  ExpectOneMessage(refused.err);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(db->Contents(), before);

  // The same role with its password from the environment gets in.
  db->Execute("GRANT ALL ON ALL TABLES IN SCHEMA public TO duxam_password;"
             " GRANT ALL ON SCHEMA public TO duxam_password");
  const Outcome let_in = RunWithVariable({db->UriFor(PostgresServer::kPasswordUser), "2026-01-M", "--dry-run"},
                                         "PGPASSWORD", PostgresServer::Get().Password());
  EXPECT_EQ(let_in.status, 0) << let_in.err;
}

// A dry run and an explanation need only SELECT rights; a run that stores
// needs more and ends cleanly, writing nothing.
TEST(PostgreSQL, ARoleThatMayOnlyReadCanDryRunAndExplainButNotStore) {
  const auto db = PostgresSampleDatabase();
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  db->Execute("GRANT SELECT ON ALL TABLES IN SCHEMA public TO duxam_reader");
  db->Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");  // 97 becomes 193
  const std::string before = db->Contents();
  const std::string reader = db->UriFor(PostgresServer::kReader);

  const Outcome dry = RunDuxamRun({reader, "2026-01-M", "--dry-run", "--format", "csv"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nchanged,M-01,INTP,97,193\r\n");
  const Outcome explain = RunDuxamRun({reader, "2026-01-M", "--explain", "M-05"});
  EXPECT_EQ(explain.status, 0) << explain.err;
  EXPECT_NE(explain.out.find("posted"), std::string::npos) << explain.out;
  const Outcome runs = RunDuxamRun({reader, "--runs"});
  EXPECT_EQ(runs.status, 0) << runs.err;

  const Outcome store = RunDuxamRun({reader, "2026-01-M", "--format", "csv"});
  EXPECT_EQ(store.status, kBadDatabase) << store.err;
  ExpectOneMessage(store.err);
  EXPECT_EQ(store.out, "");
  EXPECT_EQ(db->Contents(), before);
}

// Waits until the database has `count` sessions besides the test's own that
// hold an advisory lock (a storing run takes one for its period first);
// false after 30 s.
bool WaitForAdvisoryLocks(PostgresTestDatabase& db, int count) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    const Rows held = db.Query("SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database"
                               " WHERE l.locktype = 'advisory' AND l.granted AND d.datname = current_database()");
    if (held == Rows{std::to_string(count)}) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A second storing run of the period while the first holds it waits at most
// --wait, then ends with status 5 and writes nothing: the period's rows are
// the first run's alone.
TEST(PostgreSQL, ASecondRunOfThePeriodWaitsAtMostItsWait) {
  const auto db = PostgresSampleDatabase();
  AddLoans(*db, 100'000);
  const std::string first_out = TestPath(".first.out"), first_err = TestPath(".first.err");
  const pid_t first = SpawnDuxamRun({db->Argument(), "2026-01-M", "--format", "csv", "--wait", "120"}, first_out,
                                    first_err);
  ASSERT_TRUE(WaitForAdvisoryLocks(*db, 1)) << "the first run took no lock";
  const auto start = Clock::now();
  const Outcome second = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv", "--wait", "1"});
  const auto waited = Clock::now() - start;
  ASSERT_EQ(WaitStatus(first), 0) << ReadFile(first_err);
  if (second.status == 0) {
    // The first ended within the second's wait: the second ran after it,
    // saw all of its rows and found each as it computed it.
    EXPECT_EQ(db->Query("SELECT Rows_Unchanged FROM RUNS WHERE Run = 2"),
              db->Query("SELECT Rows_Posted FROM RUNS WHERE Run = 1"));
  } else {
    EXPECT_EQ(second.status, kBadDatabase) << second.err;
    ExpectOneMessage(second.err);
    EXPECT_EQ(second.out, "");
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the second run waited past its --wait";
    EXPECT_EQ(db->Query("SELECT DISTINCT Run FROM TAB_N WHERE Periodo = '2026-01-M'"), (Rows{"1"}));
    EXPECT_EQ(db->Query("SELECT count(*) FROM RUNS"), (Rows{"2"}));  // run 0 and the first
  }
}

// A connection the server ends in the middle of the run (an administrator's
// pg_terminate_backend, a restart): status 5, a message, nothing written.
// Also where a module asks for other loans' balances, so that nearly every
// call looks one up: the lost connection shows in that look-up, and is no
// bad balance row.
TEST(PostgreSQL, AConnectionEndedInTheMiddleOfTheRunWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> module;
  };
  const Case cases[] = {{"the built module", {}},
                        {"a module asking for other loans' balances", {"--module", OTHER_BALANCE_MODULE_PATH}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto db = PostgresSampleDatabase();
    AddLoans(*db, 300'000);
    const RunState before = StateOf(*db);  // cheaper than every row of a big database
    const std::string out = TestPath(".run.out"), err = TestPath(".run.err");
    std::vector<std::string> args{db->Argument(), "2026-01-M", "--format", "csv", "--store-loan-updates"};
    args.insert(args.end(), c.module.begin(), c.module.end());
    const pid_t run = SpawnDuxamRun(args, out, err);
    // Once the run has its lock it reads and computes for seconds.
    ASSERT_TRUE(WaitForAdvisoryLocks(*db, 1)) << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Rows ended = db->Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    EXPECT_FALSE(ended.empty());
    const int status = WaitStatus(run);
    EXPECT_EQ(status, kBadDatabase) << ReadFile(err);
    ExpectOneMessage(ReadFile(err));
    EXPECT_EQ(StateOf(*db), before);
  }
}

// A schema that is not there is said to be missing, whatever the command;
// --init creates it, and refuses an empty name.
TEST(PostgreSQL, ASchemaThatDoesNotExistIsSaidToBeMissing) {
  const auto db = PostgresSampleDatabase();
  const std::string before = db->Contents();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"2026-01-M"}, {"2026-01-M", "--dry-run"}, {"2026-01-M", "--explain", "M-05"},
        {"2026-01-M", "--revert"}, {"--runs"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> command{db->Argument(), "--schema", "nosuch"};
    command.insert(command.end(), args.begin(), args.end());
    const Outcome run = RunDuxamRun(command);
    EXPECT_EQ(run.status, kBadDatabase) << run.err;
    EXPECT_NE(run.err.find(": schema 'nosuch' does not exist;"), std::string::npos) << run.err;
    ExpectOneMessage(run.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(db->Contents(), before);

  // A schema the role may not use is there, but not for it.
  db->Execute("CREATE SCHEMA closed");
  const Outcome closed = RunDuxamRun({db->UriFor(PostgresServer::kReader), "--schema", "closed", "--runs"});
  EXPECT_EQ(closed.status, kBadDatabase) << closed.err;
  EXPECT_NE(closed.err.find("may not use schema 'closed'"), std::string::npos) << closed.err;

  const Outcome empty = RunDuxamRun({"--init", db->Argument(), "--schema", ""});
  EXPECT_EQ(empty.status, kCommandLine) << empty.err;
  EXPECT_EQ(RunDuxamRun({"--init", db->Argument(), "--schema", "nosuch"}).status, 0);
  EXPECT_EQ(db->Query("SELECT count(*) FROM nosuch.runs"), (Rows{"1"}));
}

// What the server says by the way (a trigger's RAISE NOTICE, a WARNING) is
// a message of the program's: its prefix, one line, escaped.
TEST(PostgreSQL, ServerNoticesAreMessagesOfTheProgram) {
  const auto db = PostgresSampleDatabase();
  db->Execute("CREATE FUNCTION audit() RETURNS trigger LANGUAGE plpgsql AS"
              " $$BEGIN RAISE NOTICE 'run % stored', NEW.Run USING DETAIL = E'by\\nthe \\x1b[2Jclerk';"
              " RAISE WARNING 'audit table full'; RETURN NULL; END$$;"
              "CREATE TRIGGER audit AFTER INSERT ON RUNS FOR EACH ROW EXECUTE FUNCTION audit()");
  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "-q", "--format", "csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "duxam-run: " + db->Argument() + ": NOTICE: run 1 stored. DETAIL: by. the \\x1B[2Jclerk.\n" +
                         "duxam-run: " + db->Argument() + ": WARNING: audit table full.\n");

  // The server's warning at the login itself: a collation version recorded
  // for the database that is not the system's.
  db->Execute("UPDATE pg_database SET datcollversion = '0.1-not-this-one' WHERE datname = current_database()");
  const Outcome login = RunDuxamRun({db->Argument(), "2026-01-M", "-q", "--format", "csv", "--dry-run"});
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.err.rfind("duxam-run: " + db->Argument() + ": WARNING: database \"" + db->Name() + "\"", 0), 0u)
      << login.err;
  EXPECT_EQ(std::count(login.err.begin(), login.err.end(), '\n'), 1) << login.err;
}

// The readers of --jobs: connections of their own that import the run's
// snapshot and read ranges of the loan key.

struct Ran {
  Outcome outcome;
  std::string database;  // every table afterwards, but for when runs started and finished
};

// A run of period 2026-01-M on a copy of `base`.
Ran RunOnCopy(TestDatabase& base, std::vector<std::string> args) {
  const auto copy = CopyOf(base, ".copy");
  args.insert(args.begin(), {copy->Argument(), "2026-01-M"});
  Ran ran{RunDuxamRun(args), ""};
  copy->WaitForOtherSessions();
  ran.database = copy->Dump({"started", "finished"});
  return ran;
}

// A role of its own that may open one connection at a time (a superuser
// has no such limit), owning the database's tables so that it may migrate
// them; dropped at the end.
class OneConnectionRole {
 public:
  explicit OneConnectionRole(PostgresTestDatabase& db) : db_(db), name_("duxam_one_" + std::to_string(getpid())) {
    PostgresTestDatabase::Admin().Run("DROP ROLE IF EXISTS " + name_ + "; CREATE ROLE " + name_ +
                                      " LOGIN CONNECTION LIMIT 1");
    db_.Execute("GRANT CREATE ON SCHEMA public TO " + name_ +
                "; DO $$ DECLARE t text; BEGIN FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public'"
                " LOOP EXECUTE format('ALTER TABLE %I OWNER TO " + name_ + "', t); END LOOP; END $$");
  }
  ~OneConnectionRole() {
    db_.WaitForOtherSessions();
    db_.Execute("REASSIGN OWNED BY " + name_ + " TO " + PostgresServer::kUser + "; DROP OWNED BY " + name_);
    PostgresTestDatabase::Admin().Run("DROP ROLE " + name_);
  }
  std::string Uri() const { return db_.UriFor(name_); }

 private:
  PostgresTestDatabase& db_;
  std::string name_;
};

constexpr const char* kOneConnection = "; the loans are read on the run's one connection\n";

// The loans read by three readers and by the run's one connection give the
// same output, messages and tables: a run that stores, a dry run, a run
// ended at a stop message, a run with loans without a balance in ranges
// far apart, a loan without a number, and loan numbers whose collation
// sorts otherwise than their bytes (the ranges are cut, and read, in byte
// order).
TEST(PostgreSQL, ReadersOfTheRunsSnapshotGiveTheRunOfOneConnection) {
  const auto base = MakeDatabaseOfManyLoans(DatabaseKind::kPostgres, 3'000);
  base->Execute("UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT';"
                "UPDATE MSP SET F_Ult_Int = '2026-01-20', Per_I = 30"
                " WHERE Prestamo LIKE 'G-%' AND substr(Prestamo, 3)::int % 97 = 0");
  const auto bad = CopyOf(*base, ".bad");
  bad->Execute("DELETE FROM SLDMSP WHERE Prestamo IN ('G-0001700', 'M-13')");
  // A loan without a number, where no key says it is a loan's: last in
  // PostgreSQL's order, so in the last range.
  const auto numberless = CopyOf(*base, ".numberless");
  numberless->Execute("ALTER TABLE MSP DROP CONSTRAINT msp_pkey; ALTER TABLE MSP ALTER COLUMN Prestamo DROP NOT NULL;"
                      "INSERT INTO MSP SELECT NULL, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad,"
                      " Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo = 'G-0000001'");
  // Lower-case numbers: in bytes after every upper-case one, in the
  // collation's order beside them.
  const auto collated = CopyOf(*base, ".collated");
  collated->Execute("INSERT INTO MSP SELECT lower(Prestamo), Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
                    " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo LIKE 'G-00010%';"
                    "INSERT INTO SLDMSP SELECT lower(Prestamo), Codigo, Saldo FROM SLDMSP"
                    " WHERE Prestamo LIKE 'G-00010%';"
                    "ALTER TABLE MSP ALTER COLUMN Prestamo TYPE TEXT COLLATE \"und-x-icu\"");
  ASSERT_EQ(collated->Query("SELECT count(*) FROM MSP WHERE Prestamo < 'G-0001001'"
                            " AND Prestamo COLLATE \"C\" > 'G-0001001'"),
            (Rows{"2"}));  // g-0001000 and g-0001001 (a lower case before its upper) but not in bytes

  struct Case {
    const char* kind;
    TestDatabase& database;
    std::vector<std::string> options;
    int status;
  };
  const Case cases[] = {
      {"a run that stores its rows and the loans' fields", *base,
       {"--store-loan-updates", "--format", "csv", "--on-stop", "continue"}, 0},
      {"a dry run", *base, {"--dry-run", "--format", "json", "--on-stop", "continue"}, 0},
      {"a run ended at the first stop message", *base, {"--on-stop", "end"}, 3},
      {"a run with bad rows", *bad, {"--store-loan-updates", "--on-stop", "continue"}, 4},
      {"loan numbers of another collation", *collated, {"--format", "csv", "--on-stop", "continue"}, 0},
      {"a loan without a number", *numberless, {"--on-stop", "continue"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::string> one = c.options, four = c.options;
    one.insert(one.end(), {"--jobs", "1"});
    four.insert(four.end(), {"--jobs", "4"});
    const Ran on_one = RunOnCopy(c.database, one);
    const Ran on_four = RunOnCopy(c.database, four);
    EXPECT_EQ(on_one.outcome.status, c.status) << on_one.outcome.err;
    EXPECT_EQ(on_four.outcome.status, on_one.outcome.status);
    EXPECT_EQ(on_four.outcome.out, on_one.outcome.out);
    EXPECT_EQ(WithoutElapsed(on_four.outcome.err), WithoutElapsed(on_one.outcome.err));
    EXPECT_EQ(on_four.outcome.err.find(kOneConnection), std::string::npos) << on_four.outcome.err;
    EXPECT_TRUE(on_four.database == on_one.database) << "the databases differ";
    EXPECT_NE(on_one.outcome.err.find("stop: Prestamo G-0000097 "), std::string::npos) << on_one.outcome.err;
  }
}

// Another connection commits a loan's new balance after the run took its
// snapshot and before its readers connect: it holds MSP locked, so that the
// run waits at its first read of MSP (the count of the loans, after the
// reads that took its snapshot), and commits once the run waits. The run
// computes the balance its snapshot holds, so that a dry run after it finds
// that one loan changed.
TEST(PostgreSQL, ReadersDoNotSeeACommitAfterTheRunsSnapshot) {
  const auto db = MakeDatabaseOfManyLoans(DatabaseKind::kPostgres, 3'000);
  auto& pg = static_cast<PostgresTestDatabase&>(*db);
  PgConnection edit(pg.Name());
  edit.Run("BEGIN; UPDATE SLDMSP SET Saldo = 90000 WHERE Prestamo = 'G-0002900'; LOCK TABLE MSP");
  Outcome run;
  std::thread running([&] { run = RunDuxamRun({db->Argument(), "2026-01-M", "--jobs", "4", "--format", "csv"}); });
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (db->Query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                   " AND wait_event_type = 'Lock'") != Rows{"1"} &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  edit.Run("COMMIT");
  running.join();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find(kOneConnection), std::string::npos) << run.err;
  const Outcome dry = RunDuxamRun({db->Argument(), "2026-01-M", "--dry-run", "--format", "csv"});
  const std::string header = "Change,Prestamo,Concepto,Old,New\r\n";
  ASSERT_EQ(dry.out.substr(0, header.size()), header) << dry.out;
  EXPECT_EQ(dry.out.substr(header.size(), 23), "changed,G-0002900,INTP,") << dry.out;
  EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 2) << dry.out;
  EXPECT_NE(dry.err.find("against the stored rows: 0 new, 1 changed, 0 gone"), std::string::npos) << dry.err;
}

// Where the server refuses the readers' connections (here the role's
// CONNECTION LIMIT), the run says so and reads on its own connection, with
// the output of --jobs 1. A run that migrates the schema reads there
// anyway, so tries no other connection.
TEST(PostgreSQL, ARefusedReaderConnectionLeavesTheRunOnItsOwn) {
  const auto base = MakeDatabaseOfManyLoans(DatabaseKind::kPostgres, 1'000);
  auto& pg = static_cast<PostgresTestDatabase&>(*base);
  const OneConnectionRole role(pg);
  const auto copy = CopyOf(*base, ".copy");
  const Outcome one = RunDuxamRun({copy->Argument(), "2026-01-M", "--jobs", "1", "--format", "csv"});
  ASSERT_EQ(one.status, 0) << one.err;

  const Outcome refused = RunDuxamRun({role.Uri(), "2026-01-M", "--jobs", "4", "--format", "csv"});
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(refused.out, one.out);
  EXPECT_EQ(refused.err.rfind("duxam-run: " + role.Uri() + ": cannot connect: ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("too many connections for role"), std::string::npos) << refused.err;
  EXPECT_EQ(WithoutElapsed(refused.err.substr(refused.err.find(kOneConnection) + std::strlen(kOneConnection))),
            WithoutElapsed(one.err));

  MakeTodaysSchema(*base);
  const Outcome migrating = RunDuxamRun({role.Uri(), "2026-01-M", "--jobs", "4", "--format", "csv"});
  EXPECT_EQ(migrating.status, 0) << migrating.err;
  EXPECT_EQ(migrating.out, one.out);
  EXPECT_EQ(migrating.err.find("cannot connect"), std::string::npos) << migrating.err;
  EXPECT_NE(migrating.err.find("schema was migrated"), std::string::npos) << migrating.err;
}

}  // namespace
}  // namespace duxam::batch::testing
