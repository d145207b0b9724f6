// duxam-run at the command line's conventions: its help and version, its
// refusals, -o, -q, --decimals, the table's display widths, the bad rows of
// a run told together, the stop message's answers and --explain as JSON.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "batch/display_width.hpp"
#include "program.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kUsage = 2;
constexpr int kStopEnded = 3;
constexpr int kBadInput = 4;
constexpr int kOutput = 7;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs with the environment's COLUMNS, LANG and TERM as given (nullptr:
// unset).
Outcome RunWithEnvironment(const std::vector<std::string>& args, const char* columns,
                           const char* lang = "C") {
  return RunDuxamRunWith(args, [columns, lang] {
    columns != nullptr ? setenv("COLUMNS", columns, 1) : unsetenv("COLUMNS");
    lang != nullptr ? setenv("LANG", lang, 1) : unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
  });
}

TEST(Conventions, HelpIsUsageFirstWithinEightyColumnsWhateverTheTerminal) {
  for (const char* columns : {"60", "200", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(columns != nullptr ? columns : "COLUMNS unset");
    const Outcome help = RunWithEnvironment({"--help"}, columns);
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> lines = Lines(help.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Usage: duxam-run [OPTION]... DATABASE PERIOD");
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 80u) << line;
    // What the lines say, whatever their breaks.
    const std::string said = std::regex_replace(help.out, std::regex("\\s+"), " ");
    for (const char* part :
         {" Output: ", " Examples: ", "(default: table)", "(at most 86400; default: 2)",
          "(default: the one beside the program, ", "rounded rows need not add up", " Exit statuses: "})
      EXPECT_TRUE(Contains(said, part)) << part;
    // The default module by its path from the program's folder, never this build's.
    EXPECT_FALSE(Contains(help.out, DUXAM_SOURCE_DIR)) << help.out;
  }
}

// The batch host's manual (the README's) shows the same examples as --help,
// and documents every option.
TEST(Conventions, TheReadmeHasTheExamplesAndTheOptionsOfHelp) {
  const std::string readme = ReadFile(DUXAM_SOURCE_DIR "/docs/duxam-run.md");
  const Outcome help = RunDuxamRun({"--help"});
  const std::vector<std::string> lines = Lines(help.out);
  const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
  ASSERT_NE(examples, lines.end());
  int shown = 0;
  for (auto line = examples + 1; line != lines.end() && !line->empty(); ++line, ++shown)
    EXPECT_TRUE(Contains(readme, "\n" + line->substr(2) + "\n")) << "docs/duxam-run.md lacks the example" << *line;
  EXPECT_GE(shown, 4);
  for (const std::string& line : lines) {
    const std::size_t dashes = line.find("--");
    if (line.rfind("  ", 0) != 0 || dashes == std::string::npos || dashes > 6) continue;
    const std::string option = line.substr(dashes, line.find_first_of(" ,", dashes) - dashes);
    const std::vector<std::string> readme_lines = Lines(readme);
    EXPECT_TRUE(std::any_of(readme_lines.begin(), readme_lines.end(),
                            [&option](const std::string& row) {
                              return row.rfind("| `", 0) == 0 &&
                                     Contains(row.substr(0, row.find(" | ")), "`" + option);
                            }))
        << "docs/duxam-run.md's option table lacks " << option;
  }
}

// Each example of --help, run in its order in a folder of its own (the
// sample payroll loaded once --init has made payroll.db), does what its
// comment says: the rows into rows.csv are CSV.
TEST(Conventions, TheExamplesOfHelpRunAsTheySay) {
  const std::string folder = TestPath(".examples");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::vector<std::string> lines = Lines(RunDuxamRun({"--help"}).out);
  auto line = std::find(lines.begin(), lines.end(), "Examples:");
  ASSERT_NE(line, lines.end());
  int ran = 0;
  for (++line; line != lines.end() && !line->empty(); ++line, ++ran) {
    SCOPED_TRACE(*line);
    std::istringstream words(line->substr(0, line->find(" #")));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    ASSERT_EQ(args.front(), "duxam-run");
    args.erase(args.begin());
    const Outcome run = RunDuxamRunWith(args, [&folder] {
      if (chdir(folder.c_str()) != 0) _exit(127);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    if (args.front() == "--init") ExecuteSql(folder + "/payroll.db", ReadFile(DUXAM_SOURCE_DIR "/batch/sample_payroll.sql"));
  }
  EXPECT_GE(ran, 4);
  const std::string csv = ReadFile(folder + "/rows.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "Prestamo,Empleado,Fila,Concepto,Valor\r\n");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 13);
}

// The sh examples of --show, --diff and --periods in the front page and the
// manual run on the sample payroll after two runs of 2026-01-M (so that
// PERIOD@1 and a later run exist): the program's path and DATABASE as the
// page names them stand for the built program and that database.
TEST(Conventions, TheExamplesOfTheVerbsInThePagesRun) {
  const std::string folder = TestPath(".verb-examples");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string db = folder + "/payroll.db";
  std::filesystem::copy_file(MakeSampleDatabase(), db);
  for (int run = 0; run < 2; ++run) ASSERT_EQ(RunDuxamRun({db, "2026-01-M", "-q", "-o", folder + "/rows"}).status, 0);
  int ran = 0;
  for (const char* page : {"README.md", "docs/duxam-run.md"}) {
    bool in_sh = false;
    for (const std::string& line : Lines(ReadFile(std::string(DUXAM_SOURCE_DIR "/") + page))) {
      if (line.starts_with("```")) in_sh = line == "```sh";
      std::istringstream words(line.substr(0, line.find(" #")));
      std::vector<std::string> args;
      for (std::string word; words >> word;) args.push_back(word);
      const auto verb = [&args](const char* name) { return std::find(args.begin(), args.end(), name) != args.end(); };
      if (!in_sh || args.size() < 3 || !args[0].ends_with("duxam-run") ||
          !(verb("--show") || verb("--diff") || verb("--periods")))
        continue;
      SCOPED_TRACE(std::string(page) + ": " + line);
      args.erase(args.begin());
      args[0] = "payroll.db";
      const Outcome run = RunDuxamRunWith(args, [&folder] {
        if (chdir(folder.c_str()) != 0) _exit(127);
      });
      // --exit-code's 8 says the sides differ.
      EXPECT_TRUE(run.status == 0 || (run.status == 8 && verb("--exit-code"))) << run.status << run.err;
      ++ran;
    }
  }
  EXPECT_GE(ran, 6);
  const std::string csv = ReadFile(folder + "/variation.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "Change,Prestamo,Concepto,Old,New,Difference\r\n");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 13) << "the 12 rows, the same in both";
}

TEST(Conventions, VersionNamesTheModuleThatWouldBeLoaded) {
  for (const char* flag : {"--version", "-V"}) {
    const Outcome built = RunDuxamRun({flag});
    ASSERT_EQ(built.status, 0) << built.err;
    const std::vector<std::string> lines = Lines(built.out);
    ASSERT_EQ(lines.size(), 2u) << built.out;
    EXPECT_EQ(lines[0], std::string("duxam-run ") + DUXAM_VERSION);
    EXPECT_EQ(lines[1], "module: " + std::filesystem::path(DUXAM_MODULE_PATH).lexically_normal().string() +
                            " (the one beside the program)");
  }
  const Outcome other = RunDuxamRun({"--module", "/no/such/module.so", "--version"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(Contains(other.out, "\nmodule: /no/such/module.so (not found)\n")) << other.out;
}

// Command lines refused before anything is read: the status, the first line
// of standard error, and nothing on standard output.
TEST(Conventions, WrongCommandLinesSayWhatIsWrongFirst) {
  const std::string db = MakeSampleDatabase();
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{}, "duxam-run: a database and a period are needed"},
      {{"--dryrun", db, "2026-01-M"}, "duxam-run: unknown option --dryrun; did you mean --dry-run?"},
      {{db, "2026-01-M", "--fromat=csv"}, "duxam-run: unknown option --fromat; did you mean --format?"},
      {{"-v"}, "duxam-run: unknown option -v; did you mean -V?"},
      {{db, "2026-01-M", "--colour"}, "duxam-run: unknown option --colour"},
      {{"-x"}, "duxam-run: unknown option -x"},
      {{db, "2026-01-M", "M-01"}, "duxam-run: one argument too many: 'M-01'"},
      {{"--", db, "2026-01-M", "--dry-run"}, "duxam-run: one argument too many: '--dry-run'"},
      {{"--dry-run"}, "duxam-run: DATABASE is required"},
      {{db}, "duxam-run: PERIOD is required"},
      {{db, "2026-01-M", "--format", "xml"}, "duxam-run: --format: 'xml' is not table, csv, json or jsonl"},
      {{db, "2026-01-M", "--on-stop", "maybe"}, "duxam-run: --on-stop: 'maybe' is not continue, end or ask"},
      {{db, "2026-01-M", "--decimals", "-1"},
       "duxam-run: --decimals: '-1' is not a whole number from 0 to 20"},
      {{db, "2026-01-M", "--decimals", "2.5"},
       "duxam-run: --decimals: '2.5' is not a whole number from 0 to 20"},
      {{db, "2026-01-M", "--wait", "soon"},
       "duxam-run: --wait: 'soon' is not a number of seconds from 0 to 86400"},
      {{db, "2026-01-M", "--wait", "86401"},
       "duxam-run: --wait: '86401' is not a number of seconds from 0 to 86400"},
      {{db, "2026-01-M", "-o"}, "duxam-run: --output: 1 required FILE missing"},
      {{db, "2026-01-M", "-o", db}, "duxam-run: -o names the database itself: " + db},
      {{db, "2026-01-M", "--output",
        std::filesystem::path(db).parent_path().string() + "/./" +
            std::filesystem::path(db).filename().string()},
       "duxam-run: -o names the database itself: " + std::filesystem::path(db).parent_path().string() +
           "/./" + std::filesystem::path(db).filename().string()},
      {{db, "2026-01-M", "--explain", "M-05", "--decimals", "2"},
       "duxam-run: --explain shows every value exactly: --decimals does not apply"},
      {{"--init", TestPath(".new.db"), "-o", TestPath(".out.txt")},
       "duxam-run: --init prints nothing: -o does not apply"},
      {{db, "2026-01-M", "--explain", "M-05", "--format", "jsonl"},
       "duxam-run: --explain shows text or JSON: --format jsonl does not apply"},
      {{db, "2026-01-M", "--explain", "M-05", "--format", "csv"},
       "duxam-run: --explain shows text or JSON: --format csv does not apply"},
      {{db, "2026-01-M", "--explain", "M-05", "--summary", "json"},
       "duxam-run: --explain prints no summary: --summary json does not apply"},
      {{db, "2026-01-M", "--summary", "xml"}, "duxam-run: --summary: 'xml' is not text or json"},
      {{db, "--runs", "--summary", "json"}, "duxam-run: --runs prints no summary: --summary json does not apply"},
      {{"--init", TestPath(".new.db"), "--summary", "json"},
       "duxam-run: --init prints no summary: --summary json does not apply"},
      {{db, "--runs", "99999999999999999999"}, "duxam-run: --runs 99999999999999999999: no run has so large a number"},
  };
  const std::string before = ReadFile(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunDuxamRun(c.args);
    EXPECT_EQ(run.status, kUsage);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line);
    EXPECT_EQ(lines.back(), "Try 'duxam-run --help' for more information.");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  EXPECT_FALSE(std::filesystem::exists(TestPath(".new.db")));
  // No argument at all: the short usage too.
  EXPECT_TRUE(Contains(RunDuxamRun({}).err, "\nUsage: duxam-run [OPTION]... DATABASE PERIOD\n"));
}

// After "--" an argument beginning with '-' is DATABASE.
TEST(Conventions, DoubleDashEndsTheOptions) {
  const std::string folder = TestPath(".folder");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(MakeSampleDatabase(), folder + "/-payroll.db");
  const Outcome run = RunDuxamRunWith({"--format", "csv", "--", "-payroll.db", "2026-01-M"}, [&folder] {
    if (chdir(folder.c_str()) != 0) _exit(127);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 13) << run.out;
}

// The table pads by the columns a text takes, not its bytes, whatever the
// locale: every line of a column starts at the same column on the screen.
TEST(Conventions, TablePadsByDisplayWidthAndRightAlignsAmounts) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db,
             "UPDATE MSP SET Empleado = 'José Peña' WHERE Prestamo = 'M-02';"
             "UPDATE MSP SET Empleado = '日本語' WHERE Prestamo = 'M-04';"
             "UPDATE MSP SET Empleado = 'A' || char(9) || 'B' WHERE Prestamo = 'M-05';");
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--decimals", "2"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const std::string copy = TestPath(".copy.db");
    std::filesystem::copy_file(db, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> args{copy, "2026-01-M", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome run = RunWithEnvironment(args, nullptr, "C");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 13u) << run.out;
    const std::size_t concepto_column = DisplayWidth(lines[0].substr(0, lines[0].find("Concepto")));
    const std::size_t line_width = DisplayWidth(lines[1]);
    const std::regex concepto("  (INTP|INTV|SEGU|SEGP|COMI)  ");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      std::smatch found;
      ASSERT_TRUE(std::regex_search(lines[i], found, concepto));
      EXPECT_EQ(DisplayWidth(lines[i].substr(0, static_cast<std::size_t>(found.position(0)) + 2)),
                concepto_column);
      // Valor, right-aligned, ends every line at the same column.
      EXPECT_EQ(DisplayWidth(lines[i]), line_width);
    }
    EXPECT_TRUE(Contains(run.out, "\nM-05      A\\x09B")) << run.out;
  }
}

// The sample's charges are 3, 9, 0.9, 6 and 3.6 (22.5 in all, which rounds
// half away from zero to 23 where printf's "%.0f" gives 22), the codes'
// totals COMI 0.9 and SEGP 18.6.
TEST(Conventions, DecimalsRoundTheShownAmountsInEveryFormat) {
  const std::string db = MakeSampleDatabase();
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> out_parts;
    std::vector<std::string> err_parts;
  };
  const Case cases[] = {
      {{"--decimals", "0", "--format", "csv"},
       {"\r\nM-09,E-109,1,COMI,1\r\n", "\r\nM-12,E-112,1,SEGP,4\r\n"},
       {"  total charge       23\n", "  code 'SEGP'        19\n"}},
      {{"--decimals", "2", "--format", "json"},
       {"\"Concepto\":\"COMI\",\"Valor\":0.90}", "\"Concepto\":\"INTP\",\"Valor\":97.00}"},
       {"  total charge       22.50\n", "  code 'COMI'        0.90\n"}},
      {{"--decimals", "1"}, {" 0.9\n", " 97.0\n"}, {"  total charge       22.5\n"}},
      {{"--format", "json", "--format", "csv"},  // without --decimals; an option twice: the last counts
       {"\r\nM-09,E-109,1,COMI,0.9\r\n", "\r\nM-01,E-101,1,INTP,97\r\n"},
       {"  total charge       22.5\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args{db, "2026-01-M"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunDuxamRun(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& part : c.out_parts)
      EXPECT_TRUE(Contains(run.out, part)) << part << "\n" << run.out;
    for (const std::string& part : c.err_parts)
      EXPECT_TRUE(Contains(run.err, part)) << part << "\n" << run.err;
    if (c.options.back() == "json") {
      EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    }
  }
  // The stored amounts are the exact ones.
  Database stored(db, Access::kReadOnly);
  Statement row(stored, "SELECT Valor FROM TAB_N WHERE Prestamo = 'M-12' AND Concepto = 'SEGP'");
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.Column(0).real, 3.6);
}

// -o: the same output as standard output would get, in FILE only once the
// run is done; a run that fails leaves FILE as it was and nothing beside it.
TEST(Conventions, OutputFileHoldsWhatStandardOutputWouldForEveryKindOfRun) {
  const std::string folder = TestPath(".files/");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string file = folder + "rows.txt";
  struct Case {
    std::vector<std::string> options;
  };
  const Case cases[] = {{{}},
                        {{"--format", "csv"}},
                        {{"--dry-run"}},
                        {{"--explain", "M-05"}},
                        {{"--explain", "M-05", "--format", "json"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const std::string with_file = MakeSampleDatabase(".a.db");
    const std::string without = MakeSampleDatabase(".b.db");
    WriteFile(file, "old content\n");
    std::vector<std::string> args{"2026-01-M", "-o", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.begin(), with_file);
    const Outcome to_file = RunDuxamRun(args);
    std::vector<std::string> plain_args{without, "2026-01-M"};
    plain_args.insert(plain_args.end(), c.options.begin(), c.options.end());
    const Outcome plain = RunDuxamRun(plain_args);
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_FALSE(plain.out.empty());
    EXPECT_EQ(ReadFile(file), plain.out);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "a temporary file was left";
  }

  // Failures before the commit: FILE as it was, nothing stored.
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, "UPDATE MSP SET Tasa_I = 'doce' WHERE Prestamo = 'M-03'");
  WriteFile(file, "old content\n");
  const std::string before = ReadFile(db);
  const Outcome bad = RunDuxamRun({db, "2026-01-M", "-o", file});
  EXPECT_EQ(bad.status, kBadInput) << bad.err;
  // A device is written straight away: a full one fails the run before its commit.
  const std::string clean = MakeSampleDatabase(".clean.db");
  const std::string clean_before = ReadFile(clean);
  const Outcome full = RunDuxamRun({clean, "2026-01-M", "-o", "/dev/full"});
  EXPECT_EQ(full.status, kOutput) << full.err;
  EXPECT_TRUE(Contains(full.err, "/dev/full")) << full.err;
  EXPECT_TRUE(ReadFile(clean) == clean_before) << "a run whose output failed stored its rows";
  const Outcome no_folder = RunDuxamRun({db, "2026-01-M", "-o", folder + "none/rows.txt"});
  EXPECT_EQ(no_folder.status, kOutput) << no_folder.err;
  EXPECT_TRUE(Contains(no_folder.err, "none/rows.txt")) << no_folder.err;
  EXPECT_TRUE(Contains(no_folder.err, "; nothing was stored\n")) << no_folder.err;
  EXPECT_EQ(ReadFile(file), "old content\n");
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "a temporary file was left";
}

TEST(Conventions, QuietPrintsNoSummaryButStillTheErrors) {
  const std::string db = MakeSampleDatabase();
  const Outcome quiet = RunDuxamRun({db, "2026-01-M", "-q", "--format", "csv"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 13) << "the header and the 12 rows";
  const Outcome failed = RunDuxamRun({db, "2026-13", "--quiet"});
  EXPECT_EQ(failed.status, kBadInput);
  EXPECT_TRUE(Contains(failed.err, "duxam-run: ")) << failed.err;
}

// After the first bad row the module is called no more (the diagnostic
// switch would stop at M-03 and M-12): the rest of the loans are only
// checked, and the bad rows are told in loan order.
TEST(Conventions, BadRowsAreToldTogether) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db,
             "UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT';"
             "UPDATE MSP SET Tasa_I = 'doce' WHERE Prestamo IN ('M-01', 'M-07');"
             "UPDATE MSP SET Empleado = printf('%.21c', 'E') WHERE Prestamo = 'M-11';"
             "DELETE FROM SLDMSP WHERE Prestamo = 'M-09';");
  const std::string before = ReadFile(db);
  const Outcome run = RunDuxamRun({db, "2026-01-M", "--on-stop", "continue"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err,
            "duxam-run: MSP row 'M-01', field Tasa_I: 'doce' is not a number\n"
            "duxam-run: MSP row 'M-07', field Tasa_I: 'doce' is not a number\n"
            "duxam-run: SLDMSP row 'M-09', 'ESC', field Saldo: the loan has no balance (write 0 for a "
            "balance of 0)\n"
            "duxam-run: MSP row 'M-11', field Empleado: a text of 21 bytes does not fit the field's 21 bytes "
            "with its zero byte\n"
            "duxam-run: 4 bad rows; nothing was written\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
}

// A bad loan concept is one bad row, however many loans name it, and the
// loans after it are still checked.
TEST(Conventions, ABadConceptIsToldOnceAndTheCheckGoesOn) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db,
             "UPDATE CMP SET Descuento = 'x' WHERE Codigo = 'PER';"
             "DELETE FROM SLDMSP WHERE Prestamo = 'M-09';");
  const Outcome run = RunDuxamRun({db, "2026-01-M"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err,
            "duxam-run: CMP row 'PER', field Descuento: 'x' is not a number\n"
            "duxam-run: SLDMSP row 'M-09', 'ESC', field Saldo: the loan has no balance (write 0 for a "
            "balance of 0)\n"
            "duxam-run: 2 bad rows; nothing was written\n");
}

TEST(Conventions, BadRowsBeyondTwentyAreCounted) {
  const std::string db = MakeSampleDatabase();
  AddLoans(db, 30);
  ExecuteSql(db, "UPDATE MSP SET Tasa_I = 'x' WHERE Prestamo LIKE 'G-%' AND Prestamo <= 'G-0000025'");
  const Outcome run = RunDuxamRun({db, "2026-01-M"});
  EXPECT_EQ(run.status, kBadInput);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 22u) << run.err;
  EXPECT_EQ(lines[0], "duxam-run: MSP row 'G-0000001', field Tasa_I: 'x' is not a number");
  EXPECT_EQ(lines[19], "duxam-run: MSP row 'G-0000020', field Tasa_I: 'x' is not a number");
  EXPECT_EQ(lines[20], "duxam-run: and 5 more bad rows");
  EXPECT_EQ(lines[21], "duxam-run: 25 bad rows; nothing was written");
}

// The sample stops twice (M-03 and M-12) with the diagnostic switch on.
TEST(Conventions, StopAnswersForThisLoanOrForTheRestOfTheRun) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, "UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT'");
  struct Case {
    std::string answers;
    int status;
    long questions;
  };
  const Case cases[] = {
      {"g\ng\n", 0, 2},                                // go on, each time asked
      {"a\n", 0, 1},                                   // go on at every stop: asked once
      {"e\n", kStopEnded, 1}, {"g\n", kStopEnded, 2},  // no answer to the second: end
      {"x\nall\n", 0, 2},                              // asked again after a wrong answer
  };
  const std::string before = ReadFile(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    const Outcome run = RunDuxamRun({db, "2026-01-M", "--on-stop", "ask", "--dry-run", "-q"}, c.answers);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::size_t questions = 0;
    for (std::size_t at = 0; (at = run.err.find("[g/a/e] ", at)) != std::string::npos; ++at) ++questions;
    EXPECT_EQ(static_cast<long>(questions), c.questions) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n') > 0, true);
  }
  EXPECT_TRUE(ReadFile(db) == before);
  // Not on a terminal and not asked for: continue.
  const Outcome plain = RunDuxamRun({db, "2026-01-M", "--dry-run", "-q"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(Contains(plain.err, "[g/a/e]"));
}

// M-05 (day-count mode, 30 days, net balance 940) posts INTV 9 and SEGU 3.
TEST(Conventions, ExplainAsJsonIsOneObject) {
  const std::string db = MakeSampleDatabase();
  const Outcome run = RunDuxamRun({db, "2026-01-M", "--explain", "M-05", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["loan"]["Prestamo"], "M-05");
  EXPECT_EQ(json["values"]["Wk:Dias"], 30);
  EXPECT_EQ(json["values"]["Wk:Saldo"], 940.0);
  EXPECT_EQ(json["trace"]["mode"], "day-count");
  EXPECT_EQ(json["trace"]["due"], true);
  EXPECT_EQ(json["rows"],
            nlohmann::json::parse(R"([{"Concepto":"INTV","Valor":9.0},{"Concepto":"SEGU","Valor":3.0}])"));
  // The table format stays the text.
  const Outcome text = RunDuxamRun({db, "2026-01-M", "--explain", "M-05", "--format", "table"});
  EXPECT_EQ(text.out.rfind("loan 'M-05' of employee 'E-105'", 0), 0u) << text.out;
}

// Runs with standard error on a pseudo-terminal and TERM as given; what the
// terminal got is the outcome's err.
Outcome RunOnTerminal(const std::vector<std::string>& args, const char* term) {
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "no pseudo-terminal";
  Outcome run = RunDuxamRunWith(args, [master, terminal, term] {
    if (dup2(terminal, 2) < 0) _exit(127);
    close(master);
    close(terminal);
    term != nullptr ? setenv("TERM", term, 1) : unsetenv("TERM");
  });
  close(terminal);
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The child has ended: the terminal holds all it wrote (far less than its buffer).
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
    run.err.append(buffer, static_cast<std::size_t>(got));
  close(master);
  return run;
}

// A run long enough to show progress (half a second at least before its
// last phase): 300,000 loans.
TEST(Conventions, ProgressShowsEachPhaseOnATerminalOnly) {
  const std::string db = MakeSampleDatabase();
  AddLoans(db, 300000);
  struct Case {
    std::vector<std::string> options;
    const char* term;
    std::vector<std::string> shown;  // empty: no progress at all
  };
  const Case cases[] = {
      {{}, "xterm", {"\rcomputing loans [", "\rwriting rows [", "/300013"}},
      {{"--dry-run"}, "xterm", {"\rcomputing loans [", "\rcomparing rows [", "/600012"}},
      {{}, "dumb", {}},
      {{}, nullptr, {}},
      {{"-q"}, "xterm", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + (c.term != nullptr ? c.term : " TERM unset"));
    // Through a slower module, on one thread: through the built one, or on
    // reader threads, the computing of 300,000 loans can end before a bar
    // is due.
    std::vector<std::string> args{db,       "2026-01-M", "--format", "csv", "-o", "/dev/null",
                                  "--jobs", "1",         "--module", SLOW_MODULE_PATH};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunOnTerminal(args, c.term);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.err, part)) << part << "\n" << run.err;
    if (c.shown.empty()) {
      EXPECT_FALSE(Contains(run.err, "\033")) << run.err;
    }
  }
}

}  // namespace
}  // namespace duxam::batch::testing
