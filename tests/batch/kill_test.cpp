// A run killed at any moment (kill -9) leaves the database as it was before
// the run or with the whole run committed, never half, and sound.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

// Loans enough for a run to take a noticeable while.
constexpr int kLoans = 60'000;

// What a run changes: the period's rows and the loans' interest periods.
struct State {
  std::int64_t rows;
  double total;
  std::int64_t per_i_sum;
  bool operator==(const State&) const = default;
};

State StateOf(const std::string& path) {
  Database db(path, Access::kReadWrite);  // may roll back what a killed run left
  Statement check(db, "PRAGMA integrity_check");
  EXPECT_TRUE(check.Step());
  EXPECT_EQ(check.Column(0).bytes, "ok");
  Statement rows(db, "SELECT count(*), total(Valor) FROM TAB_N WHERE Periodo = '2026-01-M'");
  rows.Step();
  Statement loans(db, "SELECT total(Per_I) FROM MSP");
  loans.Step();
  return {rows.Column(0).integer, rows.Column(1).real, static_cast<std::int64_t>(loans.Column(0).real)};
}

std::string Describe(const State& s) {
  return std::to_string(s.rows) + " rows, total " + std::to_string(s.total) + ", Per_I sum " +
         std::to_string(s.per_i_sum);
}

TEST(KillRun, LeavesTheDatabaseAsBeforeOrFullyCommitted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database several times too slowly for the suite; "
                  "atomicity is SQLite's and is proven by the normal build";
#endif
  const std::string base = MakeSampleDatabase(".base.db");
  // Half the loans have no interest period yet, so that stored loan updates
  // are part of what a run commits.
  ExecuteSql(base, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(kLoans) + ")"
                       " INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
                       " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
                       " SELECT printf('G-%07d', i), printf('E-%07d', i), 'PER', 'M', '2025-06-01',"
                       " 10000 + i % 1000, 'A', 12, (i % 2) * 30, '2025-12-31', 1, '' FROM n;"
                       " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + rowid % 700 FROM MSP"
                       " WHERE Prestamo LIKE 'G-%';");
  // An earlier run stored rows; the balances have changed since.
  ASSERT_EQ(RunDuxamRun({base, "2026-01-M", "--format", "csv"}).status, 0);
  ExecuteSql(base, "UPDATE SLDMSP SET Saldo = Saldo + 1000");
  const State before = StateOf(base);

  const std::string copy = TestPath(".copy.db");
  const std::vector<std::string> args{copy, "2026-01-M", "--store-loan-updates", "--format", "csv"};
  std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunDuxamRun(args).status, 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const State committed = StateOf(copy);
  ASSERT_NE(committed, before);

  // Kills spread over the run, most near its end, where it writes.
  int killed = 0, as_before = 0;
  for (const double at : {0.1, 0.4, 0.7, 0.85, 0.9, 0.95, 0.98, 1.0, 1.05}) {
    SCOPED_TRACE("killed at " + std::to_string(at) + " of a run");
    std::filesystem::remove(copy + "-journal");
    std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
    const pid_t pid = SpawnDuxamRun(args, copy + ".out", copy + ".err");
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(whole_run * at));
    kill(pid, SIGKILL);
    killed += WaitStatus(pid) == -SIGKILL ? 1 : 0;
    const State after = StateOf(copy);
    as_before += after == before ? 1 : 0;
    EXPECT_TRUE(after == before || after == committed)
        << "before: " << Describe(before) << "\ncommitted: " << Describe(committed)
        << "\nafter the kill: " << Describe(after);
  }
  EXPECT_GT(killed, 0) << "no run was killed midway";
  std::printf("%d runs killed midway; %d left the database as before\n", killed, as_before);
}

}  // namespace
}  // namespace duxam::batch::testing
