// What a script reads of duxam-run, on both databases: JSON Lines, the
// format -o FILE's extension names, the summary as JSON (of a failed run
// too), and the run record's table in 80 columns, in every format and one
// run whole. Amounts are the sample's hand-worked ones
// (tests/batch/sample_run_test.cpp): period 2026-01-M posts 12 rows under
// INTP 97 + 99 + 98 + 290 + 401 + 445 = 1430, INTV 9, SEGU 3,
// SEGP 9 + 6 + 3.6 = 18.6 and COMI 0.9: interest 1439, charge 22.5; of its
// 13 loans M-03, M-07 and M-08 post no row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "batch/display_width.hpp"
#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kUsage = 2;
constexpr int kBadInput = 4;
constexpr int kChanges = 8;

// Each line one JSON object; the objects.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  for (const std::string& line : Lines(text)) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    if (!nlohmann::json::accept(line)) continue;
    objects.push_back(nlohmann::json::parse(line));
    EXPECT_TRUE(objects.back().is_object()) << line;
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line unended";
  return objects;
}

// The summary: the last line of standard error, one JSON object.
nlohmann::json SummaryOf(const Outcome& run) {
  const std::vector<std::string> lines = Lines(run.err);
  if (lines.empty() || !nlohmann::json::accept(lines.back())) {
    ADD_FAILURE() << "no JSON summary last: " << run.err;
    return {};
  }
  return nlohmann::json::parse(lines.back());
}

class ScriptOutput : public OnEveryDatabase {};

TEST_P(ScriptOutput, JsonLinesInEveryCommandThatPrintsRows) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const Outcome rows = RunDuxamRun({db.Argument(), "2026-01-M", "-q", "--format", "jsonl"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  const auto objects = JsonLines(rows.out);
  ASSERT_EQ(objects.size(), 12u) << rows.out;
  EXPECT_EQ(Lines(rows.out).front(), R"({"Prestamo":"M-01","Empleado":"E-101","Fila":1,"Concepto":"INTP","Valor":97.0})");
  double total = 0;
  for (const auto& row : objects) total += row["Valor"].get<double>();
  EXPECT_DOUBLE_EQ(total, 1461.5);

  // 20000 * 12/100/360 * 29 = 193.33, posted as 193.
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  const Outcome changes = RunDuxamRun({db.Argument(), "2026-01-M", "-q", "--dry-run", "--format", "jsonl"});
  ASSERT_EQ(changes.status, 0) << changes.err;
  EXPECT_EQ(changes.out, "{\"Change\":\"changed\",\"Prestamo\":\"M-01\",\"Concepto\":\"INTP\",\"Old\":97.0,\"New\":193.0}\n");
  // No change, no line.
  const Outcome none = RunDuxamRun({db.Argument(), "2026-01-Q2", "-q", "--dry-run", "--format", "jsonl", "--loan", "Q-04"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");

  const Outcome runs = RunDuxamRun({db.Argument(), "--runs", "--format", "jsonl"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const auto listed = JsonLines(runs.out);
  ASSERT_EQ(listed.size(), 2u) << runs.out;
  EXPECT_EQ(listed[0]["Run"], 1);
  EXPECT_EQ(listed[0]["Rows_Posted"], 12);
  EXPECT_EQ(listed[0].size(), 23u);
  EXPECT_EQ(listed[0]["Rows_New"], 12);
  EXPECT_EQ(listed[1]["Action"], "before the record");

  // The verbs that read what is stored: the rows of a side, the changes
  // between two (here M-01's balance changed above), the periods.
  const Outcome shown = RunDuxamRun({db.Argument(), "--show", "2026-01-M", "-q", "--format", "jsonl"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(JsonLines(shown.out).size(), 12u) << shown.out;
  EXPECT_EQ(Lines(shown.out).front(), Lines(rows.out).front());
  const Outcome diff =
      RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-01-M@new", "-q", "--format", "jsonl"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out,
            "{\"Change\":\"changed\",\"Prestamo\":\"M-01\",\"Concepto\":\"INTP\",\"Old\":97.0,\"New\":193.0,"
            "\"Difference\":96.0}\n");
  const Outcome periods = RunDuxamRun({db.Argument(), "--periods", "--format", "jsonl"});
  ASSERT_EQ(periods.status, 0) << periods.err;
  const auto period_lines = JsonLines(periods.out);
  ASSERT_EQ(period_lines.size(), 2u) << periods.out;
  EXPECT_EQ(period_lines[0]["Periodo"], "2026-01-M");
  EXPECT_EQ(period_lines[0]["Rows"], 12);
  EXPECT_EQ(period_lines[0]["Last_Run"], 1);
  EXPECT_EQ(period_lines[1]["Rows"], 0);
}

// -o FILE's extension names the format where --format does not; --explain
// takes .json alone.
TEST_P(ScriptOutput, TheFormatFollowsTheFileExtensionUnlessFormatSays) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  constexpr const char* kCsv = "Prestamo,Empleado,Fila,Concepto,Valor\r\nM-01,E-101,1,INTP,97\r\n";
  constexpr const char* kJson = "[\n{\"Prestamo\":\"M-01\",";
  constexpr const char* kJsonl = "{\"Prestamo\":\"M-01\",";
  constexpr const char* kTable = "Prestamo  Empleado  Fila  Concepto  Valor\nM-01 ";
  constexpr const char* kAllNew = "Change,Prestamo,Concepto,Old,New,Difference\r\nnew,M-01,INTP,,97,97\r\n";
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string begins;
    std::vector<std::string> command = {"2026-01-M"};
  };
  const std::vector<std::string> show = {"--show", "2026-01-M"};
  // The period before the record held no row: every row is new.
  const std::vector<std::string> diff = {"--diff", "2026-01-M@0", "2026-01-M"};
  const std::vector<std::string> periods = {"--periods"};
  const Case cases[] = {
      // A dry run before any run: every row is new.
      {"changes.csv", {"--dry-run"}, "Change,Prestamo,Concepto,Old,New\r\nnew,M-01,INTP,,97\r\n"},
      {"changes.jsonl", {"--dry-run"}, "{\"Change\":\"new\",\"Prestamo\":\"M-01\","},
      {"rows.csv", {}, kCsv},
      {"ROWS.CSV", {}, kCsv},
      {"rows.json", {}, kJson},
      {"rows.jsonl", {}, kJsonl},
      {"rows.ndjson", {}, kJsonl},
      {"rows.txt", {}, kTable},
      {"rows.out", {}, kTable},
      {"rows", {}, kTable},
      {"rows.csv", {"--format", "table"}, kTable},
      {"rows.txt", {"--format", "jsonl"}, kJsonl},
      {"loan.json", {"--explain", "M-05"}, "{\n  \"loan\":"},
      {"loan.jsonl", {"--explain", "M-05"}, "loan 'M-05' of employee 'E-105'"},
      {"loan.csv", {"--explain", "M-05"}, "loan 'M-05' of employee 'E-105'"},
      {"shown.csv", {}, kCsv, show},
      {"shown.json", {}, kJson, show},
      {"shown.jsonl", {}, kJsonl, show},
      {"shown.txt", {}, kTable, show},
      {"shown.json", {"--format", "csv"}, kCsv, show},
      {"diff.csv", {}, kAllNew, diff},
      {"diff.json", {}, "[\n{\"Change\":\"new\",\"Prestamo\":\"M-01\",\"Concepto\":\"INTP\",\"Old\":null,", diff},
      {"diff.ndjson", {}, "{\"Change\":\"new\",\"Prestamo\":\"M-01\",\"Concepto\":\"INTP\",\"Old\":null,", diff},
      {"diff.out", {}, "Change  Prestamo  Concepto", diff},
      {"periods.csv", {}, "Periodo,Tipo_Nomina,F_Ini,F_Fin,Loans,Rows,Last_Run,Finished,User,Left_Out\r\n2026-01-M,M,", periods},
      {"periods.json", {}, "[\n{\"Periodo\":\"2026-01-M\",", periods},
      {"periods.jsonl", {}, "{\"Periodo\":\"2026-01-M\",", periods},
      {"periods.txt", {}, "Periodo     Tipo_Nomina", periods},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + ::testing::PrintToString(c.command) + ::testing::PrintToString(c.options));
    const std::string file = TestPath("." + c.file);
    std::vector<std::string> args{db.Argument()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.insert(args.end(), {"-q", "-o", file});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunDuxamRun(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(file).substr(0, c.begins.size()), c.begins);
  }
  const Outcome runs = RunDuxamRun({db.Argument(), "--runs", "-o", TestPath(".runs.csv")});
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(Lines(ReadFile(TestPath(".runs.csv"))).front(),
            "Run,Periodo,Action,Started,Finished,User,Host,Note,Version,Module,Module_SHA256,Options,Loans_Read,"
            "Rows_Posted,Rows_Replaced,Interest,Charge,Total,Loans,Left_Out,Rows_Unchanged,Rows_New,Rows_Gone\r");
}

TEST_P(ScriptOutput, SummaryJsonIsTheLastLineOfStandardErrorEvenWhenQuiet) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M", "-q", "--summary", "json", "-o", TestPath(".csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  nlohmann::json summary = SummaryOf(run);
  EXPECT_GE(summary["elapsed_seconds"].get<double>(), 0.0);
  summary.erase("elapsed_seconds");
  EXPECT_EQ(summary, nlohmann::json::parse(R"({"command":"run","period":"2026-01-M","dry_run":false,"run":1,
      "rows_replaced":0,"loans_read":13,"rows_posted":12,"interest":1439,"charge":22.5,
      "codes":{"COMI":0.9,"INTP":1430,"INTV":9,"SEGP":18.6,"SEGU":3},"loans_without_row":3,"stop_messages":0,
      "status":0})"));

  // Without -q the JSON takes the text summary's place; amounts rounded as
  // --decimals shows them.
  const Outcome again = RunDuxamRun({db.Argument(), "2026-01-M", "--summary", "json", "--decimals", "2", "-o",
                                     TestPath(".csv")});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(Lines(again.err).size(), 1u) << again.err;
  EXPECT_NE(again.err.find("\"interest\":1439.00,\"charge\":22.50,"), std::string::npos) << again.err;
  // Computed as stored: every row left in place.
  EXPECT_EQ(SummaryOf(again)["rows_replaced"], 0);

  // A dry run's counts, and --exit-code's status.
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  const Outcome dry =
      RunDuxamRun({db.Argument(), "2026-01-M", "--dry-run", "--exit-code", "--summary", "json", "-o", TestPath(".csv")});
  EXPECT_EQ(dry.status, kChanges) << dry.err;
  summary = SummaryOf(dry);
  EXPECT_EQ(summary["dry_run"], true);
  EXPECT_EQ(summary["new"], 0);
  EXPECT_EQ(summary["changed"], 1);
  EXPECT_EQ(summary["gone"], 0);
  EXPECT_EQ(summary["interest"], 1439 - 97 + 193);
  EXPECT_EQ(summary["status"], kChanges);
  EXPECT_FALSE(summary.contains("run"));
  EXPECT_FALSE(summary.contains("message"));

  // A revert: of run 2, putting back run 1's 12 rows, which run 2 left in
  // place: none to replace.
  const Outcome revert = RunDuxamRun({db.Argument(), "2026-01-M", "--revert", "-q", "--summary", "json", "-o",
                                      TestPath(".csv")});
  ASSERT_EQ(revert.status, 0) << revert.err;
  summary = SummaryOf(revert);
  EXPECT_EQ(summary["command"], "revert");
  EXPECT_EQ(summary["run"], 3);
  EXPECT_EQ(summary["reverted_run"], 2);
  EXPECT_EQ(summary["rows_put_back"], 12);
  EXPECT_EQ(summary["rows_replaced"], 0);
  EXPECT_EQ(summary["total"], 1461.5);
}

// --show's summary: its rows and each code's total; --diff's: the count of
// each kind of row and each code's total on both sides and its change.
TEST_P(ScriptOutput, SummaryJsonOfShowAndDiff) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q", "-o", TestPath(".csv")}).status, 0);
  const Outcome shown = RunDuxamRun({db.Argument(), "--show", "2026-01-M", "--summary", "json", "-o", TestPath(".csv")});
  ASSERT_EQ(shown.status, 0) << shown.err;
  ASSERT_EQ(Lines(shown.err).size(), 1u) << shown.err;
  nlohmann::json summary = SummaryOf(shown);
  EXPECT_GE(summary["elapsed_seconds"].get<double>(), 0.0);
  summary.erase("elapsed_seconds");
  EXPECT_EQ(summary, nlohmann::json::parse(R"({"command":"show","side":"2026-01-M","rows":12,
      "codes":{"COMI":0.9,"INTP":1430,"INTV":9,"SEGP":18.6,"SEGU":3},"status":0})"));

  // M-01's interest becomes 193 (97 stored): INTP 1430 - 97 + 193 = 1526.
  db.Execute("UPDATE SLDMSP SET Saldo = 20000 WHERE Prestamo = 'M-01'");
  const Outcome diff = RunDuxamRun({db.Argument(), "--diff", "2026-01-M", "2026-01-M@new", "--exit-code", "-q",
                                    "--summary", "json", "-o", TestPath(".csv")});
  EXPECT_EQ(diff.status, kChanges) << diff.err;
  ASSERT_EQ(Lines(diff.err).size(), 1u) << diff.err;
  summary = SummaryOf(diff);
  summary.erase("elapsed_seconds");
  EXPECT_EQ(summary, nlohmann::json::parse(R"({"command":"diff","old_side":"2026-01-M","new_side":"2026-01-M@new",
      "new":0,"changed":1,"gone":0,"same":11,
      "codes":{"COMI":{"old":0.9,"new":0.9,"change":0},"INTP":{"old":1430,"new":1526,"change":96},
               "INTV":{"old":9,"new":9,"change":0},"SEGP":{"old":18.6,"new":18.6,"change":0},
               "SEGU":{"old":3,"new":3,"change":0}},
      "status":8})"));

  // A side that is not there: the status and the message, with its hint.
  const Outcome unknown = RunDuxamRun({db.Argument(), "--show", "2026-01-X@1", "--summary", "json"});
  EXPECT_EQ(unknown.status, kBadInput);
  summary = SummaryOf(unknown);
  EXPECT_EQ(summary["command"], "show");
  EXPECT_EQ(summary["message"],
            "CPR row '2026-01-X', field Periodo: no such payroll period; nothing was written; did you mean '2026-01-M'?");
  EXPECT_FALSE(summary.contains("rows"));
}

// A failed run's summary says how it ended, after its messages.
TEST_P(ScriptOutput, AFailedRunsSummarySaysItsStatusAndMessage) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"2026-01-X"}, kBadInput, "CPR row '2026-01-X', field Periodo: no such payroll period; nothing was written; did you mean '2026-01-M'?"},
      {{"2026-01-M", "--loan", "M-99"},
       kBadInput,
       "MSP row 'M-99', field Prestamo: no such loan of the period's payroll type 'M'; nothing was written; did you mean 'M-09'?"},
  };
  const std::string before = db.Contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{db.Argument(), "-q", "--summary", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Lines(run.err).front(), "duxam-run: " + c.message);
    const nlohmann::json summary = SummaryOf(run);
    EXPECT_EQ(summary["status"], c.status);
    EXPECT_EQ(summary["message"], c.message);
    EXPECT_FALSE(summary.contains("rows_posted"));
  }
  EXPECT_TRUE(db.Contents() == before);
  // A command line refused starts no run: no summary.
  const Outcome refused = RunDuxamRun({db.Argument(), "2026-01-M", "--exit-code", "--summary", "json"});
  EXPECT_EQ(refused.status, kUsage);
  EXPECT_EQ(refused.err,
            "duxam-run: --exit-code goes with --dry-run\nTry 'duxam-run --help' for more information.\n");

  // A bad row: the loans after it are still read; the text messages first.
  db.Execute("DELETE FROM SLDMSP WHERE Prestamo IN ('M-02', 'M-04')");
  const Outcome bad = RunDuxamRun({db.Argument(), "2026-01-M", "--summary", "json"});
  EXPECT_EQ(bad.status, kBadInput);
  const std::vector<std::string> lines = Lines(bad.err);
  ASSERT_EQ(lines.size(), 4u) << bad.err;
  EXPECT_EQ(lines[2], "duxam-run: 2 bad rows; nothing was written");
  EXPECT_EQ(SummaryOf(bad)["message"], "2 bad rows; nothing was written");
  EXPECT_EQ(SummaryOf(bad)["period"], "2026-01-M");
}

// The migration's message stays a text line, before the summary.
TEST_P(ScriptOutput, TheMigrationsMessageComesBeforeTheSummary) {
  DUXAM_NOT_ON_MARIADB(kNeverMigrated);
  const auto sample = Sample();
  TestDatabase& db = *sample;
  MakeTodaysSchema(db);
  const Outcome run = RunDuxamRun({db.Argument(), "2026-01-M", "-q", "--summary", "json", "-o", TestPath(".csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0].rfind("duxam-run: the database's schema was migrated to version", 0), 0u) << lines[0];
  EXPECT_EQ(SummaryOf(run)["run"], 1);
}

// Two runs of 2026-01-M (the second of M-01 and M-02 alone, 97 + 99) by a
// user of wide characters, the first with a long note.
void MakeTwoRuns(TestDatabase& db) {
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q", "-o", TestPath(".csv"), "--note",
                         "January: the first pass, with every loan of the monthly payroll and a note far longer "
                         "than a line"})
                .status,
            0);
  ASSERT_EQ(RunDuxamRun({db.Argument(), "2026-01-M", "-q", "-o", TestPath(".csv"), "--loan", "M-02", "--loan", "M-01"})
                .status,
            0);
  // 17 characters of two columns each.
  db.Execute(db.Sql("UPDATE RUNS SET User = '利用者名前利用者名前利用者名前利用' WHERE Run > 0",
                    "UPDATE RUNS SET \"user\" = '利用者名前利用者名前利用者名前利用' WHERE Run > 0"));
}

TEST_P(ScriptOutput, TheRunsTableKeepsToEightyColumnsCuttingTheNoteThenTheUser) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  MakeTwoRuns(db);
  // Not a terminal: 80 columns, whatever COLUMNS says. The natural widths
  // (Run 3, Periodo 9, Action 6, Finished 16, User 34, Posted 6, Replaced
  // 8, Total 7, Note 97, 8 blanks) make 194: the note gives way to its
  // header's 4 columns (101), then the user 21 of its 34, leaving 13: six
  // wide characters and the "…".
  for (const char* columns : {"200", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(columns != nullptr ? columns : "COLUMNS unset");
    const Outcome runs = RunDuxamRunWith({db.Argument(), "--runs"}, [columns] {
      columns != nullptr ? setenv("COLUMNS", columns, 1) : unsetenv("COLUMNS");
    });
    ASSERT_EQ(runs.status, 0) << runs.err;
    for (const std::string& line : Lines(runs.out)) EXPECT_LE(DisplayWidth(line), 80u) << line;
    const std::string shown =
        std::regex_replace(runs.out, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"), "YYYY-MM-DD HH:MM");
    EXPECT_EQ(shown,
              "Run Periodo   Action Finished         User          Posted Replaced Total   Note\n"
              "  2 2026-01-M run    YYYY-MM-DD HH:MM 利用者名前利…      2        0  196.00\n"
              "  1 2026-01-M run    YYYY-MM-DD HH:MM 利用者名前利…     12        0 1461.50 Jan…\n"
              "  0           before\n");
  }
  // Narrow texts fit whole; the total to --decimals.
  db.Execute(db.Sql("UPDATE RUNS SET User = 'ana', Note = 'short' WHERE Run > 0",
                    "UPDATE RUNS SET \"user\" = 'ana', Note = 'short' WHERE Run > 0"));
  const Outcome plain = RunDuxamRun({db.Argument(), "--runs", "2026-01-M", "--decimals", "0"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(std::regex_replace(plain.out, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"), "T"),
            "Run Periodo   Action Finished         User Posted Replaced Total Note\n"
            "  2 2026-01-M run    T ana       2        0   196 short\n"
            "  1 2026-01-M run    T ana      12        0  1462 short\n"
            "  0           before\n");
}

TEST_P(ScriptOutput, RunsInEveryFormatCarryEveryColumnWithTheLoansAsAnArray) {
  const auto sample = Sample();
  TestDatabase& db = *sample;
  MakeTwoRuns(db);
  const std::string before = db.Contents();
  const Outcome json = RunDuxamRun({db.Argument(), "--runs", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto runs = nlohmann::json::parse(json.out);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]["Loans"], nlohmann::json::parse(R"(["M-01","M-02"])"));
  EXPECT_TRUE(runs[1]["Loans"].is_null());
  EXPECT_EQ(runs[1]["Note"].get<std::string>().size(), 97u);

  const Outcome csv = RunDuxamRun({db.Argument(), "--runs", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> lines = Lines(csv.out);
  ASSERT_EQ(lines.size(), 4u);
  // Run 2 computed both loans' rows as stored: 2 unchanged, none replaced.
  const std::string tail = ",2,2,0,196,0,196,\"[\"\"M-01\"\",\"\"M-02\"\"]\",0,2,0,0\r";
  ASSERT_GE(lines[1].size(), tail.size());
  EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1];

  // One run whole: a field a line in the table, one object in JSON.
  const Outcome one = RunDuxamRun({db.Argument(), "--runs", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> fields = Lines(one.out);
  ASSERT_EQ(fields.size(), 23u) << one.out;
  EXPECT_EQ(fields[0], "Run             2");
  EXPECT_EQ(fields[2], "Action          run");
  EXPECT_EQ(fields[7], "Note");
  EXPECT_EQ(fields[13], "Rows_Posted     2");
  EXPECT_EQ(fields[18], "Loans           [\"M-01\",\"M-02\"]");
  EXPECT_EQ(fields[20], "Rows_Unchanged  2");
  const Outcome object = RunDuxamRun({db.Argument(), "--runs", "1", "--format", "json"});
  ASSERT_EQ(object.status, 0) << object.err;
  const auto run = nlohmann::json::parse(object.out);
  ASSERT_TRUE(run.is_object());
  EXPECT_EQ(run["Rows_Posted"], 12);
  EXPECT_EQ(run["Total"], 1461.5);

  // A run not recorded names the nearest that are.
  const Outcome missing = RunDuxamRun({db.Argument(), "--runs", "7"});
  EXPECT_EQ(missing.status, kBadInput);
  EXPECT_EQ(missing.err,
            "duxam-run: RUNS row 7, field Run: no such run is recorded; the latest recorded is run 2; nothing "
            "was written\n");
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(db.Contents() == before);
}

DUXAM_ON_EVERY_DATABASE(ScriptOutput);

// --runs with standard output on a terminal of `columns` columns (0: a
// terminal that tells none) and COLUMNS as given: what it printed, its
// line ends as written.
std::string RunsOnTerminal(const std::string& database, unsigned short columns, const char* columns_variable) {
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pseudo-terminal";
  const Outcome run = RunDuxamRunWith({database, "--runs"}, [master, terminal, columns_variable] {
    if (dup2(terminal, 1) < 0) _exit(127);
    close(master);
    close(terminal);
    columns_variable != nullptr ? setenv("COLUMNS", columns_variable, 1) : unsetenv("COLUMNS");
  });
  EXPECT_EQ(run.status, 0) << run.err;
  close(terminal);
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The child has ended: the terminal holds all it wrote (far less than its buffer).
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  close(master);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());  // the terminal's \r\n
  return out;
}

std::size_t WidestLine(const std::string& text) {
  std::size_t widest = 0;
  for (const std::string& line : Lines(text)) widest = std::max(widest, DisplayWidth(line));
  return widest;
}

// A wider terminal gives the table its width (the note the room left:
// 120 less the other columns' 97, 23 of its 97), a narrower one still 80;
// COLUMNS says where the terminal does not.
TEST(ScriptOutputOnATerminal, TheRunsTableTakesAWiderTerminalsWidth) {
  const auto sample = MakeSample(DatabaseKind::kSqlite);
  MakeTwoRuns(*sample);
  const std::string wide = RunsOnTerminal(sample->Argument(), 120, "60");
  EXPECT_EQ(WidestLine(wide), 120u) << wide;
  EXPECT_NE(wide.find(" 1461.50 January: the first pas\u2026\n"), std::string::npos) << wide;
  EXPECT_EQ(WidestLine(RunsOnTerminal(sample->Argument(), 60, "120")), 80u);
  EXPECT_EQ(WidestLine(RunsOnTerminal(sample->Argument(), 0, "100")), 100u);
  EXPECT_EQ(WidestLine(RunsOnTerminal(sample->Argument(), 0, nullptr)), 80u);
}

}  // namespace
}  // namespace duxam::batch::testing
