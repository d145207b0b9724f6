// A run killed at any moment (kill -9) leaves the database as it was before
// the run or with the whole run committed, never half, and sound.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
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
  ASSERT_EQ(RunDuxamRun(args()).status, 0);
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
    ASSERT_EQ(RunDuxamRun(args).status, 0);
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

DUXAM_ON_EVERY_DATABASE(KillRun);

}  // namespace
}  // namespace duxam::batch::testing
