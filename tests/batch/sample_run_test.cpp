// duxam-run on the sample payroll: the rows it posts, a re-run, a dry run,
// the stored loan updates, the explanation of a loan and the stop choices.
// Every expected amount is worked out by hand from the rules below.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

struct Posted {
  std::string periodo;
  std::string prestamo;
  int fila;
  std::string concepto;
  double valor;
};

// Period 2026-01-M: day-count mode, 1 to 31 January capped at 30 days, so
// the cut-off is 30 January; due when last interest + Per_I is not after
// 31 January. 30/360 counts from the last interest date to the cut-off.
// Period 2026-01-Q2: normal mode, 16 to 31 January capped at 15 days.
// Charges: Tasa_A / 100 * Valor * days * TNM:Factor / (TNM:Divisor * 1000),
// with Factor 1 for M and 2 for Q, Divisor 1.
const std::vector<Posted> kSampleRows = {
    // 10000 * 12/100/360 * 29 (31 Dec to 30 Jan, 30/360) = 96.67
    {"2026-01-M", "M-01", 1, "INTP", 97},
    // basis J: 10000 * 12/100/365 * 30 actual days = 98.63
    {"2026-01-M", "M-02", 1, "INTP", 99},
    // M-03: last interest 15 Jan + 30 is after 31 Jan: not due, no row.
    // last interest defaults to the loan date 1 Dec, Per_I to 30 (due 31 Dec):
    // 5000 * 12/100/360 * 59 (1 Dec to 30 Jan) = 98.33
    {"2026-01-M", "M-04", 1, "INTP", 98},
    // (965.70 - 25.25) rounds to 940; 940 * 12/100/360 * 30 = 9.4
    {"2026-01-M", "M-05", 1, "INTV", 9},
    // 0.5/100 * 20000 * 30 / 1000 = 3, posted under SEGUROVIDA cut to SEGU
    {"2026-01-M", "M-05", 2, "SEGU", 3},
    // modality "a" earns no interest; charge 3/100 * 10000 * 30 / 1000 = 9
    {"2026-01-M", "M-06", 1, "SEGP", 9},
    // M-07: modality "X", Valor equal to the minimum: no row.
    // M-08: balance 0: no interest, no charge.
    // blank interest code; charge 1.5/100 * 2000 * 30 / 1000 = 0.9
    {"2026-01-M", "M-09", 1, "COMI", 0.9},
    // due exactly (1 Jan + 30 = 31 Jan); J: 36500 * 10/100/365 * 29 = 290
    {"2026-01-M", "M-10", 1, "INTP", 290},
    // J: 20000 * 12/100/365 * 61 (30 Nov to 30 Jan) = 401.10
    {"2026-01-M", "M-11", 1, "INTP", 401},
    // 1/100 * 20000 * 30 / 1000 = 6
    {"2026-01-M", "M-11", 2, "SEGP", 6},
    // not due (10 Jan + 30 = 9 Feb); charge 2/100 * 6000 * 30 / 1000 = 3.6
    {"2026-01-M", "M-12", 1, "SEGP", 3.6},
    // 12000 * 15/100/360 * 89 (31 Oct to 30 Jan, 30/360) = 445
    {"2026-01-M", "M-13", 1, "INTP", 445},

    // 10000.40 rounds to 10000; 10000 * 12/100/360 * 15 = 50
    {"2026-01-Q2", "Q-01", 1, "INTP", 50},
    // 3/100 * 10000 * 15 * 2 / 1000 = 9
    {"2026-01-Q2", "Q-01", 2, "SEGP", 9},
    // J: 10000 * 12/100/365 * 15 = 49.32
    {"2026-01-Q2", "Q-02", 1, "INTP", 49},
    // basis "j" is 360; (10250.60 - 25.25) rounds to 10225; * 0.005 = 51.125
    {"2026-01-Q2", "Q-03", 1, "INTV", 51},
    // Q-04: 70 * 0.005 = 0.35 rounds to 0: no row.
    // balance below the deduction: no interest; 2/100 * 1000 * 15 * 2 / 1000 = 0.6
    {"2026-01-Q2", "Q-05", 1, "SEGU", 0.6},
    // Q-06: Valor equal to the minimum, blank interest code: no row.
    // 3000 * 24/100/360 * 15 = 30
    {"2026-01-Q2", "Q-07", 1, "INTP", 30},
    // 1.5/100 * 8000 * 15 * 2 / 1000 = 3.6
    {"2026-01-Q2", "Q-07", 2, "SEGP", 3.6},
    // J: 7300 * 10/100/365 * 15 = 30
    {"2026-01-Q2", "Q-08", 1, "INTP", 30},
    // modality "v" earns no interest; 1/100 * 6000 * 15 * 2 / 1000 = 1.8
    {"2026-01-Q2", "Q-09", 1, "SEGP", 1.8},
    // J: (3675.25 - 25.25) * 20/100/365 * 15 = 30
    {"2026-01-Q2", "Q-10", 1, "INTV", 30},
};

std::vector<Posted> StoredRows(TestDatabase& db) {
  std::vector<Posted> out;
  for (const auto& row : db.Select("SELECT Periodo, Prestamo, Fila, Concepto, Valor FROM TAB_N ORDER BY 1, 2, 3").rows)
    out.push_back({*row[0], *row[1], std::stoi(*row[2]), *row[3], std::stod(*row[4])});
  return out;
}

std::vector<Posted> SampleRowsOf(const std::string& periodo) {
  std::vector<Posted> rows;
  for (const Posted& row : kSampleRows)
    if (row.periodo == periodo) rows.push_back(row);
  return rows;
}

void ExpectRows(const std::vector<Posted>& actual, const std::vector<Posted>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].prestamo + " row " + std::to_string(expected[i].fila));
    EXPECT_EQ(actual[i].periodo, expected[i].periodo);
    EXPECT_EQ(actual[i].prestamo, expected[i].prestamo);
    EXPECT_EQ(actual[i].fila, expected[i].fila);
    EXPECT_EQ(actual[i].concepto, expected[i].concepto);
    EXPECT_NEAR(actual[i].valor, expected[i].valor, 1e-9);
  }
}

// Each test on an SQLite and on a PostgreSQL database.
class SampleRun : public OnEveryDatabase {};

// Runs of blanks as one, so that lines can be matched without their layout.
std::string Squeezed(const std::string& text) { return std::regex_replace(text, std::regex(" +"), " "); }

TEST_P(SampleRun, PostsTheHandWorkedRowsOfBothPeriods) {
  const auto db = Sample();
  const Outcome m = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "json"});
  ASSERT_EQ(m.status, 0) << m.err;
  const Outcome q = RunDuxamRun({db->Argument(), "2026-01-Q2"});
  ASSERT_EQ(q.status, 0) << q.err;
  ExpectRows(StoredRows(*db), kSampleRows);

  // What the program shows is what it stored.
  const auto shown = nlohmann::json::parse(m.out);
  const std::vector<Posted> expected = SampleRowsOf("2026-01-M");
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i]["Prestamo"], expected[i].prestamo);
    EXPECT_EQ(shown[i]["Concepto"], expected[i].concepto);
    EXPECT_NEAR(shown[i]["Valor"].get<double>(), expected[i].valor, 1e-9);
  }
  // The table: texts to the left, numbers to the right, two blanks between.
  EXPECT_EQ(q.out.substr(0, q.out.find("Q-02")),
            "Prestamo  Empleado  Fila  Concepto  Valor\n"
            "Q-01      E-201        1  INTP         50\n"
            "Q-01      E-201        2  SEGP          9\n");
  EXPECT_NE(q.out.find("\nQ-05      E-205        1  SEGU        0.6\n"), std::string::npos) << q.out;

  // Summary: 13 loans; interest 97+99+98+9+290+401+445; charge 3+9+0.9+6+3.6;
  // no row for M-03, M-07, M-08.
  const std::string summary = Squeezed(m.err);
  EXPECT_NE(summary.find("loans read 13\n"), std::string::npos) << m.err;
  EXPECT_NE(summary.find("rows posted 12\n"), std::string::npos) << m.err;
  EXPECT_NE(summary.find("total interest 1439\n"), std::string::npos) << m.err;
  EXPECT_NE(summary.find("total charge 22.5"), std::string::npos) << m.err;
  EXPECT_NE(summary.find("loans with no row 3\n"), std::string::npos) << m.err;
}

// The summary counts a row as interest or charge by its code where the
// concept's two codes differ; where they are one code, by its place when the
// loan posted two rows, by the one block gate that holds, and otherwise on a
// line of its own. Every posted code has its total.
TEST_P(SampleRun, SummaryTellsInterestFromChargeOnlyWhereTheLoansRowsCan) {
  struct Case {
    const char* kind;
    const char* sql;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"codes that differ", "",
       // INTP 97+99+98+290+401+445; SEGP 9+6+3.6
       {"total interest 1439\n", "total charge 22.5\n", "code 'COMI' 0.9\n", "code 'INTP' 1430\n",
        "code 'INTV' 9\n", "code 'SEGP' 18.6\n", "code 'SEGU' 3\n"},
       {"interest or charge, same code"}},
      // PER posts both under INTP. M-11's two rows: interest 401, then charge
      // 6. M-06 (modality "a") passes only the charge gate: 9 is charge; M-01,
      // M-02, M-04, M-10, M-13 (Tasa_A 0) only the interest gate. M-12 passes
      // both and posted one row: 3.6 is either. Interest 97+99+98+9+290+401+445
      // (M-05's INTV 9 counted by code), charge 9+6+3 (SEGU)+0.9 (COMI).
      {"one code for both", "UPDATE CMP SET Cpt_Adic = 'INTPX' WHERE Codigo = 'PER'",
       {"total interest 1439\n", "total charge 18.9\n", "interest or charge, same code 3.6 (1 rows)\n",
        "code 'INTP' 1448.6\n", "code 'INTV' 9\n", "code 'SEGU' 3\n", "code 'COMI' 0.9\n"},
       {"code 'SEGP'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto db = Sample();
    if (*c.sql != '\0') db->Execute(c.sql);
    const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string summary = Squeezed(run.err);
    for (const std::string& line : c.lines) EXPECT_NE(summary.find(line), std::string::npos) << line << run.err;
    for (const std::string& text : c.absent) EXPECT_EQ(summary.find(text), std::string::npos) << text << run.err;
  }
}

TEST_P(SampleRun, RerunReplacesThePeriodsRowsAndNoOthers) {
  const auto db = Sample();
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-Q2"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  ExpectRows(StoredRows(*db), kSampleRows);  // not posted twice

  // 20000 * 12/100/360 * 29 = 193.33
  db->Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  std::vector<Posted> expected = kSampleRows;
  expected[0].valor = 193;
  ExpectRows(StoredRows(*db), expected);
}

// A period of more rows than one statement writes: every row is stored
// once, in key order, printed as stored, and a dry run finds nothing to
// change. The copies of M-01 post 97 each (see kSampleRows).
TEST_P(SampleRun, ALargePeriodIsWrittenWholeAndPrintedAsStored) {
  constexpr int kCopies = 600;  // with the sample's rows, two full statements of 256 and a rest
  const auto db = Sample();
  const std::string copy_name =
      db->Sql("printf('M-01-%03d', i)", "'M-01-' || lpad(i::text, 3, '0')", "concat('M-01-', lpad(i, 3, '0'))");
  const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599)";
  AddCopiesOfM01(*db, numbers, copy_name);
  std::vector<Posted> expected = SampleRowsOf("2026-01-M");
  std::vector<std::string> copy_lines;
  for (int i = 0; i < kCopies; ++i) {
    char prestamo[16];
    std::snprintf(prestamo, sizeof prestamo, "M-01-%03d", i);
    expected.insert(expected.begin() + 1 + i, {"2026-01-M", prestamo, 1, "INTP", 97});
    copy_lines.push_back(std::string(prestamo) + ",E-101,1,INTP,97");
  }

  for (int run = 0; run < 2; ++run) {  // the second replaces the first
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const Outcome out = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv"});
    ASSERT_EQ(out.status, 0) << out.err;
    ExpectRows(StoredRows(*db), expected);
    std::vector<std::string> lines;
    std::istringstream text(out.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.size() - 1));
    ASSERT_EQ(lines.size(), 1 + expected.size());
    EXPECT_EQ(lines[0], "Prestamo,Empleado,Fila,Concepto,Valor");
    for (int i = 0; i < kCopies; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(2 + i)], copy_lines[static_cast<std::size_t>(i)]);
  }
  const Outcome dry = RunDuxamRun({db->Argument(), "2026-01-M", "--dry-run", "--format", "csv"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\n");
  EXPECT_NE(dry.err.find("0 new, 0 changed, 0 gone"), std::string::npos) << dry.err;
}

TEST_P(SampleRun, DryRunShowsTheChangesAndWritesNothing) {
  const auto db = Sample();
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  db->Execute(R"sql(
    UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01';      -- 97 becomes 193
    UPDATE MSP SET F_Ult_Int = '2025-12-31' WHERE Prestamo = 'M-03';  -- now due: 97
    UPDATE MSP SET Tasa_A = 0 WHERE Prestamo = 'M-06';            -- its charge goes
  )sql");
  const std::string before = db->Contents();
  const Outcome dry = RunDuxamRun({db->Argument(), "2026-01-M", "--dry-run", "--format", "csv"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "Change,Prestamo,Concepto,Old,New\r\n"
            "changed,M-01,INTP,97,193\r\n"
            "new,M-03,INTP,,97\r\n"
            "gone,M-06,SEGP,9,\r\n");
  EXPECT_NE(dry.err.find("1 new, 1 changed, 1 gone"), std::string::npos) << dry.err;
  EXPECT_TRUE(db->Contents() == before) << "the database changed";
}

// A loan can post both its rows under one code: each is matched with the
// stored row of the same place among them.
TEST_P(SampleRun, DryRunMatchesTwoRowsUnderOneCode) {
  const auto db = Sample();
  db->Execute("UPDATE CMP SET Cpt_Adic = 'INTV' WHERE Codigo = 'VIV'");
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);  // M-05: INTV 9, then INTV 3
  // 1/100 * 20000 * 30 / 1000 = 6
  db->Execute("UPDATE MSP SET Tasa_A = 1 WHERE Prestamo = 'M-05'");
  const Outcome dry = RunDuxamRun({db->Argument(), "2026-01-M", "--dry-run", "--format", "csv"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Change,Prestamo,Concepto,Old,New\r\nchanged,M-05,INTV,3,6\r\n");
}

struct LoanFields {
  std::optional<std::string> f_ult_int;
  std::int64_t per_i;
  bool operator==(const LoanFields&) const = default;
};

// `prestamo` is one of the sample's loan numbers.
LoanFields FieldsOf(TestDatabase& db, const std::string& prestamo) {
  const Result r = db.Select("SELECT F_Ult_Int, Per_I FROM MSP WHERE Prestamo = '" + prestamo + "'");
  EXPECT_EQ(r.rows.size(), 1u);
  if (r.rows.size() != 1) return {};
  return {r.rows[0][0], std::stoll(r.rows[0][1].value_or("0"))};
}

TEST_P(SampleRun, LoanUpdatesAreStoredOnlyWhenAskedFor) {
  const auto db = Sample();
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-M"}).status, 0);
  EXPECT_EQ(FieldsOf(*db, "M-04"), (LoanFields{std::nullopt, 0}));
  EXPECT_EQ(FieldsOf(*db, "M-12"), (LoanFields{"2026-01-10", 0}));

  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--store-loan-updates"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Day-count mode fills an empty last-interest date from the loan date and
  // an interest period of 0 with the period's 30 days; a date already there stays.
  EXPECT_EQ(FieldsOf(*db, "M-04"), (LoanFields{"2025-12-01", 30}));
  EXPECT_EQ(FieldsOf(*db, "M-12"), (LoanFields{"2026-01-10", 30}));
  EXPECT_EQ(FieldsOf(*db, "M-01"), (LoanFields{"2025-12-31", 30}));
  EXPECT_NE(Squeezed(run.err).find("loans updated 2\n"), std::string::npos) << run.err;
  ExpectRows(StoredRows(*db), SampleRowsOf("2026-01-M"));

  // Normal mode fills nothing.
  ASSERT_EQ(RunDuxamRun({db->Argument(), "2026-01-Q2", "--store-loan-updates"}).status, 0);
  EXPECT_EQ(FieldsOf(*db, "Q-01"), (LoanFields{std::nullopt, 0}));
}

TEST_P(SampleRun, ExplainShowsTheValuesOfADueAndANotDueLoan) {
  const auto db = Sample();
  const std::string before = db->Contents();

  const Outcome due = RunDuxamRun({db->Argument(), "2026-01-M", "--explain", "M-05"});
  ASSERT_EQ(due.status, 0) << due.err;
  const std::string d = Squeezed(due.out);
  for (const char* line : {"calculation type 'D' (MSP:TpCalcInt): day-count mode",
                           "period days 30 (Wk:Dias)", "balance 965.7 (O_SLDMSP)",
                           "net balance 940 (Wk:Saldo)", "due test A 2026-01-29",
                           "due test B 2026-01-31", "due yes", "cut-off 2026-01-30",
                           "days counted 30 (Wk:DiasInt)", "year basis 360", "factor 0.01",
                           "interest 9 (Loc:Interes): posted", "charge 3 (Loc:Adicional): posted"})
    EXPECT_NE(d.find(line), std::string::npos) << "missing: " << line << "\n" << due.out;

  const Outcome not_due = RunDuxamRun({db->Argument(), "2026-01-M", "--explain", "M-12"});
  ASSERT_EQ(not_due.status, 0) << not_due.err;
  const std::string n = Squeezed(not_due.out);
  for (const char* line : {"interest period 30 (MSP:Per_I)", "due test A 2026-02-09",
                           "due no: A is after B; no interest", "charge 3.6 (Loc:Adicional): posted"})
    EXPECT_NE(n.find(line), std::string::npos) << "missing: " << line << "\n" << not_due.out;
  EXPECT_EQ(n.find("cut-off"), std::string::npos);
  EXPECT_TRUE(db->Contents() == before) << "the database changed";

  const Outcome refused = RunDuxamRun({db->Argument(), "2026-01-M", "--explain", "M-05", "--module", DUXAM_MODULE_PATH});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--explain runs the linked core"), std::string::npos) << refused.err;
}

// With MSPDEBUGINT "S" the two loans that are not due (M-03, M-12) show the
// stop message.
TEST_P(SampleRun, StopChoices) {
  struct Case {
    std::vector<std::string> options;
    std::string answers;  // standard input
    int status;
    bool written;
  };
  const Case cases[] = {
      {{"--on-stop", "end"}, "", 3, false},
      {{"--on-stop", "continue"}, "", 0, true},
      {{"--on-stop", "ask"}, "e\n", 3, false},
      {{"--on-stop", "ask"}, "g\ng\n", 0, true},
      {{"--on-stop", "ask"}, "", 3, false},  // no answer can come: end
      {{}, "", 0, true},                      // not a terminal: continue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " answers " + ::testing::PrintToString(c.answers));
    const auto db = Sample();
    db->Execute("UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT'");
    const std::string before = db->Contents();
    std::vector<std::string> args{db->Argument(), "2026-01-M"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunDuxamRun(args, c.answers);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find("Prestamo M-03 empleado E-103 Intereses No Generados  MSP:F_Ult_Int 15.01.2026"
                           " + MSP:Per_I 30 Mayor que CPR:F_Fin 31.01.2026 +  DiasExc# 0"),
              std::string::npos)
        << run.err;
    if (c.written) {
      ExpectRows(StoredRows(*db), SampleRowsOf("2026-01-M"));
    } else {
      EXPECT_TRUE(db->Contents() == before) << "the database changed";
      EXPECT_EQ(run.out, "");
    }
  }
}

// Runs duxam-run with standard output on `out` (a descriptor of the test's),
// standard error into a file; returns the exit status (-signal when one
// ended it).
int RunWithOutputOn(int out, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, TestPath(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgramArgv argv(args);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, DUXAM_RUN_PATH, &actions, nullptr, argv.Get(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return WaitStatus(pid);
}

// The rows go out before the first write to the database, and the run
// commits only once they went out whole: output that cannot be written
// (a full disk, a reader that went away) stores nothing.
TEST_P(SampleRun, OutputThatCannotBeWrittenStoresNothing) {
  struct Case {
    const char* kind;
    bool pipe_without_reader;  // else /dev/full
  };
  for (const Case c : {Case{"a full disk", false}, Case{"a reader gone", true}}) {
    SCOPED_TRACE(c.kind);
    const auto db = Sample();
    const std::string before = db->Contents();
    int out = -1;
    if (c.pipe_without_reader) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      out = ends[1];
    } else {
      out = open("/dev/full", O_WRONLY);
      ASSERT_GE(out, 0);
    }
    const int status = RunWithOutputOn(out, {db->Argument(), "2026-01-M", "--store-loan-updates"});
    close(out);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(db->Contents() == before) << "the database changed";
  }
}

// Only a period that ends before it begins is refused: one of a single
// day, and one without a date, run as they always have.
TEST_P(SampleRun, PeriodsOfOneDayOrWithoutADateRun) {
  for (const char* sql : {"UPDATE CPR SET F_Ini = F_Fin WHERE Periodo = '2026-01-M'",
                          "UPDATE CPR SET F_Ini = NULL WHERE Periodo = '2026-01-M'",
                          "UPDATE CPR SET F_Fin = NULL WHERE Periodo = '2026-01-M'"}) {
    SCOPED_TRACE(sql);
    const auto db = Sample();
    db->Execute(sql);
    const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// A key kept unique by an index other than the table's primary key, or by
// one on fewer of its columns, needs no search for repeats and runs.
TEST(SampleRunOnSqlite, KeysKeptUniqueByAnIndexOfTheirOwnRun) {
  const auto db = MakeSample(DatabaseKind::kSqlite);
  db->Execute(R"sql(
    CREATE TABLE T AS SELECT * FROM MSP; DROP TABLE MSP; ALTER TABLE T RENAME TO MSP;
    CREATE UNIQUE INDEX MSP_Loan ON MSP (Prestamo);
    CREATE TABLE S AS SELECT * FROM SLDMSP; DROP TABLE SLDMSP; ALTER TABLE S RENAME TO SLDMSP;
    CREATE UNIQUE INDEX SLDMSP_Key ON SLDMSP (Codigo, Prestamo);
  )sql");
  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectRows(StoredRows(*db), SampleRowsOf("2026-01-M"));
}

TEST_P(SampleRun, AModuleThatCannotBeLoadedStopsTheRunFirst) {
  const auto db = Sample();
  const std::string before = db->Contents();
  const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--module", TestPath(".no-such-module.so")});
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("cannot load the module"), std::string::npos) << run.err;
  EXPECT_TRUE(db->Contents() == before) << "the database changed";
}

DUXAM_ON_EVERY_DATABASE(SampleRun);

}  // namespace
}  // namespace duxam::batch::testing
