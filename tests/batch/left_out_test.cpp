// The loans a run leaves out (--keep-going): each kept in the record with
// its reason, counted in RUNS; the catch-up of those left out now
// (--retry-left-out) through keep-going runs, their reverts and other runs;
// a revert and a dry run that leave the left-out loans' rows as they are;
// and the schema's migration to the loans left out, from each older version.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kBadInput = 4;
constexpr int kLeftOut = 10;

class LeftOut : public OnEveryDatabase {};

// M-13 without its balance: left out by every keep-going run until mended.
constexpr const char* kNoBalance = "DELETE FROM SLDMSP WHERE Prestamo = 'M-13'";
constexpr const char* kMended = "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES ('M-13', 'PER', 12000)";
constexpr const char* kNoBalanceMessage =
    "SLDMSP row 'M-13', 'PER', field Saldo: the loan has no balance (write 0 for a balance of 0)";

Outcome RunOn(TestDatabase& db, std::vector<std::string> options) {
  std::vector<std::string> args{db.Argument(), "2026-01-M", "-q", "--format", "csv"};
  args.insert(args.end(), options.begin(), options.end());
  return RunDuxamRun(args);
}

// Two loans naming the one bad concept row are both left out and recorded,
// each with the row; an amount that is not finite with its code and amount.
TEST_P(LeftOut, TheRecordKeepsEachLoanLeftOutWithItsReason) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunOn(db, {}).status, 0);
  db.Execute("INSERT INTO CMP (Codigo, Cpt_Int, Descuento, Cpt_Adic, Monto_Min) VALUES ('BAD', 'INTPX', 0, '', 0);"
             "UPDATE MSP SET Codigo = 'BAD' WHERE Prestamo IN ('M-02', 'M-03');"
             "UPDATE SLDMSP SET Saldo = 1e308 WHERE Prestamo = 'M-13';"
             "UPDATE MSP SET Tasa_I = 1e10 WHERE Prestamo = 'M-13'");
  const Outcome run = RunOn(db, {"--keep-going"});
  ASSERT_EQ(run.status, kLeftOut) << run.err;
  const std::string bad_concept =
      "CMP row 'BAD', field Cpt_Int: a text of 5 bytes does not fit the field's 5 bytes with its zero byte";
  const std::string not_finite =
      "MSP row 'M-13': the module posted inf under code 'INTP', not a finite amount; the interest's inputs: "
      "SLDMSP.Saldo 1e+308, CMP.Descuento 0, MSP.Tasa_I 1e+10";
  EXPECT_EQ(run.err, "duxam-run: left out loan 'M-02': " + bad_concept + "\nduxam-run: left out loan 'M-03': " +
                         bad_concept + "\nduxam-run: left out loan 'M-13': " + not_finite +
                         "\nduxam-run: 3 loans left out, their stored rows kept as they were (--retry-left-out "
                         "runs them once mended)\n");
  EXPECT_EQ(db.Query("SELECT Run, Place, Prestamo, Source_Table, Source_Key, Field, Concepto, Amount, Message"
                     " FROM LOANS_LEFT_OUT ORDER BY Run, Place"),
            (Rows{"2|1|M-02|CMP|'BAD'|Cpt_Int|||" + bad_concept, "2|2|M-03|CMP|'BAD'|Cpt_Int|||" + bad_concept,
                  "2|3|M-13|MSP|'M-13'||INTP|inf|" + not_finite}));
  EXPECT_EQ(db.Query("SELECT Run, Left_Out, Loans_Read FROM RUNS WHERE Run > 0 ORDER BY Run"),
            (Rows{"1|0|13", "2|3|10"}));
  const Outcome listed = RunDuxamRun({db.Argument(), "--runs", "2026-01-M", "--format", "json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto runs = nlohmann::json::parse(listed.out);
  EXPECT_EQ(runs[0]["Left_Out"], 3);
  EXPECT_EQ(runs[1]["Left_Out"], 0);
  EXPECT_TRUE(runs[2]["Left_Out"].is_null()) << "run 0";
}

// A dry run shows the changes of the loans it would store only, and a
// revert puts back what the keep-going run replaced: the left-out loan's
// rows stay as they were through both.
TEST_P(LeftOut, ADryRunAndARevertLeaveTheLoansLeftOutAsTheyAre) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunOn(db, {}).status, 0);
  db.Execute("UPDATE TAB_N SET Valor = 1 WHERE Prestamo = 'M-13';"
             "UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  db.Execute(kNoBalance);
  const Rows m13 = db.Query("SELECT Prestamo, Fila, Concepto, Valor, Run FROM TAB_N WHERE Prestamo = 'M-13'");
  ASSERT_EQ(m13, (Rows{"M-13|1|INTP|1.0|1"}));
  // 20000 * 12/100/360 * 29 = 193.33, posted whole, for M-01; M-13 would be gone without --keep-going.
  const Outcome dry = RunOn(db, {"--keep-going", "--dry-run", "--exit-code"});
  EXPECT_EQ(dry.status, kLeftOut) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nchanged,M-01,INTP,97,193\r\n");
  EXPECT_EQ(dry.err, std::string("duxam-run: would leave out loan 'M-13': ") + kNoBalanceMessage +
                         "\nduxam-run: 1 loan would be left out, its stored rows kept as they were "
                         "(--retry-left-out runs them once mended)\n");

  ASSERT_EQ(RunOn(db, {"--keep-going"}).status, kLeftOut);
  EXPECT_EQ(db.Query("SELECT Prestamo, Fila, Concepto, Valor, Run FROM TAB_N WHERE Prestamo = 'M-13'"), m13);
  const Outcome revert = RunDuxamRun({db.Argument(), "2026-01-M", "--revert", "-q", "--format", "csv"});
  ASSERT_EQ(revert.status, 0) << revert.err;
  EXPECT_EQ(db.Query("SELECT Prestamo, Fila, Concepto, Valor, Run FROM TAB_N WHERE Prestamo = 'M-13'"), m13);
  EXPECT_EQ(db.Query("SELECT Valor, Run FROM TAB_N WHERE Prestamo = 'M-01'"), (Rows{"97.0|3"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N_REPLACED WHERE Prestamo = 'M-13'"), (Rows{"0"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N WHERE Periodo = '2026-01-M'"), (Rows{"12"}));
}

// A left-out loan's fields stay as they are too: the run stores those of
// the loans it stores only (M-04 and M-12 are the sample's loans whose
// fields the module fills). A named loan that is not one of the period's
// is left out, not the run.
TEST_P(LeftOut, ALoanLeftOutKeepsItsFieldsAndANamedLoanMayBeLeftOut) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  db.Execute("DELETE FROM SLDMSP WHERE Prestamo = 'M-12'");
  const Rows m12 = db.Query("SELECT F_Ult_Int, Per_I FROM MSP WHERE Prestamo = 'M-12'");
  const Rows m04 = db.Query("SELECT F_Ult_Int, Per_I FROM MSP WHERE Prestamo = 'M-04'");
  ASSERT_EQ(RunOn(db, {"--keep-going", "--store-loan-updates"}).status, kLeftOut);
  EXPECT_EQ(db.Query("SELECT F_Ult_Int, Per_I FROM MSP WHERE Prestamo = 'M-12'"), m12);
  EXPECT_NE(db.Query("SELECT F_Ult_Int, Per_I FROM MSP WHERE Prestamo = 'M-04'"), m04);
  EXPECT_EQ(db.Query("SELECT DISTINCT Prestamo FROM MSP_REPLACED"), (Rows{"M-04"}));

  const Outcome named = RunOn(db, {"--keep-going", "--loan", "M-01", "--loan", "M-99"});
  EXPECT_EQ(named.status, kLeftOut) << named.err;
  EXPECT_EQ(db.Query("SELECT Prestamo, Source_Table, Field, Message FROM LOANS_LEFT_OUT WHERE Run = 2"),
            (Rows{"M-99|MSP|Prestamo|MSP row 'M-99', field Prestamo: no such loan of the period's payroll type 'M'"}));
  // M-01 computed as stored: its row stays run 1's.
  EXPECT_EQ(db.Query("SELECT Prestamo, Run FROM TAB_N WHERE Prestamo = 'M-01'"), (Rows{"M-01|1"}));
  EXPECT_EQ(db.Query("SELECT Loans_Read, Rows_Unchanged FROM RUNS WHERE Run = 2"), (Rows{"1|1"}));
}

// The catch-up takes the loans left out now: left out by a run not undone
// and not stored by a later run not undone.
TEST_P(LeftOut, TheCatchUpRunsTheLoansLeftOutNow) {
  struct Step {
    const char* sql;                    // run before the step, or null
    std::vector<std::string> options;  // the step's run
    int status;
    const char* loans;  // the step's RUNS.Loans when it stored a run, or null
  };
  struct Sequence {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<std::string> retry{"--retry-left-out"}, keep_going{"--keep-going"}, revert{"--revert"};
  const Sequence sequences[] = {
      {"another loan's run between",
       {{kNoBalance, keep_going, kLeftOut, nullptr},
        {nullptr, {"--loan", "M-01"}, 0, "[\"M-01\"]"},
        {nullptr, retry, kLeftOut, "[\"M-13\"]"}}},
      {"the keep-going run reverted", {{kNoBalance, keep_going, kLeftOut, nullptr}, {nullptr, revert, 0, nullptr},
                                       {nullptr, retry, kBadInput, nullptr}}},
      {"mended, then retried twice",
       {{kNoBalance, keep_going, kLeftOut, nullptr}, {kMended, retry, 0, "[\"M-13\"]"},
        {nullptr, retry, kBadInput, nullptr}}},
      {"the catch-up reverted",
       {{kNoBalance, keep_going, kLeftOut, nullptr}, {kMended, retry, 0, "[\"M-13\"]"},
        {nullptr, revert, 0, "[\"M-13\"]"}, {nullptr, retry, 0, "[\"M-13\"]"}}},
      {"a full run since", {{kNoBalance, keep_going, kLeftOut, nullptr}, {kMended, {}, 0, nullptr},
                            {nullptr, retry, kBadInput, nullptr}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    const auto sample = Sample();
    TestDatabase& db = *sample;
    ASSERT_EQ(RunOn(db, {}).status, 0);
    for (const Step& step : sequence.steps) {
      SCOPED_TRACE(::testing::PrintToString(step.options));
      if (step.sql != nullptr) db.Execute(step.sql);
      const Rows before = db.Query("SELECT max(Run) FROM RUNS");
      const Outcome run = RunOn(db, step.options);
      EXPECT_EQ(run.status, step.status) << run.err;
      if (step.status == kBadInput) {
        EXPECT_EQ(run.err,
                  "duxam-run: RUNS row '2026-01-M', field Periodo: no loan of the period is left out now (by a run "
                  "not reverted, and not stored since): there is nothing to retry; nothing was written\n");
        EXPECT_EQ(db.Query("SELECT max(Run) FROM RUNS"), before);
      } else if (step.loans != nullptr) {
        EXPECT_EQ(db.Query("SELECT Loans FROM RUNS WHERE Run = (SELECT max(Run) FROM RUNS)"), (Rows{step.loans}));
      }
    }
  }
}

// The last line of standard error: --summary json's object.
nlohmann::json SummaryOf(const Outcome& outcome) {
  const std::string& err = outcome.err;
  const std::size_t start = err.rfind('\n', err.size() - 2);
  return nlohmann::json::parse(err.substr(start == std::string::npos ? 0 : start + 1));
}

// --show's summary line of the loans left out, or "" where it has none.
std::string LeftOutLineOf(const Outcome& shown) {
  const std::size_t start = shown.err.find("\n  left out ");
  if (start == std::string::npos) return "";
  return shown.err.substr(start + 1, shown.err.find('\n', start + 1) - start);
}

// How many loans each period has left out now, as --periods lists them.
std::vector<nlohmann::json> LeftOutByPeriod(TestDatabase& db) {
  const Outcome listed = RunDuxamRun({db.Argument(), "--periods", "--format", "json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<nlohmann::json> counts;
  for (const auto& period : nlohmann::json::parse(listed.out)) counts.push_back(period["Left_Out"]);
  return counts;
}

// The loans left out now, through a catch-up of one of them and its
// revert: --periods counts them, --show names them (as the period stood
// after run N too, and of --loan's loans only), and a run's --summary json
// lists those it left out with LOANS_LEFT_OUT's columns.
TEST_P(LeftOut, PeriodsShowAndTheSummarySayTheLoansLeftOut) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunOn(db, {}).status, 0);  // run 1
  db.Execute("DELETE FROM SLDMSP WHERE Prestamo = 'M-12';"
             "UPDATE SLDMSP SET Saldo = 1e308 WHERE Prestamo = 'M-13';"
             "UPDATE MSP SET Tasa_I = 1e10 WHERE Prestamo = 'M-13'");
  const Outcome run = RunOn(db, {"--keep-going", "--summary", "json"});  // run 2
  ASSERT_EQ(run.status, kLeftOut) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary["status"], kLeftOut);
  EXPECT_FALSE(summary.contains("message")) << summary.dump();  // stored: no failure
  EXPECT_EQ(summary["left_out_count"], 2);
  EXPECT_EQ(summary["left_out"], nlohmann::json::parse(R"json([
      {"loan": "M-12", "table": "SLDMSP", "key": "'M-12', 'PER'", "field": "Saldo", "code": null, "amount": null,
       "message": "SLDMSP row 'M-12', 'PER', field Saldo: the loan has no balance (write 0 for a balance of 0)"},
      {"loan": "M-13", "table": "MSP", "key": "'M-13'", "field": "", "code": "INTP", "amount": "inf",
       "message": "MSP row 'M-13': the module posted inf under code 'INTP', not a finite amount; the interest's inputs: SLDMSP.Saldo 1e+308, CMP.Descuento 0, MSP.Tasa_I 1e+10"}
      ])json"));
  // 2026-01-Q2 has had no run: none left out, as a count.
  EXPECT_EQ(LeftOutByPeriod(db), (std::vector<nlohmann::json>{2, 0}));

  const auto show = [&](std::vector<std::string> options) {
    std::vector<std::string> args{db.Argument(), "--format", "csv"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome shown = RunDuxamRun(args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    return LeftOutLineOf(shown);
  };
  EXPECT_EQ(show({"--show", "2026-01-M"}), "  left out now       2 loans: 'M-12', 'M-13'\n");

  // M-12 mended and caught up alone: M-13 is still left out.
  db.Execute("INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES ('M-12', 'PER', 6000)");
  ASSERT_EQ(RunOn(db, {"--loan", "M-12"}).status, 0);  // run 3
  EXPECT_EQ(LeftOutByPeriod(db), (std::vector<nlohmann::json>{1, 0}));
  EXPECT_EQ(show({"--show", "2026-01-M"}), "  left out now       1 loan: 'M-13'\n");
  EXPECT_EQ(show({"--show", "2026-01-M@2"}), "  left out then      2 loans: 'M-12', 'M-13'\n");
  EXPECT_EQ(show({"--show", "2026-01-M@1"}), "");
  EXPECT_EQ(show({"--show", "2026-01-M", "--loan", "M-12"}), "");
  EXPECT_EQ(show({"--show", "2026-01-M@2", "--loan", "M-12", "--loan", "M-01"}),
            "  left out then      1 loan: 'M-12'\n");

  // Its revert puts M-12 back among them, though its balance is mended now.
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert", "-q"}).status, 0);  // run 4
  EXPECT_EQ(LeftOutByPeriod(db), (std::vector<nlohmann::json>{2, 0}));
  EXPECT_EQ(show({"--show", "2026-01-M"}), "  left out now       2 loans: 'M-12', 'M-13'\n");

  // A dry run lists the loans it would leave out; a keep-going run that
  // leaves none out, an empty list.
  const Outcome dry = RunOn(db, {"--keep-going", "--dry-run", "--summary", "json"});
  ASSERT_EQ(dry.status, kLeftOut) << dry.err;
  EXPECT_EQ(SummaryOf(dry)["left_out_count"], 1);
  EXPECT_EQ(SummaryOf(dry)["left_out"][0]["loan"], "M-13");
  EXPECT_EQ(SummaryOf(dry)["left_out"][0]["amount"], "inf");
  const Outcome none = RunOn(db, {"--keep-going", "--loan", "M-01", "--summary", "json"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(SummaryOf(none)["left_out_count"], 0);
  EXPECT_EQ(SummaryOf(none)["left_out"], nlohmann::json::array());
}

// Past 20 loans --show names the first 20 in loan order and counts the
// rest, as a run's messages do; the summary lists every one.
TEST_P(LeftOut, ManyLeftOutAreNamedTwentyAtMostButAllListed) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  // N-01 to N-13, copies of M-01 to M-13 without a balance, and M-05 to
  // M-13 without theirs: 22 loans left out, M-01 to M-04 stored.
  db.Execute("INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I,"
             " F_Ult_Int, Tasa_A, Base) SELECT 'N' || substr(Prestamo, 2), Empleado, Codigo, Tipo_Nomina, F_Prestamo,"
             " Valor, Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base FROM MSP WHERE Tipo_Nomina = 'M';"
             "DELETE FROM SLDMSP WHERE Prestamo IN ('M-05', 'M-06', 'M-07', 'M-08', 'M-09', 'M-10', 'M-11', 'M-12',"
             " 'M-13')");
  const Outcome run = RunOn(db, {"--keep-going", "--summary", "json"});
  ASSERT_EQ(run.status, kLeftOut) << run.err;
  const nlohmann::json summary = SummaryOf(run);
  EXPECT_EQ(summary["left_out_count"], 22);
  ASSERT_EQ(summary["left_out"].size(), 22u);
  EXPECT_EQ(summary["left_out"][0]["loan"], "M-05");
  EXPECT_EQ(summary["left_out"][21]["loan"], "N-13");
  EXPECT_EQ(LeftOutByPeriod(db), (std::vector<nlohmann::json>{22, 0}));

  const Outcome shown = RunDuxamRun({db.Argument(), "--show", "2026-01-M", "--format", "csv"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(LeftOutLineOf(shown),
            "  left out now       22 loans: 'M-05', 'M-06', 'M-07', 'M-08', 'M-09', 'M-10', 'M-11', 'M-12', 'M-13', "
            "'N-01', 'N-02', 'N-03', 'N-04', 'N-05', 'N-06', 'N-07', 'N-08', 'N-09', 'N-10', 'N-11', "
            "and 2 more loans left out\n");
  const Outcome quiet = RunDuxamRun({db.Argument(), "--show", "2026-01-M", "--format", "csv", "-q"});
  EXPECT_EQ(quiet.err, "") << "the line is the summary's";
}

// The migration to the current schema rides in the transaction of the
// first run that writes, from the schema before the record, from version 2
// and from version 3; a dry run and --runs read the older schema as it is,
// and the older runs keep their counts as stored (none of those they lack).
TEST_P(LeftOut, AnOlderSchemaIsMigratedByTheFirstRunThatWrites) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  struct Older {
    const char* name;
    void (*make)(TestDatabase&);
    const char* migrated;        // the message's line
    const char* listed_left_out;  // --runs' Left_Out of run 1 as JSON
    Rows runs;                   // Run, Left_Out, Rows_Unchanged, Rows_New, Rows_Gone after the run
  };
  const Older olders[] = {
      {"before the record", MakeTodaysSchema,
       "duxam-run: the database's schema was migrated to version 4 (the run record); the rows it held are run 0's\n",
       nullptr, Rows{"1|1|11|0|0"}},
      {"version 2", MakeVersionTwoSchema,
       "duxam-run: the database's schema was migrated from version 2 to 4 (the loans left out, the counts of each "
       "run's rows)\n",
       "null", Rows{"1||||", "2|1|11|0|0"}},
      {"version 3", MakeVersionThreeSchema,
       "duxam-run: the database's schema was migrated from version 3 to 4 (the counts of each run's rows)\n", "0",
       Rows{"1|0|||", "2|1|11|0|0"}},
  };
  for (const Older& older : olders) {
    SCOPED_TRACE(older.name);
    const bool before_the_record = older.listed_left_out == nullptr;
    const auto sample = Sample();
    TestDatabase& db = *sample;
    ASSERT_EQ(RunOn(db, {}).status, 0);
    older.make(db);
    db.Execute(kNoBalance);
    const std::string before = db.Contents();
    EXPECT_EQ(RunOn(db, {"--keep-going", "--dry-run"}).status, kLeftOut);
    const Outcome listed = RunDuxamRun({db.Argument(), "--runs", "--format", "json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto runs = nlohmann::json::parse(listed.out);
    EXPECT_TRUE(runs[0]["Rows_Unchanged"].is_null());
    if (!before_the_record) {
      EXPECT_EQ(runs[0]["Left_Out"].dump(), older.listed_left_out);
    }
    if (older.listed_left_out == nullptr || std::string_view(older.listed_left_out) == "null") {
      EXPECT_TRUE(LeftOutByPeriod(db)[0].is_null()) << "--periods before version 3";
    }
    EXPECT_TRUE(db.Contents() == before) << "the database changed";

    const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M", "--keep-going", "--format", "csv"});
    ASSERT_EQ(run.status, kLeftOut) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), older.migrated);
    EXPECT_EQ(db.Query(db.Sql("PRAGMA user_version", "SELECT Version FROM SCHEMA_VERSION")), (Rows{"4"}));
    const std::string last = before_the_record ? "1" : "2";
    EXPECT_EQ(db.Query("SELECT Run, Left_Out, Rows_Unchanged, Rows_New, Rows_Gone FROM RUNS WHERE Run > 0"
                       " ORDER BY Run"),
              older.runs);
    EXPECT_EQ(db.Query("SELECT Run, Prestamo, Message FROM LOANS_LEFT_OUT"),
              (Rows{last + "|M-13|" + kNoBalanceMessage}));
    EXPECT_EQ(RunOn(db, {"--retry-left-out"}).status, kLeftOut);
    if (Kind() == DatabaseKind::kSqlite) {
      EXPECT_EQ(db.Query("PRAGMA integrity_check"), (Rows{"ok"}));
    }
  }
}

// The names the migrations from versions 2 and 3 give must be free.
TEST_P(LeftOut, TheNamesTheMigrationGivesTakenAreRefusedBeforeIt) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunOn(db, {}).status, 0);
  const auto base = CopyOf(db, ".base.db");
  struct Taken {
    void (*make)(TestDatabase&);
    const char* sql;
    const char* err;
  };
  const Taken cases[] = {
      {MakeVersionTwoSchema, "CREATE TABLE Loans_Left_Out (Id INTEGER)",
       "duxam-run: table LOANS_LEFT_OUT: the database already has a table of this name, which the migration to "
       "schema version 3 (the loans left out) would create; nothing was written\n"},
      {MakeVersionTwoSchema, "ALTER TABLE RUNS ADD COLUMN rows_new INTEGER",
       "duxam-run: table RUNS, field Rows_New: the table already has a column Rows_New, which the migration to "
       "schema version 4 adds (the rows each run left unchanged, wrote new and removed); rename that column, then "
       "run again; nothing was written\n"},
      {MakeVersionThreeSchema, "ALTER TABLE RUNS ADD COLUMN Rows_Gone TEXT",
       "duxam-run: table RUNS, field Rows_Gone: the table already has a column Rows_Gone, which the migration to "
       "schema version 4 adds (the rows each run left unchanged, wrote new and removed); rename that column, then "
       "run again; nothing was written\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sql);
    const auto copy = CopyOf(*base, ".taken" + std::to_string(i) + ".db");
    cases[i].make(*copy);
    copy->Execute(cases[i].sql);
    const std::string before = copy->Contents();
    const Outcome run = RunOn(*copy, {});
    EXPECT_EQ(run.status, kBadInput);
    EXPECT_EQ(run.err, cases[i].err);
    EXPECT_TRUE(copy->Contents() == before) << "the database changed";
  }
}

DUXAM_ON_EVERY_DATABASE(LeftOut);

}  // namespace
}  // namespace duxam::batch::testing
