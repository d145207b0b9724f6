// The run's temporary file goes where SQLite puts its own (SQLITE_TMPDIR,
// then TMPDIR, then the usual folders), and a failure there names the
// temporary space, not the payroll database.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

// The environment of this process without the temporary-folder variables,
// then `settings` ("NAME=value").
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("TMPDIR=") && !entry.starts_with("SQLITE_TMPDIR=")) env.emplace_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// The folder of the file the running child has open with no name, seen
// while the child waits on a full pipe (printing the spooled rows); empty
// when none shows within a few seconds.
std::string UnnamedFileFolder(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.ends_with(" (deleted)") && target.front() == '/')
        return std::filesystem::path(target).parent_path().string();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

TEST(TemporarySpace, TheRunsFileGoesWhereSqlitePutsItsOwn) {
  const std::string db = MakeSampleDatabase();
  AddLoans(db, 3000);  // more rows than a pipe holds
  const std::string first = TestPath(".first");
  const std::string second = TestPath(".second");
  for (const std::string& folder : {first, second}) std::filesystem::create_directories(folder);
  struct Case {
    std::vector<std::string> settings;
    std::string folder;
  };
  const Case cases[] = {
      {{"SQLITE_TMPDIR=" + first, "TMPDIR=" + second}, first},
      {{"TMPDIR=" + second}, second},
      {{"SQLITE_TMPDIR=" + TestPath(".no-such-folder"), "TMPDIR=" + second}, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.settings));
    std::vector<std::string> env_text = EnvironmentWith(c.settings);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string run = DUXAM_RUN_PATH, dry = "--dry-run", periodo = "2026-01-M";
    std::string db_arg = db;
    char* argv[] = {run.data(), db_arg.data(), periodo.data(), dry.data(), nullptr};
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string err = TestPath(".err");
    const pid_t pid = fork();
    if (pid == 0) {
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err_fd < 0 || dup2(ends[1], 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
      close(ends[0]);
      close(ends[1]);
      execve(run.c_str(), argv, env.data());
      _exit(127);
    }
    close(ends[1]);
    EXPECT_EQ(UnnamedFileFolder(pid), std::filesystem::path(c.folder).string());
    char buffer[65536];
    while (read(ends[0], buffer, sizeof buffer) > 0) {
    }
    close(ends[0]);
    EXPECT_EQ(WaitStatus(pid), 0) << ReadFile(err);
    EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << "the run left a file behind";
  }
}

// A temporary space that cannot take the run's rows (here a file size
// limit, as a full disk would): the message names the folder, whether the
// spool (a dry run) or the rows formatted while the loans pass (a run that
// stores, in JSON) fill it first.
TEST(TemporarySpace, AFailureThereNamesTheTemporarySpace) {
  const std::string folder = TestPath(".tmp");
  std::filesystem::create_directories(folder);
  const struct {
    int loans;
    std::vector<std::string> options;
  } cases[] = {
      {30'000, {"--dry-run"}},  // rows enough for the spool to write its first megabyte
      // Rows whose JSON outgrows the limit, with a spool that does not.
      {5'000, {"--format", "json", "--jobs", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    const std::string db = MakeSampleDatabase();
    AddLoans(db, c.loans);
    const std::string before = ReadFile(db);
    std::vector<std::string> args{db, "2026-01-M"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunDuxamRunWith(args, [&folder] {
      const rlimit limit{rlim_t{256} << 10, rlim_t{256} << 10};
      if (setenv("TMPDIR", folder.c_str(), 1) != 0 || unsetenv("SQLITE_TMPDIR") != 0 ||
          setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(127);
    });
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("duxam-run: the temporary space " + folder + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(ReadFile(db) == before);
  }
}

// The rows a run replaced, read as a run left them (--show PERIOD@N), are
// sorted in SQLite's temporary database: where that spills to a temporary
// space that cannot take it, the message names the folder too.
TEST(TemporarySpace, SqlitesTemporaryDatabaseThereIsNamedToo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build runs a big database too slowly for the suite";
#endif
  const std::string db = MakeSampleDatabase();
  // The replaced rows outgrow the temporary database's page cache (2 MiB)
  // and its file the limit; the output goes where no limit holds.
  AddLoans(db, 150'000);
  ASSERT_EQ(RunDuxamRun({db, "2026-01-M", "--format", "csv"}).status, 0);
  // Every row marked: the second run replaces each.
  ExecuteSql(db, "UPDATE TAB_N SET Valor = Valor + 1");
  ASSERT_EQ(RunDuxamRun({db, "2026-01-M", "--format", "csv"}).status, 0);
  const std::string folder = TestPath(".tmp");
  std::filesystem::create_directories(folder);
  const std::string before = ReadFile(db);
  const Outcome run = RunDuxamRunWith({db, "--show", "2026-01-M@1", "--format", "csv", "-o", "/dev/null"}, [&folder] {
    const rlimit limit{rlim_t{1} << 20, rlim_t{1} << 20};
    if (setenv("TMPDIR", folder.c_str(), 1) != 0 || unsetenv("SQLITE_TMPDIR") != 0 ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(127);
  });
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.err.find("duxam-run: the temporary space " + folder + " (SQLite's temporary files for " + db),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(ReadFile(db) == before);
}

}  // namespace
}  // namespace duxam::batch::testing
