// The sides of a period: --show prints PERIOD, PERIOD@N or PERIOD@new,
// --diff the rows that differ between two sides; neither writes nor
// records. Amounts are the sample's hand-worked ones
// (tests/batch/sample_run_test.cpp): period 2026-01-M posts M-01 INTP 97,
// M-05 INTV 9 and SEGU 3 among its 12 rows; with M-01's balance 20000 its
// interest is 20000 * 12/100/360 * 29 = 193.33, 193; with M-05's 2000 its
// interest is (2000 - 25.25) rounded 1975 * 12/100/360 * 30 = 19.75, 20.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kUsage = 2;
constexpr int kBadInput = 4;
constexpr int kChanges = 8;

const std::string kRowsHeader = "Prestamo,Empleado,Fila,Concepto,Valor\r\n";
const std::string kDiffHeader = "Change,Prestamo,Concepto,Old,New,Difference\r\n";

class Sides : public OnEveryDatabase {
 protected:
  // --show SIDE as CSV, of the loans given.
  Outcome Show(TestDatabase& db, const std::string& side, const std::vector<std::string>& loans = {}) {
    std::vector<std::string> args{db.Argument(), "--show", side, "--format", "csv"};
    for (const std::string& loan : loans) args.insert(args.end(), {"--loan", loan});
    return RunDuxamRun(args);
  }
};

// Each run's rows as it left them: a run of one loan replaced that loan's
// rows only, a revert put back what the run it undid replaced.
TEST_P(Sides, ARunNumberShowsThePeriodAsThatRunLeftIt) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);  // run 1
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--loan", "M-01"}).status, 0);  // run 2
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2"}).status, 0);                   // run 3, the other period
  db.Execute("UPDATE SLDMSP SET Saldo = 2000 WHERE Prestamo = 'M-05'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);              // run 4
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert"}).status, 0);  // run 5, back to run 2's
  const std::string before = db.Contents();

  const std::string m01 = "M-01,E-101,1,INTP,", m05 = "M-05,E-105,1,INTV,", segu = "M-05,E-105,2,SEGU,3\r\n";
  const struct {
    std::string side;
    std::string rows;
  } cases[] = {
      {"2026-01-M@0", ""},
      {"2026-01-M@1", m01 + "97\r\n" + m05 + "9\r\n" + segu},
      {"2026-01-M@2", m01 + "193\r\n" + m05 + "9\r\n" + segu},
      {"2026-01-M@4", m01 + "193\r\n" + m05 + "20\r\n" + segu},
      {"2026-01-M@5", m01 + "193\r\n" + m05 + "9\r\n" + segu},
      {"2026-01-M", m01 + "193\r\n" + m05 + "9\r\n" + segu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const Outcome shown = Show(db, c.side, {"M-05", "M-01"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, kRowsHeader + c.rows);
  }
  // Every loan's rows of a run limited to one: the others' stood from run 1.
  const Outcome whole = Show(db, "2026-01-M@2");
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 13) << whole.out;
  EXPECT_NE(whole.out.find("M-13,E-113,1,INTP,445\r\n"), std::string::npos) << whole.out;

  // Run 4 against what the revert left: M-05's interest went back.
  const Outcome diff =
      RunDuxamRun({db.Argument(), "--diff", "2026-01-M@4", "2026-01-M", "--format", "csv", "--exit-code"});
  EXPECT_EQ(diff.status, kChanges) << diff.err;
  EXPECT_EQ(diff.out, kDiffHeader + "changed,M-05,INTV,20,9,-11\r\n");
  // 12 rows of 2026-01-M: INTV's total is M-05's alone.
  EXPECT_NE(diff.err.find("  code 'INTV'        20 against 9: change -11\n"), std::string::npos) << diff.err;
  EXPECT_NE(diff.err.find("  rows same          11\n"), std::string::npos) << diff.err;
  EXPECT_TRUE(db.Contents() == before);
}

// Run 2 is the other period's, run 9 no run: each is refused naming the
// period's runs; so is a period that does not exist.
TEST_P(Sides, ARunNotOfThePeriodIsRefusedNamingItsRuns) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  for (const char* run : {"2", "9", "99999999999999999999"}) {
    SCOPED_TRACE(run);
    const Outcome refused = Show(db, std::string("2026-01-M@") + run);
    EXPECT_EQ(refused.status, kBadInput);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "duxam-run: RUNS row " + std::string(run) + ", field Run: no run of period '2026-01-M' ('2026-01-M@" +
                               run + "'): the period's runs are 0, 1, 3; @0 is the period before the record; nothing "
                               "was written\n");
  }
  const Outcome unknown = RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-02-M@new"});
  EXPECT_EQ(unknown.status, kBadInput);
  EXPECT_NE(unknown.err.find("CPR row '2026-02-M', field Periodo: no such payroll period"), std::string::npos)
      << unknown.err;
}

// A database before the record holds the rows of before it: @0 alone.
TEST_P(Sides, BeforeTheRecordOnlyRunZeroExists) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  MakeTodaysSchema(db);
  const std::string before = db.Contents();
  const Outcome zero = Show(db, "2026-01-M@0", {"M-01"});
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(zero.out, kRowsHeader + "M-01,E-101,1,INTP,97\r\n");
  const Outcome one = Show(db, "2026-01-M@1");
  EXPECT_EQ(one.status, kBadInput);
  EXPECT_NE(one.err.find("the period's runs are 0; the database keeps no run record yet, so only @0 exists"),
            std::string::npos)
      << one.err;
  EXPECT_TRUE(db.Contents() == before) << "read, never migrated";

  // Migrated by the next run, the rows it replaced stay run 0's.
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  EXPECT_EQ(Show(db, "2026-01-M@0", {"M-01"}).out, kRowsHeader + "M-01,E-101,1,INTP,97\r\n");
  EXPECT_EQ(Show(db, "2026-01-M@1", {"M-01"}).out, kRowsHeader + "M-01,E-101,1,INTP,193\r\n");
}

// What a run would compute, against nothing stored, then against its own
// rows once stored; a side against itself is no change.
TEST_P(Sides, ANewSideIsComputedAndNothingIsStored) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const std::string before = db.Contents();
  const Outcome computed = Show(db, "2026-01-M@new", {"M-05"});
  ASSERT_EQ(computed.status, 0) << computed.err;
  EXPECT_EQ(computed.out, kRowsHeader + "M-05,E-105,1,INTV,9\r\nM-05,E-105,2,SEGU,3\r\n");
  const Outcome diff = RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-01-M@new", "--loan", "M-05",
                                    "--format", "csv", "--exit-code"});
  EXPECT_EQ(diff.status, kChanges) << diff.err;
  EXPECT_EQ(diff.out, kDiffHeader + "new,M-05,INTV,,9,9\r\nnew,M-05,SEGU,,3,3\r\n");
  EXPECT_TRUE(db.Contents() == before);

  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  for (const auto& [a, b] : {std::pair{"2026-01-M", "2026-01-M@new"}, std::pair{"2026-01-M@1", "2026-01-M@1"},
                             std::pair{"2026-01-M@new", "2026-01-M@new"}}) {
    SCOPED_TRACE(std::string(a) + " " + b);
    const Outcome same = RunDuxamRun({db.Argument(), "--diff", a, b, "--format", "csv", "--exit-code"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, kDiffHeader);
  }
  const Outcome all = RunDuxamRun(
      {db.Argument(), "--diff", "2026-01-M", "2026-01-M@new", "--all", "--loan", "M-05", "--format", "csv"});
  EXPECT_EQ(all.out, kDiffHeader + "same,M-05,INTV,9,9,0\r\nsame,M-05,SEGU,3,3,0\r\n");
}

// Rows of one loan are matched by code and place: two periods share no
// loan, so every row is on one side only, each loan's codes in order.
TEST_P(Sides, TwoPeriodsDifferLoanByLoan) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2"}).status, 0);
  const Outcome diff = RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-01-Q2", "--loan", "M-11", "--loan",
                                    "Q-01", "--format", "csv"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  // Q-01 posts INTP 50 and SEGP 9 (tests/batch/sample_run_test.cpp).
  EXPECT_EQ(diff.out, kDiffHeader + "gone,M-11,INTP,401,,-401\r\ngone,M-11,SEGP,6,,-6\r\n"
                                    "new,Q-01,INTP,,50,50\r\nnew,Q-01,SEGP,,9,9\r\n");
  EXPECT_NE(diff.err.find("  code 'INTP'        401 against 50: change -351\n"), std::string::npos) << diff.err;
}

// Rows of one loan and code are matched by their place among them, and
// listed by code, change, then place: with the charge posted under the
// interest's code, M-11 posts INTP 401 then INTP 6; stored, its second row
// edited to 7 and two more added, M-06's one row (INTP 9) deleted.
TEST_P(Sides, RowsOfOneCodeAreMatchedByTheirPlace) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  db.Execute("UPDATE CMP SET Cpt_Adic = 'INTP' WHERE Codigo = 'PER'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  db.Execute("UPDATE TAB_N SET Valor = 7 WHERE Prestamo = 'M-11' AND Fila = 2;"
             "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor, Run) VALUES"
             " ('2026-01-M', 'M-11', 3, 'INTP', 5, 1), ('2026-01-M', 'M-11', 4, 'INTP', 4, 1);"
             "DELETE FROM TAB_N WHERE Prestamo = 'M-06'");
  const Outcome dry = RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run", "--format", "csv"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nnew,M-06,INTP,,9\r\nchanged,M-11,INTP,7,6\r\n"
                     "gone,M-11,INTP,5,\r\ngone,M-11,INTP,4,\r\n");
  const Outcome diff = RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-01-M@new", "--format", "csv"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, kDiffHeader + "new,M-06,INTP,,9,9\r\nchanged,M-11,INTP,7,6,-1\r\n"
                                    "gone,M-11,INTP,5,,-5\r\ngone,M-11,INTP,4,,-4\r\n");
}

// Texts read back as stored, whatever bytes they hold (PostgreSQL streams a
// side read alone in COPY's text format, which escapes a tab, a line break
// and a backslash), an amount every digit of it; a row of a loan MSP does
// not hold has no employee, and sorts in byte order.
TEST_P(Sides, ShownTextsAndAmountsAreThoseStored) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q"}).status, 0);
  db.Execute(db.Sql("INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor, Run) VALUES"
                    " ('2026-01-M', 'M-0' || char(9) || 'a\\b' || char(10), 1, 'IN\\T' || char(13), 0.1, 1)",
                    "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor, Run) VALUES"
                    " ('2026-01-M', 'M-0' || chr(9) || 'a\\b' || chr(10), 1, 'IN\\T' || chr(13), 0.1, 1)",
                    // A backslash escapes in MariaDB's literals: doubled.
                    "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor, Run) VALUES"
                    " ('2026-01-M', 'M-0' || char(9) || 'a\\\\b' || char(10), 1, 'IN\\\\T' || char(13), 0.1, 1)"));
  const Outcome shown = RunDuxamRun({db.Argument(), "--show", "2026-01-M", "--format", "jsonl", "-q"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n') + 1),
            "{\"Prestamo\":\"M-0\\ta\\\\b\\n\",\"Empleado\":\"\",\"Fila\":1,\"Concepto\":\"IN\\\\T\\r\","
            "\"Valor\":0.1}\n");
  EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 13);
}

// Every option that cannot apply to --show or --diff is a usage error
// naming it; nothing is read.
TEST_P(Sides, OptionsThatCannotApplyAreRefused) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"--show", "2026-01-M", "--dry-run"}, "--dry-run does not apply"},
      {{"--show", "2026-01-M", "--revert"}, "--revert does not apply"},
      {{"--show", "2026-01-M", "--explain", "M-01"}, "--explain does not apply"},
      {{"--show", "2026-01-M", "--runs"}, "--runs does not apply"},
      {{"--show", "2026-01-M", "--store-loan-updates"}, "--store-loan-updates does not apply"},
      {{"--show", "2026-01-M", "--note", "x"}, "--note does not apply"},
      {{"--show", "2026-01-M", "--exit-code"}, "--exit-code does not apply"},
      {{"2026-01-M", "--show", "2026-01-M"}, "PERIOD (a side names its period) does not apply"},
      {{"--diff", "2026-01-M", "2026-01-M", "--show", "2026-01-M"}, "--show and --diff are two commands"},
      {{"--diff", "2026-01-M", "2026-01-M", "--allow-empty"}, "--allow-empty does not apply"},
      {{"--diff", "2026-01-M", "2026-01-M", "--module", "x.so"}, "--module and --on-stop apply to a side PERIOD@new"},
      {{"--show", "2026-01-M", "--all"}, "--all does not apply"},
      {{"2026-01-M", "--all"}, "--all goes with --diff"},
      {{"--diff", "2026-01-M"}, "--diff"},
  };
  const std::string before = db.Contents();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{db.Argument()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome refused = RunDuxamRun(args);
    EXPECT_EQ(refused.status, kUsage);
    EXPECT_NE(refused.err.find(c.named), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_TRUE(db.Contents() == before);
}

// A side of more rows than a database gives at a time (MariaDB's cursor
// fetches 4096) comes whole, in key order, with its values; two sides read
// at once (--diff) do not mix. The period: the sample's 12 rows and 9000
// copies of M-01 (INTP 97 each); before a second run one copy's balance
// goes to 20000, its interest to 193, as M-01's would.
TEST_P(Sides, ASideOfManyFetchesComesInKeyOrderBesideAnother) {
  constexpr int kCopies = 9000;
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const std::string copy_name =
      db.Sql("printf('M-01-%04d', i)", "'M-01-' || lpad(i::text, 4, '0')", "concat('M-01-', lpad(i, 4, '0'))");
  // MariaDB recurses 1000 times at most: 0 to 8999 as two digits of base
  // 100.
  const std::string numbers =
      "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE i < 99),"
      " n(i) AS (SELECT a.i * 100 + b.i FROM d a, d b WHERE a.i < 90)";
  AddCopiesOfM01(db, numbers, copy_name);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q"}).status, 0);  // run 1
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01-4500'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q"}).status, 0);  // run 2

  for (const std::string side : {"2026-01-M@1", "2026-01-M"}) {
    SCOPED_TRACE(side);
    const Outcome shown = Show(db, side);
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> lines;
    std::istringstream text(shown.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 12u + kCopies);
    EXPECT_EQ(lines[1], "M-01,E-101,1,INTP,97\r");  // 'M-01' sorts before 'M-01-0000'
    for (int i = 0; i < kCopies; ++i) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "M-01-%04d,E-101,1,INTP,%d\r", i,
                    i == 4500 && side == "2026-01-M" ? 193 : 97);
      ASSERT_EQ(lines[static_cast<std::size_t>(2 + i)], expected);
    }
  }
  const Outcome diff = RunDuxamRun({db.Argument(), "--diff", "2026-01-M@1", "2026-01-M", "--format", "csv"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, kDiffHeader + "changed,M-01-4500,INTP,97,193,96\r\n");
}

DUXAM_ON_EVERY_DATABASE(Sides);

}  // namespace
}  // namespace duxam::batch::testing
