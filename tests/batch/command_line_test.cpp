// The command line: combinations refused before anything is read, database
// paths taken as paths, and the texts of the database shown escaped where
// they reach a terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kUsage = 2;

TEST(CommandLine, RefusesOptionsThatCannotApply) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {{"--explain", ""}, "--explain needs a loan"},
      {{"--dry-run", "--store-loan-updates"}, "--store-loan-updates does not apply"},
      {{"--wait", "-1"}, "--wait"},
      {{"--wait", "soon"}, "--wait"},
  };
  const std::string db = MakeSampleDatabase();
  const std::string before = ReadFile(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args{db, "2026-01-M"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kUsage) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  }
}

// A name beginning "file:" is a file of that name in the current folder,
// not an SQLite URI whose options would open another database or none.
TEST(CommandLine, OpensADatabasePathAsAPath) {
  const std::string folder = TestPath(".folder");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  for (const std::string name :
       {"file:payroll.db", "file:payroll.db?mode=memory", "file:payroll.db?nolock=1"}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(MakeSampleDatabase(), folder + "/" + name);
    const Outcome run = RunDuxamRunWith({name, "2026-01-M", "--format", "csv"}, [&folder] {
      if (chdir(folder.c_str()) != 0) _exit(127);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    Database stored(folder + "/" + name, Access::kReadOnly);
    Statement rows(stored, "SELECT count(*) FROM TAB_N WHERE Periodo = '2026-01-M'");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Column(0).integer, 12) << "the rows went elsewhere";
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/payroll.db"));
}

// Texts with a line break, an escape sequence or a byte that is not UTF-8,
// and one in plain UTF-8.
constexpr const char* kOddTexts = R"sql(
  UPDATE MSP SET Empleado = 'A' || char(10) || 'B' || char(27) || '[2J' WHERE Prestamo = 'M-01';
  UPDATE MSP SET Empleado = 'José Peña' WHERE Prestamo = 'M-02';
  UPDATE MSP SET Empleado = CAST(X'58FF7F' AS TEXT) WHERE Prestamo = 'M-04';
)sql";

TEST(CommandLine, TableShowsControlCharactersEscaped) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, kOddTexts);
  const Outcome run = RunDuxamRun({db, "2026-01-M"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("M-01      A\\x0AB\\x1B[2J"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("José Peña"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("X\\xFF\\x7F"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + 12) << "a header and the 12 rows";
}

TEST(CommandLine, CsvQuotesAFieldHoldingAControlCharacter) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, kOddTexts + std::string("UPDATE MSP SET Empleado = 'T' || char(9) || 'U'"
                                         " WHERE Prestamo = 'M-05';"));
  const Outcome run = RunDuxamRun({db, "2026-01-M", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\r\nM-01,\"A\nB\x1B[2J\",1,INTP,97\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nM-05,\"T\tU\",1,INTV,9\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\nM-02,José Peña,1,INTP,99\r\n"), std::string::npos) << run.out;
}

TEST(CommandLine, MessagesShowControlCharactersEscaped) {
  // The stop message carries the loan's employee code.
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, "UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT';"
                 "UPDATE MSP SET Empleado = 'E' || char(13) || 'duxam-run: x' || char(27) || '[2J'"
                 " WHERE Prestamo = 'M-03'");
  const Outcome stop = RunDuxamRun({db, "2026-01-M", "--on-stop", "continue", "--format", "csv"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_NE(stop.err.find("empleado E\\x0Dduxam-run: x\\x1B[2J Intereses"), std::string::npos) << stop.err;
  EXPECT_EQ(stop.err.find_first_of("\r\x1B"), std::string::npos) << stop.err;

  // A path that names no database, with a line break in it.
  const Outcome missing = RunDuxamRun({TestPath(".no\nsuch.db"), "2026-01-M"});
  EXPECT_EQ(missing.status, 5) << missing.err;
  EXPECT_NE(missing.err.find(".no\\x0Asuch.db: cannot open"), std::string::npos) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

}  // namespace
}  // namespace duxam::batch::testing
