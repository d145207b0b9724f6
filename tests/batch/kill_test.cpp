// A run killed at any moment (kill -9) leaves the database as it was before
// the run or with the whole run committed, never half, and sound; so does a
// database server killed with it. A connection killed in the commit leaves
// the outcome unknown to the run, which says how to see it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "run_state.hpp"

namespace duxam::batch::testing {
namespace {

// Loans enough for a run to take a noticeable while.
constexpr int kLoans = 60'000;

class KillRun : public OnEveryDatabase {};

TEST_P(KillRun, LeavesTheDatabaseAsBeforeOrFullyCommitted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database several times too slowly for the suite; "
                  "atomicity is the database's and is proven by the normal build";
#endif
  const auto base = MakeDatabaseOfManyLoans(Kind(), kLoans);
  const RunState before = StateOf(*base);

  auto copy = CopyOf(*base, ".copy.db");
  const auto args = [&] {
    return std::vector<std::string>{copy->Argument(), "2026-01-M", "--store-loan-updates", "--format", "csv"};
  };
  const auto start = std::chrono::steady_clock::now();
  {
    const Outcome first = RunDuxamRun(args());
    ASSERT_EQ(first.status, 0) << first.err;
  }
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const RunState committed = StateOf(*copy);
  ASSERT_NE(committed, before);

  // Kills spread over the run, most near its end, where it writes.
  int killed = 0, as_before = 0;
  for (const double at : {0.1, 0.4, 0.7, 0.85, 0.9, 0.95, 0.98, 1.0, 1.05}) {
    SCOPED_TRACE("killed at " + std::to_string(at) + " of a run");
    copy.reset();
    copy = CopyOf(*base, ".copy.db");
    const pid_t pid = SpawnDuxamRun(args(), TestPath(".copy.out"), TestPath(".copy.err"));
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole_run * at));
    kill(pid, SIGKILL);
    killed += WaitStatus(pid) == -SIGKILL ? 1 : 0;
    copy->WaitForOtherSessions();
    const RunState after = StateOf(*copy);
    as_before += after == before ? 1 : 0;
    EXPECT_TRUE(after == before || after == committed)
        << "before: " << Describe(before) << "\ncommitted: " << Describe(committed)
        << "\nafter the kill: " << Describe(after);
  }
  EXPECT_GT(killed, 0) << "no run was killed midway";
  std::printf("%d runs killed midway; %d left the database as before\n", killed, as_before);
}

// --show and --diff (its side @new computed as a dry run computes it) only
// read: killed at any moment, they leave the database byte for byte as it was.
TEST_P(KillRun, AReadKilledLeavesTheDatabaseAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database several times too slowly for the suite";
#endif
  const auto base = MakeDatabaseOfManyLoans(Kind(), kLoans);
  const std::string before = base->Contents();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"--diff", "2026-01-M", "2026-01-M@new"}, {"--show", "2026-01-M@1"}}) {
    std::vector<std::string> args{base->Argument(), "--format", "csv"};
    args.insert(args.end(), command.begin(), command.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto start = std::chrono::steady_clock::now();
    {
      const Outcome first = RunDuxamRun(args);
      ASSERT_EQ(first.status, 0) << first.err;
    }
    const auto whole = std::chrono::steady_clock::now() - start;
    for (const double at : {0.2, 0.5, 0.9}) {
      const pid_t pid = SpawnDuxamRun(args, TestPath(".read.out"), TestPath(".read.err"));
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole * at));
      kill(pid, SIGKILL);
      WaitStatus(pid);
      base->WaitForOtherSessions();
      EXPECT_TRUE(base->Contents() == before) << "killed at " << at;
    }
  }
}

// A first run killed while its loans are computed, the first 20,000
// computed and the rest not (the stalling module), leaves the database as
// before, byte for byte (on PostgreSQL its run number not taken either).
TEST_P(KillRun, KilledWhileItsLoansAreComputedLeavesTheDatabaseAsBefore) {
  const auto base = MakeDatabaseOfManyLoans(Kind(), kLoans);
  // A period of the same loans with no rows yet: a first run.
  base->Execute("INSERT INTO CPR (Periodo, Tipo_Nomina, F_Ini, F_Fin) VALUES ('2026-02-M', 'M', '2026-02-01', "
                "'2026-02-28')");
  const std::string before = base->Contents();
  const std::string stalled = TestPath(".stalled");
  std::remove(stalled.c_str());
  setenv("DUXAM_TEST_STALL_FILE", stalled.c_str(), 1);
  const pid_t pid = SpawnDuxamRun({base->Argument(), "2026-02-M", "--store-loan-updates", "--format", "csv",
                                   "--jobs", "4", "--module", STALL_MODULE_PATH},
                                  TestPath(".stall.out"), TestPath(".stall.err"));
  unsetenv("DUXAM_TEST_STALL_FILE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (!std::filesystem::exists(stalled) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(stalled)) << "the run did not reach its stall";
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitStatus(pid), -SIGKILL);
  base->WaitForOtherSessions();
  EXPECT_TRUE(base->Contents() == before) << "the kill left the database changed";
}

DUXAM_ON_EVERY_DATABASE(KillRun);

constexpr int kBadDatabase = 5;
using Clock = std::chrono::steady_clock;

// The kinds of database on a server, where the build tests them.
std::vector<DatabaseKind> ServerKinds() {
  std::vector<DatabaseKind> kinds = DatabaseKinds();
  std::erase(kinds, DatabaseKind::kSqlite);
  return kinds;
}

class KillConnection : public OnEveryDatabase {};

// A connection lost while the server commits: whether the run was stored
// is unknown to the program, which says so and gives the command that
// shows it, each word quoted for the shell, the run's --schema with them,
// with status 5. Here the commit is held up and the session is ended in
// it, so the server never commits: the command, pasted into a shell, lists
// run 0 alone, and nothing was written. PostgreSQL's commit waits in a
// deferred trigger; MariaDB's for the backup lock a second session holds
// (BACKUP STAGE BLOCK_COMMIT), on a server of the test's own, as it holds
// up every commit of the server.
TEST_P(KillConnection, DuringTheCommitTheOutcomeIsUnknown) {
  std::unique_ptr<TestDatabase> db;
  std::string uri, schema, committing;
  std::function<void(const std::string&)> end_session;
  std::function<void()> let_commits_go = [] {};
#if DUXAM_TEST_POSTGRES
  if (Kind() == DatabaseKind::kPostgres) {
    db = Sample();
    db->Execute("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS"
                " $$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$;"
                "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON RUNS DEFERRABLE INITIALLY DEFERRED"
                " FOR EACH ROW EXECUTE FUNCTION slow_commit()");
    uri = db->Argument();
    schema = "public";
    committing = "SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                 " AND state = 'active' AND query = 'COMMIT'";
    end_session = [&](const std::string& pid) { db->Query("SELECT pg_terminate_backend(" + pid + ")"); };
  }
#endif
#if DUXAM_TEST_MARIADB
  std::optional<OwnMariadbServer> server;
  std::optional<MyConnection> backup;
  if (Kind() == DatabaseKind::kMariadb) {
    server.emplace();
    db = MakeSample(std::make_unique<MariadbTestDatabase>(server->Server()));
    // The database named by --schema alone.
    uri = "mariadb://" + std::string(MariadbServer::kUser) + "@localhost?socket=" + server->Server().Socket();
    schema = static_cast<MariadbTestDatabase&>(*db).Name();
    backup.emplace("", server->Server());
    backup->Run("BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT");
    committing = "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'COMMIT' AND ID <> CONNECTION_ID()";
    end_session = [&](const std::string& id) {
      backup->Run("KILL CONNECTION " + id);
      // KILL closes the socket at once, but the session sees it only as it
      // next wakes: commits may go on once it has ended, or it would
      // commit after all.
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (!db->Query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + id).empty()) {
        ASSERT_LT(Clock::now(), until) << "the killed session does not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    let_commits_go = [&] { backup->Run("BACKUP STAGE END"); };
  }
#endif
  ASSERT_TRUE(db) << "no database server for " << KindName(Kind());
  const std::string before = db->Contents();
  const std::string out = TestPath(".run.out"), err = TestPath(".run.err");
  const pid_t run = SpawnDuxamRun({uri, "2026-01-M", "--format", "csv", "--schema", schema}, out, err);
  const auto until = Clock::now() + std::chrono::seconds(30);
  Rows sessions;
  while ((sessions = db->Query(committing)).empty() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sessions.size(), 1u) << "the run never committed: " << ReadFile(err);
  for (const std::string& session : sessions) end_session(session);
  const int status = WaitStatus(run);
  let_commits_go();
  EXPECT_EQ(status, kBadDatabase) << ReadFile(err);
  // The URI holds a '?' (and PostgreSQL's an '&'), which a shell would take
  // as its own.
  const std::string command = "duxam-run --runs --schema " + schema + " '" + uri + "' 2026-01-M";
  const std::string message = ReadFile(err);
  EXPECT_EQ(message, "duxam-run: " + uri +
                         ": the connection was lost during the commit, so whether run 1 of period "
                         "'2026-01-M' was stored is unknown; this command shows it: " + command + "\n");
  db->WaitForOtherSessions();
  EXPECT_EQ(db->Contents(), before);
  const std::string shown = TestPath(".runs.out");
  const std::size_t at = message.find(": duxam-run ");
  ASSERT_NE(at, std::string::npos) << message;
  const std::string pasted = message.substr(at + 2);
  ASSERT_EQ(std::system(("PATH=" + std::filesystem::path(DUXAM_RUN_PATH).parent_path().string() + ":$PATH " +
                         pasted.substr(0, pasted.size() - 1) + " --format csv >" + shown)
                            .c_str()),
            0)
      << pasted;
  const std::string runs = ReadFile(shown);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2) << runs;  // the header and run 0
  EXPECT_EQ(runs.substr(runs.find('\n') + 1, 2), "0,") << runs;
}

INSTANTIATE_TEST_SUITE_P(, KillConnection, ::testing::ValuesIn(ServerKinds()), ParamName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KillConnection);

#if DUXAM_TEST_MARIADB

// The server killed too (kill -9, as a crash ends it), at moments spread
// over a run, and the run with it: started again, the server recovers the
// database as it was before the run or with the whole run committed (so,
// if the run ended before the kill), and a later run stores the period
// whole. On a server of the test's own, which keeps each commit it
// acknowledged through a kill.
TEST(MariaDB, AServerKilledWithTheRunLeavesTheDatabaseAsBeforeOrFullyCommitted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database several times too slowly for the suite";
#endif
  OwnMariadbServer server;
  // Fewer loans than a run killed alone: each kill costs a recovery.
  const auto base =
      MakeDatabaseOfManyLoans(MakeSample(std::make_unique<MariadbTestDatabase>(server.Server())), kLoans / 3);
  const RunState before = StateOf(*base);
  // A copy made a moment ago, as a database made long ago: the server
  // keeps a new sequence's row through a crash only once its log is written
  // (at the next commit, which the copy's last statement, the sequence's
  // CREATE, is not followed by; --init's is).
  const auto durable_copy = [&] {
    auto copy = CopyOf(*base, ".copy.db");
    copy->Execute("FLUSH ENGINE LOGS");
    return copy;
  };
  auto copy = durable_copy();
  const auto args = [&] {
    return std::vector<std::string>{copy->Argument(), "2026-01-M", "--store-loan-updates", "--format", "csv"};
  };
  const auto start = Clock::now();
  {
    const Outcome first = RunDuxamRun(args());
    ASSERT_EQ(first.status, 0) << first.err;
  }
  const auto whole_run = Clock::now() - start;
  const RunState committed = StateOf(*copy);
  ASSERT_NE(committed, before);
  // The period's rows and the loans' fields, which a later run on the
  // database as before stores as the first did (its run's number another:
  // the killed run took one).
  const auto stored = [](const RunState& state) { return Rows(state.parts.begin(), state.parts.begin() + 2); };

  int as_before = 0;
  for (const double at : {0.3, 0.7, 0.9, 0.95, 1.0, 1.1}) {
    SCOPED_TRACE("killed at " + std::to_string(at) + " of a run");
    copy.reset();
    copy = durable_copy();
    const pid_t pid = SpawnDuxamRun(args(), TestPath(".copy.out"), TestPath(".copy.err"));
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole_run * at));
    server.Kill();
    kill(pid, SIGKILL);
    const int status = WaitStatus(pid);
    server.Restart();
    static_cast<MariadbTestDatabase&>(*base).Disconnect();
    static_cast<MariadbTestDatabase&>(*copy).Disconnect();
    const RunState after = StateOf(*copy);
    as_before += after == before ? 1 : 0;
    EXPECT_TRUE(after == before || after == committed)
        << "before: " << Describe(before) << "\ncommitted: " << Describe(committed)
        << "\nafter the kill: " << Describe(after);
    if (status == 0) {
      EXPECT_EQ(after, committed) << "the run ended before the kill";
    }
    const Outcome later = RunDuxamRun(args());
    EXPECT_EQ(later.status, 0) << later.err;
    if (after == before) {
      EXPECT_EQ(stored(StateOf(*copy)), stored(committed));
    }
  }
  std::printf("%d kills left the database as before\n", as_before);
}

#endif  // DUXAM_TEST_MARIADB

}  // namespace
}  // namespace duxam::batch::testing
