// The wait for other programs' locks is one bound for the whole run: a
// reader that holds the database while a big run commits (the run's page
// cache spills to the file, asking for the lock again and again) ends the
// run with status 5 once the wait is used up, nothing written, instead of
// stalling it for as long as the reader reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Rows and loan updates of this many loans fill more than the run's page
// cache of the payroll database (8 MiB), so that the commit spills.
constexpr int kLoans = 150'000;

// The status of the child, or nullopt when it has not ended by the deadline
// (it is then killed).
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      WaitStatus(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(LockWait, AReaderEndsABigRunAfterTheWait) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database too slowly for the suite; the wait is SQLite's "
                  "busy handler, the same in both builds";
#endif
  const std::string db = MakeSampleDatabase();
  AddLoans(db, kLoans);
  const std::string before = ReadFile(db);
  // How long the run takes when nothing holds the database.
  const std::string copy = TestPath(".copy.db");
  std::filesystem::copy_file(db, copy, std::filesystem::copy_options::overwrite_existing);
  const auto plain_start = Clock::now();
  ASSERT_EQ(RunDuxamRun({copy, "2026-01-M", "--store-loan-updates", "--format", "csv"}).status, 0);
  const double plain = std::chrono::duration<double>(Clock::now() - plain_start).count();

  struct Case {
    std::vector<std::string> wait;  // the option, or none for the default
    double seconds;
  };
  for (const Case& c : {Case{{}, 2.0}, Case{{"--wait", "0.5"}, 0.5}}) {
    SCOPED_TRACE(c.seconds);
    // A reader in the middle of a read transaction, for as long as the run lasts.
    Database reader(db, Access::kReadOnly);
    Transaction reading(reader, "BEGIN");
    Statement count(reader, "SELECT count(*) FROM MSP");
    ASSERT_TRUE(count.Step());

    std::vector<std::string> args{db, "2026-01-M", "--store-loan-updates", "--format", "csv"};
    args.insert(args.end(), c.wait.begin(), c.wait.end());
    const auto start = Clock::now();
    const pid_t pid = SpawnDuxamRun(args, "/dev/null", TestPath(".err"));
    // The run itself takes a few seconds; the wait comes on top. A stall
    // lasts as long as the reader reads: here, for ever.
    const std::optional<int> status = WaitUntil(pid, start + std::chrono::seconds(60));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(status.has_value()) << "the run still waited after 60 s";
    EXPECT_EQ(*status, 5) << ReadFile(TestPath(".err"));
    EXPECT_NE(ReadFile(TestPath(".err")).find("database is locked by another program"), std::string::npos);
    // The wait at most, and time to give up: no stall. The run with the
    // reader may be slower than the one without (a machine of two cores
    // running other suites at once): twice as slow and some seconds more.
    EXPECT_LT(took, 2 * plain + c.seconds + 5.0) << "a run of " << plain << " s";
    std::printf("wait %.1f s: the run ended after %.1f s (%.1f s unhindered)\n", c.seconds, took, plain);
    count.Reset();
  }
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
}

}  // namespace
}  // namespace duxam::batch::testing
