// The run record: every run that stores is a row of RUNS, each current row
// names the run that posted it, replaced rows and overwritten loan fields
// are kept; a run can be listed, undone (and the undoing undone), limited to
// named loans; an empty run is refused; today's schema is migrated in place
// and a newer one refused. Amounts are the sample's hand-worked ones
// (tests/batch/sample_run_test.cpp): period 2026-01-M posts 12 rows,
// interest 97 + 99 + 98 + 9 + 290 + 401 + 445 = 1439 and charges
// 3 + 9 + 0.9 + 6 + 3.6 = 22.5.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "run_state.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kBadInput = 4;
constexpr int kBadDatabase = 5;
constexpr int kChanges = 8;


// The SHA-256 of a file as another program computes it.
std::string Sha256Sum(const std::string& path) {
  std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  std::array<char, 65> hex{};
  EXPECT_EQ(std::fread(hex.data(), 1, 64, pipe), 64u);
  pclose(pipe);
  return hex.data();
}

// Each test on an SQLite and on a PostgreSQL database.
class RunRecord : public OnEveryDatabase {};

TEST_P(RunRecord, TheFirstRunIsRecordedWithItsModuleAndTotals) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M", "--note", "January, first pass", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(db.Query("SELECT Run, Periodo, Action, Reverts IS NULL, Note, Version, Options, Loans_Read,"
                      " Rows_Posted, Rows_Replaced, Interest, Charge, Total, Loans IS NULL FROM RUNS ORDER BY Run"),
            (Rows{"0||before the record|1||||||||||1",
                  "1|2026-01-M|run|1|January, first pass|" DUXAM_VERSION_TEXT "|--on-stop continue|13|12|0|1439.0|"
                  "22.5|1461.5|1"}));
  const std::string module = std::filesystem::canonical(DUXAM_MODULE_PATH).string();
  EXPECT_EQ(db.Query("SELECT Module, Module_SHA256 FROM RUNS WHERE Run = 1"),
            (Rows{module + "|" + Sha256Sum(module)}));
  // Started and finished as UTC ISO 8601, the user and host named.
  EXPECT_EQ(db.Query(db.Sql("SELECT Started GLOB"
                             " '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z',"
                             " Finished >= Started, User <> '', Host <> '' FROM RUNS WHERE Run = 1",
                             "SELECT Started ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$',"
                             " Finished >= Started, \"user\" <> '', Host <> '' FROM RUNS WHERE Run = 1",
                             "SELECT Started REGEXP '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$',"
                             " Finished >= Started, User <> '', Host <> '' FROM RUNS WHERE Run = 1")),
            (Rows{"1|1|1|1"}));
  EXPECT_EQ(db.Query("SELECT Run, count(*) FROM TAB_N GROUP BY Run"), (Rows{"1|12"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N_REPLACED"), (Rows{"0"}));
  EXPECT_NE(run.err.find("recorded as run 1, replacing 0 rows\n"), std::string::npos) << run.err;
}

TEST_P(RunRecord, ARerunKeepsTheRowsItReplacesAndTheLoanFieldsItOverwrites) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  // 20000 * 12/100/360 * 29 = 193.33
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
  EXPECT_EQ(db.Query("SELECT Run, Prestamo, Valor FROM TAB_N WHERE Periodo = '2026-01-M' AND Prestamo = 'M-01'"),
            (Rows{"3|M-01|193.0"}));
  // Only the row that changed is written: run 2's others stay, under run 2.
  EXPECT_EQ(db.Query("SELECT Run, count(*) FROM TAB_N GROUP BY Run ORDER BY Run"), (Rows{"1|10", "2|11", "3|1"}));
  // The row run 3 replaced is kept, with its amount as posted.
  EXPECT_EQ(db.Query("SELECT Run, Replaced_By, count(*), sum(Valor) FROM TAB_N_REPLACED GROUP BY 1, 2"),
            (Rows{"2|3|1|97.0"}));
  EXPECT_EQ(db.Query("SELECT Valor FROM TAB_N_REPLACED WHERE Prestamo = 'M-01'"), (Rows{"97.0"}));
  // Day-count mode fills M-04's empty date and interest period and M-12's
  // interest period of 0 with 30.
  // SQLite keeps each value of its own type; PostgreSQL's columns are text.
  if (Kind() == DatabaseKind::kSqlite) {
    EXPECT_EQ(db.Query("SELECT Run, Prestamo, Field, quote(Old_Value), quote(New_Value) FROM MSP_REPLACED"
                       " ORDER BY Prestamo, Field"),
              (Rows{"3|M-04|F_Ult_Int|NULL|'2025-12-01'", "3|M-04|Per_I|0|30", "3|M-12|Per_I|0|30"}));
  } else {
    // MariaDB's quote() writes NULL bare, as PostgreSQL's quote_nullable().
    const std::string quote = db.Sql("", "quote_nullable", "quote");
    EXPECT_EQ(db.Query("SELECT Run, Prestamo, Field, " + quote + "(Old_Value), " + quote + "(New_Value)"
                       " FROM MSP_REPLACED ORDER BY Prestamo, Field"),
              (Rows{"3|M-04|F_Ult_Int|NULL|'2025-12-01'", "3|M-04|Per_I|'0'|'30'", "3|M-12|Per_I|'0'|'30'"}));
  }
  // Posted, then replaced, unchanged, new and gone.
  EXPECT_EQ(db.Query("SELECT Run, Rows_Posted, Rows_Replaced, Rows_Unchanged, Rows_New, Rows_Gone FROM RUNS"
                     " WHERE Run > 0 ORDER BY Run"),
            (Rows{"1|10|0|0|10|0", "2|12|0|0|12|0", "3|12|1|11|0|0"}));
}

TEST_P(RunRecord, ARevertPutsBackWhatTheLatestRunReplacedAndCanItselfBeReverted) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
  const std::string m01 = "SELECT Run, Valor FROM TAB_N WHERE Prestamo = 'M-01'";
  const std::string m04 = "SELECT " + db.Sql("quote", "quote_nullable", "quote") +
                          "(F_Ult_Int), Per_I FROM MSP WHERE Prestamo IN ('M-04', 'M-12') ORDER BY 1";

  // The dry run shows the change and writes nothing.
  const std::string before = db.Contents();
  const Outcome dry = RunDuxamRun({db.Argument(), "2026-01-M", "--revert", "--dry-run", "--exit-code", "--format", "csv"});
  EXPECT_EQ(dry.status, kChanges) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nchanged,M-01,INTP,193,97\r\n");
  EXPECT_NE(dry.err.find("  MSP 'M-04' Per_I: '30' back to '0'\n"), std::string::npos) << dry.err;
  EXPECT_TRUE(db.Contents() == before);

  const Outcome revert = RunDuxamRun({db.Argument(), "2026-01-M", "--revert", "--format", "csv"});
  ASSERT_EQ(revert.status, 0) << revert.err;
  EXPECT_NE(revert.out.find("M-01,E-101,1,INTP,97\r\n"), std::string::npos) << revert.out;
  EXPECT_EQ(db.Query(m01), (Rows{"3|97.0"}));
  EXPECT_EQ(db.Query("SELECT count(*), sum(Valor) FROM TAB_N"), (Rows{"12|1461.5"}));
  EXPECT_EQ(db.Query(m04), (Rows{"'2026-01-10'|0", "NULL|0"}));
  // The one row run 2 changed is put back; its other rows stay run 1's.
  EXPECT_EQ(db.Query("SELECT Action, Reverts, Rows_Posted, Rows_Replaced, Rows_Unchanged FROM RUNS WHERE Run = 3"),
            (Rows{"revert of run 2|2|12|1|11"}));
  EXPECT_EQ(db.Query("SELECT Run, count(*) FROM TAB_N GROUP BY Run ORDER BY Run"), (Rows{"1|11", "3|1"}));

  // The revert of the revert brings back run 2's rows and fields.
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert"}).status, 0);
  EXPECT_EQ(db.Query(m01), (Rows{"4|193.0"}));
  EXPECT_EQ(db.Query(m04), (Rows{"'2025-12-01'|30", "'2026-01-10'|30"}));
  EXPECT_EQ(db.Query("SELECT Action FROM RUNS WHERE Run = 4"), (Rows{"revert of run 3"}));
  // Nothing posted is lost: each run's replaced row is kept.
  EXPECT_EQ(db.Query("SELECT Replaced_By, Run, Valor FROM TAB_N_REPLACED ORDER BY 1"),
            (Rows{"2|1|97.0", "3|2|193.0", "4|3|97.0"}));
}

// A re-run writes only what changed, and its revert undoes exactly that:
// after run 1, M-01's balance doubles (its interest row changes), M-10's
// goes to 0 (its one row is gone) and M-08's from 0 to M-01's old one (its
// rows are new); the other ten rows are computed as stored. Each run's
// state, read back with --show PERIOD@N, is the rows that run printed.
TEST_P(RunRecord, ARerunWritesWhatChangedAndItsRevertPutsBackExactlyTheFirstRun) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const std::string rows = "SELECT Prestamo, Fila, Concepto, Valor FROM TAB_N ORDER BY Periodo, Prestamo, Fila";
  const std::string msp = "SELECT Prestamo, " + db.Sql("quote", "quote_nullable", "quote") +
                          "(F_Ult_Int), Per_I FROM MSP ORDER BY Prestamo";
  const Outcome first = RunDuxamRun({db.Argument(), "2026-01-M", "--format", "csv"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Rows first_rows = db.Query(rows);
  const Rows first_msp = db.Query(msp);
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01';"
             "UPDATE SLDMSP SET Saldo = 0 WHERE Prestamo = 'M-10';"
             "UPDATE SLDMSP SET Saldo = 10000 WHERE Prestamo = 'M-08'");
  const Outcome rerun = RunDuxamRun({db.Argument(), "2026-01-M", "--store-loan-updates", "--format", "csv"});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  const Rows m08 = db.Query("SELECT Fila FROM TAB_N WHERE Prestamo = 'M-08'");
  ASSERT_FALSE(m08.empty());
  const std::string added = std::to_string(m08.size());
  EXPECT_EQ(db.Query("SELECT Rows_Posted, Rows_Unchanged, Rows_Replaced, Rows_New, Rows_Gone FROM RUNS WHERE Run = 2"),
            (Rows{std::to_string(11 + m08.size()) + "|10|1|" + added + "|1"}));
  EXPECT_NE(rerun.err.find("recorded as run 2: 10 rows unchanged, 1 replaced, " + added + " new, 1 gone\n"),
            std::string::npos)
      << rerun.err;
  // The rows run 2 left in place are run 1's still; the replaced and the
  // removed one are kept.
  EXPECT_EQ(db.Query("SELECT Run, count(*) FROM TAB_N GROUP BY Run ORDER BY Run"),
            (Rows{"1|10", "2|" + std::to_string(1 + m08.size())}));
  EXPECT_EQ(db.Query("SELECT Replaced_By, Run, Prestamo, Valor FROM TAB_N_REPLACED ORDER BY Prestamo"),
            (Rows{"2|1|M-01|97.0", "2|1|M-10|290.0"}));
  const Rows rerun_rows = db.Query(rows);
  const Rows rerun_msp = db.Query(msp);
  ASSERT_NE(rerun_msp, first_msp);  // the module filled M-04's two fields and M-12's interest period

  const Outcome revert = RunDuxamRun({db.Argument(), "2026-01-M", "--revert"});
  ASSERT_EQ(revert.status, 0) << revert.err;
  EXPECT_EQ(db.Query(rows), first_rows);
  EXPECT_EQ(db.Query(msp), first_msp);
  EXPECT_EQ(db.Query("SELECT Run, count(*) FROM TAB_N GROUP BY Run ORDER BY Run"), (Rows{"1|10", "3|2"}));
  EXPECT_EQ(db.Query("SELECT Rows_Unchanged, Rows_Replaced, Rows_New, Rows_Gone FROM RUNS WHERE Run = 3"),
            (Rows{"10|1|1|" + added}));
  EXPECT_NE(revert.err.find("run 3 reverted run 2: 10 rows unchanged, 1 replaced, 1 new, " + added + " gone; 3 loan "
                            "fields put back\n"),
            std::string::npos)
      << revert.err;

  // Each run's state as it left it, rows left in place by later runs
  // among them: run 1's and the revert's are the first run's printed rows.
  for (const auto& [side, printed] : {std::pair{"2026-01-M@1", &first.out}, std::pair{"2026-01-M@2", &rerun.out},
                                      std::pair{"2026-01-M@3", &first.out}, std::pair{"2026-01-M", &first.out}}) {
    SCOPED_TRACE(side);
    const Outcome shown = RunDuxamRun({db.Argument(), "--show", side, "--format", "csv"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, *printed);
  }

  // The revert of the revert brings back run 2's state.
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert"}).status, 0);
  EXPECT_EQ(db.Query(rows), rerun_rows);
  EXPECT_EQ(db.Query(msp), rerun_msp);
  const Outcome last = RunDuxamRun({db.Argument(), "--show", "2026-01-M@4", "--format", "csv"});
  EXPECT_EQ(last.out, rerun.out);
}

TEST_P(RunRecord, ARevertLeavesAFieldChangedSinceAndNeedsARun) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const Outcome nothing = RunDuxamRun({db.Argument(), "2026-01-M", "--revert"});
  EXPECT_EQ(nothing.status, kBadInput);
  EXPECT_EQ(nothing.err,
            "duxam-run: RUNS row '2026-01-M', field Periodo: no run of the period is recorded: there is nothing "
            "to revert; nothing was written\n");

  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
  db.Execute("UPDATE MSP SET Per_I = 45 WHERE Prestamo = 'M-12'");
  const std::string before = db.Contents();
  const Outcome changed = RunDuxamRun({db.Argument(), "2026-01-M", "--revert"});
  EXPECT_EQ(changed.status, kBadInput);
  EXPECT_EQ(changed.err,
            "duxam-run: MSP row 'M-12', field Per_I: holds '45', not '30' as run 1 stored it: changed since, so "
            "the revert leaves it alone; nothing was written\n");
  EXPECT_TRUE(db.Contents() == before);
}

// A value MSP_REPLACED keeps for a revert to put back passes the checks a
// loan's field passes when it is read; anything else would land in MSP and
// fail the next run. Run 1 (--store-loan-updates) stored M-04's F_Ult_Int
// and Per_I and M-12's Per_I.
TEST_P(RunRecord, ARevertRefusesAValueTheLoanFieldCannotTake) {
  const auto sample = Sample();
  TestDatabase& base = *sample;
  ASSERT_EQ(RunDuxamRun({base.Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
  const std::string f_ult_int = "Prestamo = 'M-04' AND Field = 'F_Ult_Int'";
  const std::string per_i = "Prestamo = 'M-12' AND Field = 'Per_I'";
  const std::string end =
      ", which the revert of run 1 would put back into field %s of MSP row '%s'; mend the value, or delete the "
      "row to leave the loan as it stands; nothing was written\n";
  const auto refused = [&](const std::string& key, const std::string& problem) {
    const std::string field = key.substr(key.rfind(", '") + 3, key.size() - key.rfind(", '") - 4);
    const std::string loan = key.substr(4, 4);
    std::string tail = end;
    tail.replace(tail.find("%s"), 2, field);
    tail.replace(tail.find("%s"), 2, loan);
    return "duxam-run: MSP_REPLACED row " + key + ", field Old_Value: " + problem + tail;
  };
  struct Case {
    std::string edit;
    std::string err;
  };
  std::vector<Case> cases{
      {"SET Old_Value = 'garbage' WHERE " + f_ult_int,
       refused("1, 'M-04', 'F_Ult_Int'", "'garbage' is not a date in the form YYYY-MM-DD")},
      {"SET Old_Value = '2026-02-30' WHERE " + f_ult_int,
       refused("1, 'M-04', 'F_Ult_Int'", "'2026-02-30' is not a real date")},
      {"SET Old_Value = " + base.Sql("99999999999", "'99999999999'") + " WHERE " + per_i,
       refused("1, 'M-12', 'Per_I'", "99999999999 does not fit a 32-bit whole number")},
      {"SET Old_Value = 'thirty' WHERE " + per_i, refused("1, 'M-12', 'Per_I'", "'thirty' is not a whole number")},
      {"SET Old_Value = NULL WHERE " + per_i,
       refused("1, 'M-12', 'Per_I'", "no value (NULL) where a whole number belongs")},
      {"SET Field = 'Tasa_I' WHERE " + per_i,
       "duxam-run: MSP_REPLACED row 1, 'M-12', 'Tasa_I', field Field: none of the loan fields a run stores "
       "(F_Ult_Int, Per_I), so the revert of run 1 cannot put it back; mend the field's name, or delete the row "
       "to leave the loan as it stands; nothing was written\n"},
  };
  if (Kind() == DatabaseKind::kSqlite) {
    cases.push_back({"SET Old_Value = X'0102' WHERE " + per_i,
                     refused("1, 'M-12', 'Per_I'", "a blob of 2 bytes is not a whole number")});
    cases.push_back({"SET Old_Value = 20251201 WHERE " + f_ult_int,
                     refused("1, 'M-04', 'F_Ult_Int'", "20251201 is not a date (YYYY-MM-DD, or NULL for none)")});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].edit);
    const auto copy = CopyOf(base, ".value" + std::to_string(i) + ".db");
    TestDatabase& db = *copy;
    db.Execute("UPDATE MSP_REPLACED " + cases[i].edit);
    const std::string before = db.Contents();
    for (const bool dry : {true, false}) {
      std::vector<std::string> args{db.Argument(), "2026-01-M", "--revert"};
      if (dry) args.push_back("--dry-run");
      const Outcome revert = RunDuxamRun(args);
      EXPECT_EQ(revert.status, kBadInput);
      EXPECT_EQ(revert.err, cases[i].err);
      EXPECT_EQ(revert.out, "");
    }
    EXPECT_TRUE(db.Contents() == before);
  }
}

// A record edited by hand: each inconsistency a run or a revert depends on
// is named with its mend, before any other failure of the run, nothing
// printed or written. Run 1 posted the period's rows; run 2 replaced them
// all (each was marked between) and stored M-04's and M-12's fields.
TEST_P(RunRecord, ARecordEditedByHandIsRefusedBeforeAnyOtherFailure) {
  const auto sample = Sample();
  TestDatabase& base = *sample;
  ASSERT_EQ(RunDuxamRun({base.Argument(), "2026-01-M"}).status, 0);
  base.Execute("UPDATE TAB_N SET Valor = Valor + 1");
  ASSERT_EQ(RunDuxamRun({base.Argument(), "2026-01-M", "--store-loan-updates"}).status, 0);
  const auto missing = [](const std::string& run, const std::string& where) {
    return "duxam-run: RUNS row " + run + ", field Run: no such run, yet " + where +
           ": the run record was edited; put run " + run +
           "'s row back into RUNS (Run, Periodo and Action at least), then run again; nothing was written\n";
  };
  const std::string used_up =
      "duxam-run: table RUNS, field Run: the run numbers are used up: the next run's would not fit the column; "
      "renumber the record's runs from 1 (RUNS.Run, TAB_N.Run, TAB_N_REPLACED.Run and Replaced_By, "
      "MSP_REPLACED.Run alike), then run again; nothing was written\n";
  struct Case {
    std::string edit;
    std::vector<std::string> args;  // after the database
    std::string err;
  };
  std::vector<Case> cases{
      {"DELETE FROM RUNS WHERE Run > 0", {"2026-01-M"},
       missing("2", "TAB_N.Run names it in rows of period '2026-01-M'")},
      // The fortnight has no rows: the run depends on the record's keys.
      {"DELETE FROM RUNS WHERE Run > 0", {"2026-01-Q2"}, missing("2", "TAB_N_REPLACED.Replaced_By names it")},
      {"DELETE FROM RUNS WHERE Run = 2", {"2026-01-M"},
       missing("2", "TAB_N.Run names it in rows of period '2026-01-M'")},
      {"DELETE FROM RUNS WHERE Run = 2", {"2026-01-M", "--revert"},
       missing("2", "TAB_N.Run names it in rows of period '2026-01-M'")},
      // One row's run alone: the record's keys are sound.
      {"UPDATE TAB_N SET Run = 5 WHERE Prestamo = 'M-04'", {"2026-01-M"},
       missing("5", "TAB_N.Run names it in rows of period '2026-01-M'")},
      // A loan without its balance fails the run too, but the record
      // comes first.
      {"UPDATE TAB_N SET Run = 5 WHERE Prestamo = 'M-04'; DELETE FROM SLDMSP WHERE Prestamo = 'M-01'",
       {"2026-01-M"}, missing("5", "TAB_N.Run names it in rows of period '2026-01-M'")},
      {"UPDATE MSP_REPLACED SET Run = 7", {"2026-01-Q2"}, missing("7", "MSP_REPLACED.Run names it")},
      {"UPDATE RUNS SET Loans = '[]' WHERE Run = 2", {"2026-01-M", "--revert"},
       "duxam-run: RUNS row 2, field Loans: not a JSON array of the loans the run was limited to: write them as "
       "one, such as [\"M-01\"], or NULL for a run of every loan; nothing was written\n"},
      {"UPDATE RUNS SET Loans = '[\"M-02\"]' WHERE Run = 2", {"2026-01-M", "--revert"},
       "duxam-run: TAB_N_REPLACED row 2, '2026-01-M', 'M-01', field Prestamo: run 2 replaced this row, yet it is "
       "of none of the loans the run names (RUNS.Loans): the run record was edited; mend RUNS.Loans of run 2 so "
       "that the revert puts back only what the run replaced; nothing was written\n"},
      {"UPDATE TAB_N_REPLACED SET Periodo = '2026-01-Q2' WHERE Prestamo = 'M-05'", {"2026-01-M", "--revert"},
       "duxam-run: TAB_N_REPLACED row 2, '2026-01-Q2', 'M-05', field Periodo: run 2 replaced this row, yet it is "
       "not of the run's period '2026-01-M': the run record was edited; mend the row's Periodo so that the "
       "revert puts back only what the run replaced; nothing was written\n"},
      // SQLite numbers a run after the largest; PostgreSQL by RUNS.Run's
      // identity, MariaDB by the sequence RUNS_RUN.
      {base.Sql("INSERT INTO RUNS (Run, Periodo, Action) VALUES (9223372036854775807, '2026-01-Q2', 'run')",
                "SELECT setval(pg_get_serial_sequence('runs', 'run'), 2147483647)",
                "SELECT setval(RUNS_RUN, 2147483647)"),
       {"2026-01-M"}, used_up},
      {base.Sql("INSERT INTO RUNS (Run, Periodo, Action) VALUES (9223372036854775807, '2026-01-Q2', 'run')",
                "SELECT setval(pg_get_serial_sequence('runs', 'run'), 2147483647)",
                "SELECT setval(RUNS_RUN, 2147483647)"),
       {"2026-01-M", "--revert"}, used_up},
  };
  if (Kind() == DatabaseKind::kPostgres) {
    // A RUNS.Run without an identity counts on from the largest, which an
    // INTEGER column holds no number after.
    cases.push_back({"ALTER TABLE RUNS ALTER COLUMN Run DROP IDENTITY; "
                     "INSERT INTO RUNS (Run, Periodo, Action) VALUES (2147483647, '2026-01-Q2', 'run')",
                     {"2026-01-M"}, used_up});
  }
  if (Kind() != DatabaseKind::kSqlite) {
    cases.push_back({"INSERT INTO RUNS (Run, Periodo, Action) VALUES (1000, '2026-01-Q2', 'run')",
                     {"2026-01-M"},
                     "duxam-run: RUNS row 1000, field Run: the next run would be numbered 3, not after this one, the "
                     "largest recorded: the numbering of RUNS.Run is behind the record; move it past 1000, then run "
                     "again; nothing was written\n"});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].edit + " then " + cases[i].args.back());
    const auto copy = CopyOf(base, ".record" + std::to_string(i) + ".db");
    TestDatabase& db = *copy;
    db.Execute(cases[i].edit);
    const std::string before = db.Contents();
    std::vector<std::string> args{db.Argument()};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kBadInput);
    EXPECT_EQ(run.err, cases[i].err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(db.Contents() == before);
  }
}

// A payroll type that lost its loans would erase the period's posted rows.
TEST_P(RunRecord, AnEmptyRunIsRefusedUnlessAllowed) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  db.Execute("UPDATE MSP SET Tipo_Nomina = 'Q' WHERE Tipo_Nomina = 'M'");
  const std::string before = db.Contents();
  const Outcome refused = RunDuxamRun({db.Argument(), "2026-01-M"});
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_EQ(refused.err,
            "duxam-run: CPR row '2026-01-M', field Tipo_Nomina: payroll type 'M' has no loans: the run would "
            "remove the 12 rows stored for the period (--allow-empty runs it anyway); nothing was written\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(db.Contents() == before);

  const Outcome allowed = RunDuxamRun({db.Argument(), "2026-01-M", "--allow-empty"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N"), (Rows{"0"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N_REPLACED WHERE Replaced_By = 2"), (Rows{"12"}));
  // With no stored rows left there is nothing to lose: the run goes.
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
}

TEST_P(RunRecord, ARunOfNamedLoansReplacesOnlyTheirRows) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  // 20000 * 12/100/360 * 29 = 193.33; M-05's interest (940 of 965.70) becomes
  // (2000 - 25.25) rounded 1975 * 12/100/360 * 30 = 19.75
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01';"
                 "UPDATE SLDMSP SET Saldo = 2000 WHERE Prestamo = 'M-05'");
  const Outcome dry = RunDuxamRun({db.Argument(), "2026-01-M", "--loan", "M-05", "--dry-run", "--format", "csv"});
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nchanged,M-05,INTV,9,20\r\n");

  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M", "--loan", "M-05", "--loan", "M-02", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Prestamo,Empleado,Fila,Concepto,Valor\r\nM-02,E-102,1,INTP,99\r\nM-05,E-105,1,INTV,20\r\n"
                     "M-05,E-105,2,SEGU,3\r\n");
  // Of the named loans' rows only M-05's interest changed: it alone is written.
  EXPECT_EQ(db.Query("SELECT Prestamo, Run, Valor FROM TAB_N WHERE Prestamo IN ('M-01', 'M-02', 'M-05')"
                     " ORDER BY Prestamo, Fila"),
            (Rows{"M-01|1|97.0", "M-02|1|99.0", "M-05|2|20.0", "M-05|1|3.0"}));
  EXPECT_EQ(db.Query("SELECT Prestamo, Fila FROM TAB_N_REPLACED"), (Rows{"M-05|1"}));
  EXPECT_EQ(db.Query("SELECT Loans, Loans_Read, Rows_Posted, Rows_Replaced, Rows_Unchanged FROM RUNS WHERE Run = 2"),
            (Rows{"[\"M-02\",\"M-05\"]|2|3|1|2"}));
  // Both runs hold current rows; a revert undoes the named loans only.
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert"}).status, 0);
  EXPECT_EQ(db.Query("SELECT Prestamo, Run, Valor FROM TAB_N WHERE Prestamo IN ('M-01', 'M-02', 'M-05')"
                     " ORDER BY Prestamo, Fila"),
            (Rows{"M-01|1|97.0", "M-02|1|99.0", "M-05|3|9.0", "M-05|1|3.0"}));

  // a loan of the other payroll type. Each is one edit from a loan
  // of type M.
  for (const auto& [unknown, nearest] : {std::pair{"M-99", "M-09"}, std::pair{"Q-01", "M-01"}}) {
    const Outcome refused = RunDuxamRun({db.Argument(), "2026-01-M", "--loan", unknown});
    EXPECT_EQ(refused.status, kBadInput);
    EXPECT_EQ(refused.err, "duxam-run: MSP row '" + std::string(unknown) +
                               "', field Prestamo: no such loan of the period's payroll type 'M'; nothing was "
                               "written; did you mean '" + nearest + "'?\n");
  }
}

TEST_P(RunRecord, DryRunExitCodeSaysWhetherTheRunWouldChangeAnything) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run", "--exit-code"}).status, kChanges);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run", "--exit-code"}).status, 0);
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run"}).status, 0);
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--exit-code"}).status, 2);
}

TEST_P(RunRecord, RunsAreListedNewestFirstForAPeriodOrAll) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2", "--note", "fortnight"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--revert"}).status, 0);
  const std::string before = db.Contents();
  const Outcome all = RunDuxamRun({db.Argument(), "--runs", "--format", "json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto runs = nlohmann::json::parse(all.out);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0]["Run"], 3);
  EXPECT_EQ(runs[0]["Action"], "revert of run 1");
  EXPECT_EQ(runs[1]["Note"], "fortnight");
  EXPECT_EQ(runs[1]["Rows_Posted"], 10);
  EXPECT_EQ(runs[3]["Action"], "before the record");
  EXPECT_TRUE(runs[3]["Started"].is_null());

  const Outcome one = RunDuxamRun({db.Argument(), "--runs", "2026-01-M", "--format", "csv"});
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> first_cells;
  std::istringstream lines(one.out);
  for (std::string line; std::getline(lines, line, '\n');) first_cells.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(first_cells, (std::vector<std::string>{"Run", "3", "1", "0"}));
  EXPECT_TRUE(db.Contents() == before);
}

// A period the database does not know is refused as a run refuses it, with
// the nearest names; a known period that has no run yet lists the record's
// start alone.
TEST_P(RunRecord, RunsOfAnUnknownPeriodAreRefusedWithTheNearestNames) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const Outcome unknown = RunDuxamRun({db.Argument(), "--runs", "2026-01-X"});
  EXPECT_EQ(unknown.status, 4);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("no such payroll period"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("did you mean '2026-01-M'?"), std::string::npos) << unknown.err;
  const Outcome known = RunDuxamRun({db.Argument(), "--runs", "2026-01-M", "--format", "csv"});
  EXPECT_EQ(known.status, 0) << known.err;
  EXPECT_EQ(known.out.substr(known.out.find('\n') + 1), "0,,before the record" + std::string(20, ',') + "\r\n");
}

TEST_P(RunRecord, TodaysSchemaWithRowsIsMigratedByTheFirstRunThatWrites) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-Q2"}).status, 0);
  MakeTodaysSchema(db);
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  const std::string before = db.Contents();

  // A dry run and the listing read the old schema and leave it.
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run", "--exit-code"}).status, kChanges);
  const Outcome listed = RunDuxamRun({db.Argument(), "--runs", "--format", "csv"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.substr(listed.out.find('\n') + 1), "0,,before the record" + std::string(20, ',') + "\r\n");
  EXPECT_TRUE(db.Contents() == before);

  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "duxam-run: the database's schema was migrated to version 4 (the run record); the rows it held are "
            "run 0's\n");
  EXPECT_EQ(db.Query(db.Sql("PRAGMA user_version", "SELECT Version FROM SCHEMA_VERSION")), (Rows{"4"}));
  EXPECT_EQ(db.Query("SELECT Run, Action, Left_Out FROM RUNS ORDER BY Run"),
            (Rows{"0|before the record|", "1|run|0"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM LOANS_LEFT_OUT"), (Rows{"0"}));
  // Run 0's rows are compared as any run's: only M-01's changed.
  EXPECT_EQ(db.Query("SELECT Periodo, Run, count(*) FROM TAB_N GROUP BY 1, 2 ORDER BY 1, 2"),
            (Rows{"2026-01-M|0|11", "2026-01-M|1|1", "2026-01-Q2|0|10"}));
  EXPECT_EQ(db.Query("SELECT Run, Replaced_By, count(*) FROM TAB_N_REPLACED GROUP BY 1, 2"), (Rows{"0|1|1"}));
  EXPECT_EQ(db.Query("SELECT Valor FROM TAB_N_REPLACED WHERE Prestamo = 'M-01'"), (Rows{"97.0"}));
  // The next run finds the new schema.
  const Outcome again = RunDuxamRun({db.Argument(), "2026-01-M"});
  EXPECT_EQ(again.err.find("migrated"), std::string::npos) << again.err;
  if (Kind() == DatabaseKind::kSqlite) {
    EXPECT_EQ(db.Query("PRAGMA integrity_check"), (Rows{"ok"}));
  }
}

// The migration adds TAB_N.Run: a column of that name already there is
// refused before it, and the schema stays as it was.
TEST_P(RunRecord, TodaysSchemaWithAColumnRunIsRefusedBeforeTheMigration) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M"}).status, 0);
  MakeTodaysSchema(db);
  db.Execute("ALTER TABLE TAB_N ADD COLUMN Run INTEGER");
  const std::string before = db.Contents();
  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err,
            "duxam-run: table TAB_N, field Run: the table already has a column Run, which the run record's "
            "migration adds (TAB_N.Run, the run that posted each row); rename that column, then run again; "
            "nothing was written\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(db.Contents() == before);
  // A dry run migrates nothing: it reads the schema as it is.
  EXPECT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run"}).status, 0);
}

TEST_P(RunRecord, ANewerSchemaIsRefused) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  db.Execute(db.Sql("PRAGMA user_version = 5", "UPDATE SCHEMA_VERSION SET Version = 5"));
  const std::string before = db.Contents();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{db.Argument(), "2026-01-M"}, std::vector<std::string>{db.Argument(), "2026-01-M", "--dry-run"},
        std::vector<std::string>{db.Argument(), "--runs"}, std::vector<std::string>{db.Argument(), "2026-01-M", "--revert"}}) {
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kBadDatabase);
    EXPECT_EQ(run.err, "duxam-run: " + db.Argument() +
                           ": its schema is version 5, newer than this program's 4: a newer duxam-run uses it; "
                           "nothing was written\n");
  }
  EXPECT_TRUE(db.Contents() == before);
}

// Runs of one period at once wait for each other: the later compares its
// rows with every row the earlier stored, so none is left of a state the
// later did not see.
TEST_P(RunRecord, TwoRunsOfOnePeriodAtOnceLeaveOneCurrentRun) {
  const auto many = MakeDatabaseOfManyLoans(Kind(), 3'000);
  TestDatabase& db = *many;
  const std::vector<std::string> args{db.Argument(), "2026-01-M", "--wait", "120", "--format", "csv"};
  const pid_t first = SpawnDuxamRun(args, TestPath(".1.out"), TestPath(".1.err"));
  const pid_t second = SpawnDuxamRun(args, TestPath(".2.out"), TestPath(".2.err"));
  EXPECT_EQ(WaitStatus(first), 0) << ReadFile(TestPath(".1.err"));
  EXPECT_EQ(WaitStatus(second), 0) << ReadFile(TestPath(".2.err"));
  // Runs 1 and 2 made the database; 3 and 4 ran at once.
  // Run 4 computed what run 3 stored: it found each of those rows and left it.
  EXPECT_EQ(db.Query("SELECT b.Rows_Unchanged = a.Rows_Posted, b.Rows_Replaced + b.Rows_New + b.Rows_Gone"
                     " FROM RUNS a, RUNS b WHERE a.Run = 3 AND b.Run = 4"),
            (Rows{"1|0"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM TAB_N WHERE Periodo = '2026-01-M'")[0],
            db.Query("SELECT Rows_Posted FROM RUNS WHERE Run = 4")[0]);
}

DUXAM_ON_EVERY_DATABASE(RunRecord);

}  // namespace
}  // namespace duxam::batch::testing
