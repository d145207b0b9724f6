// The command line: combinations refused before anything is read, database
// paths taken as paths, outputs kept off the database's own files, -o's
// names as a user means them, and the texts of the database shown escaped
// where they reach a terminal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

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
      // The loans left out: options that do not go together.
      {{"--max-left-out", "5"}, "--max-left-out goes with --keep-going"},
      {{"--keep-going", "--max-left-out", "-1"}, "--max-left-out"},
      {{"--retry-left-out", "--loan", "M-01"}, "--retry-left-out runs the loans left out now: --loan does not apply"},
      {{"--retry-left-out", "--revert", "--allow-empty"},
       "--retry-left-out runs the loans left out now: --revert and --allow-empty do not apply"},
      {{"--retry-left-out", "--explain", "M-01"}, "--explain does not apply"},
      {{"--retry-left-out", "--runs"}, "--runs does not apply"},
      {{"--keep-going", "--revert"}, "--keep-going does not apply to --revert"},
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

// The verbs' options where they meet: --periods, --show, --diff, --runs,
// --all and --summary json, each clash refused naming it, whatever the
// order given.
TEST(CommandLine, TheVerbsClashesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string periods = "--periods lists the periods and runs nothing: ";
  const std::string show = "--show reads what it names and runs nothing: ";
  const std::string diff = "--diff reads what it names and runs nothing: ";
  const Case cases[] = {
      {{"--periods", "--show", "2026-01-M"}, periods + "--show does not apply"},
      {{"--show", "2026-01-M", "--periods"}, periods + "--show does not apply"},
      {{"--periods", "--diff", "2026-01-M", "2026-01-M@new"}, periods + "--diff does not apply"},
      {{"--periods", "--all"}, periods + "--all does not apply"},
      {{"--periods", "--summary", "json"}, "--periods prints no summary: --summary json does not apply"},
      {{"--show", "2026-01-M", "--runs"}, show + "--runs does not apply"},
      {{"--show", "2026-01-M", "--runs", "1"}, show + "--runs does not apply"},
      {{"--runs", "1", "--diff", "2026-01-M@1", "2026-01-M"}, diff + "--runs does not apply"},
      {{"--show", "2026-01-M", "--all"}, show + "--all does not apply"},
      {{"--all"}, "--all goes with --diff"},
      {{"--runs", "--all"}, "--all goes with --diff"},
      {{"2026-01-M", "--dry-run", "--all"}, "--all goes with --diff"},
  };
  const std::string db = MakeSampleDatabase();
  const std::string before = ReadFile(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(run.err, "duxam-run: " + c.message + "\nTry 'duxam-run --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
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

namespace fs = std::filesystem;

// A folder of the test's own, empty.
std::string EmptyFolder(const std::string& suffix) {
  const std::string folder = TestPath(suffix);
  fs::remove_all(folder);
  fs::create_directory(folder);
  return folder;
}

// Every file of a folder (links as the text they hold), for "nothing changed".
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    contents[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                        : ReadFile(entry.path().string());
  }
  return contents;
}

// -o naming the database or one of the companions SQLite keeps beside it,
// by any name: the run is refused before it reads or writes anything. A
// WAL database is held open by the test, so that its -wal and -shm exist
// (and the -wal holds committed pages); the journal of a rollback database
// is not there yet, and is known by its path.
TEST(CommandLine, RefusesAnOutputThatIsOneOfTheDatabasesFiles) {
  struct Case {
    const char* what;
    bool wal;
    std::function<std::string(const std::string& folder)> output;  // made in the folder, its name
    const char* message;
    std::string database = "payroll.db";  // as named on the command line, in the folder
  };
  const auto link = [](std::string target, std::string name) {
    return [target, name](const std::string& folder) {
      fs::create_symlink(target, folder + "/" + name);
      return name;
    };
  };
  const auto plain = [](std::string name) { return [name](const std::string&) { return name; }; };
  const Case cases[] = {
      {"the journal, not there yet", false, plain("payroll.db-journal"), "the database's rollback journal"},
      {"the write-ahead log", true, plain("payroll.db-wal"), "the database's write-ahead log"},
      {"the shared-memory index", true, plain("payroll.db-shm"), "the database's shared-memory index"},
      {"a link to the write-ahead log", true, link("payroll.db-wal", "rows.csv"), "the database's write-ahead log"},
      {"a dangling link to the journal", false, link("payroll.db-journal", "rows.csv"),
       "the database's rollback journal"},
      {"a link to a link to the database", false,
       [](const std::string& folder) {
         fs::create_symlink("payroll.db", folder + "/one");
         fs::create_symlink("one", folder + "/two");
         return std::string("two");
       },
       "the database itself"},
      {"a hard link to the write-ahead log", true,
       [](const std::string& folder) {
         fs::create_hard_link(folder + "/payroll.db-wal", folder + "/rows.csv");
         return std::string("rows.csv");
       },
       "the database's write-ahead log"},
      {"the journal of the database a link names", false,
       [](const std::string& folder) {
         fs::create_directory(folder + "/elsewhere");
         fs::create_symlink("../payroll.db", folder + "/elsewhere/link.db");
         return std::string("payroll.db-journal");
       },
       "the database's rollback journal", "elsewhere/link.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = EmptyFolder(".folder");
    fs::copy_file(MakeSampleDatabase(), folder + "/payroll.db");
    std::optional<Database> holder;
    if (c.wal) {
      ExecuteSql(folder + "/payroll.db", "PRAGMA journal_mode = WAL");
      holder.emplace(folder + "/payroll.db", Access::kReadWrite);
      holder->Execute("PRAGMA wal_autocheckpoint = 0; CREATE TABLE Held (x); DROP TABLE Held");
      ASSERT_GT(fs::file_size(folder + "/payroll.db-wal"), 0u);
    }
    const std::string output = c.output(folder);
    const auto before = Contents(folder);
    const Outcome run = RunDuxamRunWith({c.database, "2026-01-M", "--format", "csv", "-o", output}, [&folder] {
      if (chdir(folder.c_str()) != 0) _exit(127);
    });
    EXPECT_EQ(run.status, kUsage) << run.err;
    EXPECT_NE(run.err.find("duxam-run: -o names " + std::string(c.message)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": " + output + "\n"), std::string::npos) << run.err;
    EXPECT_TRUE(Contents(folder) == before) << "a file of the folder changed";
  }
}

// Standard output or standard error opened on the database or a companion
// (`duxam-run payroll.db 2026-01-M 1<>payroll.db`): refused before a byte,
// rows or message, is written there. The refusal is said on standard error
// unless that is the file.
TEST(CommandLine, RefusesAStandardStreamOpenOnTheDatabasesFiles) {
  struct Case {
    const char* what;
    int fd;
    const char* file;  // in the folder
    int flags;
    const char* message;  // empty: standard error is the file, nothing is said
  };
  const Case cases[] = {
      {"stdout read-write on the database", 1, "payroll.db", O_RDWR, "standard output is the database itself: "},
      {"stdout appending to the write-ahead log", 1, "payroll.db-wal", O_WRONLY | O_APPEND,
       "standard output is the database's write-ahead log: "},
      {"stderr read-write on the database", 2, "payroll.db", O_RDWR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = EmptyFolder(".folder");
    const std::string db = folder + "/payroll.db";
    fs::copy_file(MakeSampleDatabase(), db);
    ExecuteSql(db, "PRAGMA journal_mode = WAL");
    Database holder(db, Access::kReadWrite);
    holder.Execute("PRAGMA wal_autocheckpoint = 0; CREATE TABLE Held (x); DROP TABLE Held");
    const auto before = Contents(folder);
    const std::string file = folder + "/" + c.file;
    const Outcome run = RunDuxamRunWith({db, "2026-01-M", "--format", "csv"}, [&c, &file] {
      const int fd = open(file.c_str(), c.flags);
      if (fd < 0 || dup2(fd, c.fd) < 0) _exit(127);
    });
    EXPECT_EQ(run.status, kUsage) << run.err;
    EXPECT_TRUE(Contents(folder) == before) << "a file of the database changed";
    if (*c.message != '\0') {
      EXPECT_NE(run.err.find(std::string("duxam-run: ") + c.message + fs::canonical(file).string() + "\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

// -o - is standard output, as for other tools; a file named - is ./-.
TEST(CommandLine, OutputDashIsStandardOutput) {
  const std::string folder = EmptyFolder(".folder");
  fs::copy_file(MakeSampleDatabase(), folder + "/payroll.db");
  const auto in_folder = [&folder] {
    if (chdir(folder.c_str()) != 0) _exit(127);
  };
  const Outcome dash = RunDuxamRunWith({"payroll.db", "2026-01-M", "--format", "csv", "-o", "-"}, in_folder);
  ASSERT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out.rfind("Prestamo,Empleado,Fila,Concepto,Valor\r\nM-01,E-101,1,INTP,97\r\n", 0), 0u) << dash.out;
  EXPECT_FALSE(fs::exists(folder + "/-"));
  const Outcome file = RunDuxamRunWith({"payroll.db", "2026-01-M", "--format", "csv", "-o", "./-"}, in_folder);
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(ReadFile(folder + "/-"), dash.out);
}

// -o LINK writes what the link leads to and keeps the link; a dangling link
// gets its target; a loop of links is an output that cannot be written.
TEST(CommandLine, OutputThroughASymbolicLink) {
  const std::string folder = EmptyFolder(".folder");
  const std::string db = MakeSampleDatabase();
  fs::create_directory(folder + "/kept");
  WriteFile(folder + "/kept/rows.csv", "old\n");
  fs::create_symlink("kept/rows.csv", folder + "/link.csv");
  fs::create_symlink("kept/new.csv", folder + "/dangling.csv");
  fs::create_symlink("loop-b", folder + "/loop-a");
  fs::create_symlink("loop-a", folder + "/loop-b");
  for (const char* name : {"link.csv", "dangling.csv"}) {
    SCOPED_TRACE(name);
    const std::string link = folder + "/" + name;
    const Outcome run = RunDuxamRun({db, "2026-01-M", "--format", "csv", "-o", link});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(link).rfind("Prestamo,Empleado,Fila,Concepto,Valor\r\nM-01,", 0), 0u);
  }
  EXPECT_EQ(fs::read_symlink(folder + "/link.csv"), "kept/rows.csv");
  EXPECT_EQ(fs::read_symlink(folder + "/dangling.csv"), "kept/new.csv");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/kept"), {}), 2) << "a temporary file was left";

  const std::string before = ReadFile(db);
  const Outcome loop = RunDuxamRun({db, "2026-01-M", "-o", folder + "/loop-a"});
  EXPECT_EQ(loop.status, 7) << loop.err;
  EXPECT_NE(loop.err.find("loop-a: Too many levels of symbolic links; nothing was stored\n"), std::string::npos)
      << loop.err;
  EXPECT_TRUE(fs::is_symlink(folder + "/loop-a"));
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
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

// Bash's completion asks duxam-run for a database's names: for a database on
// a server it answers nothing and connects to nothing. A socket where a
// server's would be shows whether anything came; a run does come (within
// its connect_timeout, as nothing answers).
TEST(CommandLine, CompletionNeverConnectsToAServer) {
  const std::string folder = TestPath(".server");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/.s.PGSQL.5432";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  const auto came = [listener] {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return false;
    close(connection);
    return true;
  };
  const std::string uri = "postgresql:///payroll?host=" + folder + "&port=5432&connect_timeout=2";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--complete-periods", "", uri},
        std::vector<std::string>{"--complete-loans", "M-", uri, "2026-01-M"}}) {
    SCOPED_TRACE(args.front());
    const Outcome completed = RunDuxamRun(args);
    EXPECT_EQ(completed.status, 0);
    EXPECT_EQ(completed.out + completed.err, "");
    EXPECT_FALSE(came()) << "the completion connected";
  }
  const Outcome run = RunDuxamRun({uri, "2026-01-M", "--dry-run"});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(came()) << "a run did not connect either: the socket proves nothing";
  close(listener);
}

}  // namespace
}  // namespace duxam::batch::testing
