// --periods: every period with its payroll type, dates, the loans of its
// type, its stored rows, its latest run and the loans it has left out now
// (tests/batch/left_out_test.cpp), read as a dry run reads; and
// the refusal of a period or a loan that is not there, naming the nearest
// existing ones. The counts are the sample's (batch/sample_payroll.sql):
// 13 loans of type M, 10 of type Q; a run of 2026-01-M posts 12 rows, one
// of loan Q-01 alone in 2026-01-Q2 two (tests/batch/sample_run_test.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kUsage = 2;
constexpr int kBadInput = 4;

class Periods : public OnEveryDatabase {};

// The sample with two more periods of a type without loans ('2026-01-a'
// sorts after '2026-01-S' as bytes, before it in most collations), three
// runs, and the runs' time and user set to known values.
std::unique_ptr<TestDatabase> SampleWithRuns(DatabaseKind kind) {
  auto db = MakeSample(kind);
  db->Execute("INSERT INTO TNM (Tipo_Nomina, Divisor, Factor, Max_Dias) VALUES ('S', 1, 1, 30);"
              " INSERT INTO CPR (Periodo, Tipo_Nomina, F_Ini, F_Fin) VALUES"
              " ('2026-01-S', 'S', '2026-01-01', NULL), ('2026-01-a', 'S', NULL, NULL)");
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-M", "-q"}).status, 0);                 // run 1
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-Q2", "--loan", "Q-01", "-q"}).status, 0);  // run 2
  EXPECT_EQ(RunDuxamRun({db->Argument(), "2026-01-M", "-q"}).status, 0);                 // run 3
  db->Execute(db->Sql("UPDATE RUNS SET Finished = '2026-02-0' || Run || 'T10:00:00Z', User = 'clerk' || Run",
                      "UPDATE RUNS SET Finished = '2026-02-0' || Run || 'T10:00:00Z', \"user\" = 'clerk' || Run"));
  return db;
}

TEST_P(Periods, ListsEveryPeriodWithItsLoansRowsAndLatestRunInEveryFormat) {
  const auto sample = SampleWithRuns(Kind());
  TestDatabase& db = *sample;
  const std::string before = db.Contents();
  const Outcome csv = RunDuxamRun({db.Argument(), "--periods", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "Periodo,Tipo_Nomina,F_Ini,F_Fin,Loans,Rows,Last_Run,Finished,User,Left_Out\r\n"
            "2026-01-M,M,2026-01-01,2026-01-31,13,12,3,2026-02-03T10:00:00Z,clerk3,0\r\n"
            "2026-01-Q2,Q,2026-01-16,2026-01-31,10,2,2,2026-02-02T10:00:00Z,clerk2,0\r\n"
            "2026-01-S,S,2026-01-01,,0,0,,,,0\r\n"
            "2026-01-a,S,,,0,0,,,,0\r\n");
  EXPECT_EQ(csv.err, "");

  const Outcome json = RunDuxamRun({db.Argument(), "--periods", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto periods = nlohmann::json::parse(json.out);
  ASSERT_EQ(periods.size(), 4u);
  EXPECT_EQ(periods[1], nlohmann::json::parse(R"({"Periodo": "2026-01-Q2", "Tipo_Nomina": "Q",
      "F_Ini": "2026-01-16", "F_Fin": "2026-01-31", "Loans": 10, "Rows": 2, "Last_Run": 2,
      "Finished": "2026-02-02T10:00:00Z", "User": "clerk2", "Left_Out": 0})"));
  EXPECT_TRUE(periods[2]["Last_Run"].is_null() && periods[2]["F_Fin"].is_null()) << periods[2];

  const Outcome table = RunDuxamRun({db.Argument(), "--periods"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.substr(0, table.out.find('\n', table.out.find('\n') + 1) + 1),
            "Periodo     Tipo_Nomina  F_Ini       F_Fin       Loans  Rows  Last_Run  Finished              User    Left_Out\n"
            "2026-01-M   M            2026-01-01  2026-01-31     13    12         3  2026-02-03T10:00:00Z  clerk3         0\n");
  EXPECT_TRUE(db.Contents() == before) << "the database changed";
}

// Before the record there is no run to name; the database is not migrated.
TEST_P(Periods, ADatabaseBeforeTheRecordHasNoRunToName) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q"}).status, 0);
  MakeTodaysSchema(db);
  const std::string before = db.Contents();
  const Outcome csv = RunDuxamRun({db.Argument(), "--periods", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "Periodo,Tipo_Nomina,F_Ini,F_Fin,Loans,Rows,Last_Run,Finished,User,Left_Out\r\n"
            "2026-01-M,M,2026-01-01,2026-01-31,13,12,,,,\r\n"
            "2026-01-Q2,Q,2026-01-16,2026-01-31,10,0,,,,\r\n");
  EXPECT_TRUE(db.Contents() == before) << "the database changed";
}

// The nearest names are those at the least distance, at most a third of
// the typed name's length and at most 2 edits, case aside; the first three
// in byte order.
TEST_P(Periods, APeriodOrALoanThatIsNotThereIsRefusedNamingTheNearest) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const std::string before = db.Contents();
  const std::string period = "duxam-run: CPR row '";
  const std::string written = "; nothing was written";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"2026-01-m"}, period + "2026-01-m', field Periodo: no such payroll period" + written +
                          "; did you mean '2026-01-M'?\n"},
      {{"2026-01-Q", "--dry-run"}, period + "2026-01-Q', field Periodo: no such payroll period" + written +
                                       "; did you mean '2026-01-M' or '2026-01-Q2'?\n"},
      {{"2026-02-N", "--revert"}, period + "2026-02-N', field Periodo: no such payroll period" + written +
                                      "; did you mean '2026-01-M'?\n"},
      {{"2026-13"}, period + "2026-13', field Periodo: no such payroll period" + written + "\n"},  // none near
      {{"2026-01-M", "--explain", "m-5"},
       "duxam-run: MSP row 'm-5', field Prestamo: no such loan of payroll type 'M'" + written +
           "; did you mean 'M-05'?\n"},
      // M-10 to M-13 are all one edit away: the first three named.
      {{"2026-01-M", "--loan", "M-1O"},
       "duxam-run: MSP row 'M-1O', field Prestamo: no such loan of the period's payroll type 'M'" + written +
           "; did you mean 'M-10', 'M-11' or 'M-12'?\n"},
      {{"2026-01-M", "--loan", "ZZ-1"},
       "duxam-run: MSP row 'ZZ-1', field Prestamo: no such loan of the period's payroll type 'M'" + written + "\n"},
      // --show and --diff as a run: a loan of neither side's payroll type,
      // named with the first side's nearest; a period of either side.
      {{"--show", "2026-01-M@new", "--loan", "M-1O"},
       "duxam-run: MSP row 'M-1O', field Prestamo: no such loan of the period's payroll type 'M'" + written +
           "; did you mean 'M-10', 'M-11' or 'M-12'?\n"},
      {{"--diff", "2026-01-M@0", "2026-01-Q2", "--loan", "M-05", "--loan", "m-5"},
       "duxam-run: MSP row 'm-5', field Prestamo: no such loan of the period's payroll type 'M'" + written +
           "; did you mean 'M-05'?\n"},
      {{"--diff", "2026-01-M", "2026-01-m@1"}, period + "2026-01-m', field Periodo: no such payroll period" +
                                                   written + "; did you mean '2026-01-M'?\n"},
      {{"--diff", "2026-01-Q@new", "2026-01-M"}, period + "2026-01-Q', field Periodo: no such payroll period" +
                                                     written + "; did you mean '2026-01-M' or '2026-01-Q2'?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{db.Argument()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome refused = RunDuxamRun(args);
    EXPECT_EQ(refused.status, kBadInput);
    EXPECT_EQ(refused.err, c.err);
  }
  EXPECT_TRUE(db.Contents() == before) << "the database changed";
}

DUXAM_ON_EVERY_DATABASE(Periods);

TEST(PeriodsOptions, WhatRunsOrWritesIsAClashNamed) {
  const std::string db = MakeSampleDatabase();
  const std::vector<std::string> clashes[] = {
      {"2026-01-M"},     {"--dry-run"}, {"--revert"},       {"--runs"},       {"--explain", "M-05"},
      {"--loan", "M-01"}, {"--init"},   {"--exit-code"},    {"--decimals", "2"}, {"--note", "x"},
      {"--allow-empty"}, {"--store-loan-updates"},           {"--on-stop", "end"}, {"--module", "x.so"},
  };
  for (const std::vector<std::string>& clash : clashes) {
    SCOPED_TRACE(clash.front());
    std::vector<std::string> args{db, "--periods"};
    args.insert(args.end(), clash.begin(), clash.end());
    const Outcome refused = RunDuxamRun(args);
    EXPECT_EQ(refused.status, kUsage);
    const std::string named = clash.front().starts_with("--") ? clash.front() : "PERIOD";
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "duxam-run: --periods lists the periods and runs nothing: " + named + " does not apply");
  }
}

}  // namespace
}  // namespace duxam::batch::testing
