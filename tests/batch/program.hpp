// Runs duxam-run as a user does, in a child process, on databases made for
// one test: the sample payroll, or one that the test changes first.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/store/sqlite/sqlite.hpp"

extern char** environ;

namespace duxam::batch::testing {

// A text's lines, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The test process's own folder in the test's temporary folder, removed
// with everything in it when the process ends: two suites that run at once
// (two checkouts, two builds) never meet, and big databases do not pile up.
class TestFolder {
 public:
  TestFolder() : path_(::testing::TempDir() + "duxam_" + std::to_string(getpid()) + "/") {
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A path of the test's own in the test process's folder.
inline std::string TestPath(const std::string& suffix) {
  static const TestFolder folder;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return folder.Path() + name + suffix;
}

// The argument vector of duxam-run with `args`, for posix_spawn: its
// pointers stay valid while the object lives.
class ProgramArgv {
 public:
  explicit ProgramArgv(const std::vector<std::string>& args) : text_{DUXAM_RUN_PATH} {
    text_.insert(text_.end(), args.begin(), args.end());
    for (std::string& a : text_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  char* const* Get() { return argv_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> argv_;
};

// Starts duxam-run with stdin from `input` (empty: /dev/null) and stdout,
// stderr into files; returns the child's pid.
inline pid_t SpawnDuxamRun(const std::vector<std::string>& args, const std::string& out_path,
                           const std::string& err_path, const std::string& input = "") {
  const std::string in_path = input.empty() ? "/dev/null" : out_path + ".in";
  if (!input.empty()) WriteFile(in_path, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgramArgv argv(args);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, DUXAM_RUN_PATH, &actions, nullptr, argv.Get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) ADD_FAILURE() << "cannot start " << DUXAM_RUN_PATH;
  return pid;
}

struct Outcome {
  int status;  // the exit status, or -signal when a signal ended it
  std::string out;
  std::string err;
};

inline int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Standard error without the summary's elapsed time, the one line that may
// differ between two runs.
inline std::string WithoutElapsed(const std::string& err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.find("elapsed") == std::string::npos) kept += line + "\n";
  return kept;
}

inline Outcome RunDuxamRun(const std::vector<std::string>& args, const std::string& input = "") {
  const std::string out = TestPath(".out");
  const std::string err = TestPath(".err");
  const pid_t pid = SpawnDuxamRun(args, out, err, input);
  const int status = WaitStatus(pid);
  return {status, ReadFile(out), ReadFile(err)};
}

// A fresh database holding the sample payroll.
inline std::string MakeSampleDatabase(const std::string& suffix = ".db") {
  const std::string path = TestPath(suffix);
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  const Outcome init = RunDuxamRun({"--init", path});
  EXPECT_EQ(init.status, 0) << init.err;
  Database db(path, Access::kReadWrite);
  db.Execute(ReadFile(DUXAM_SOURCE_DIR "/batch/sample_payroll.sql").c_str());
  return path;
}

// Runs SQL of the test on a database (the program itself never takes SQL).
inline void ExecuteSql(const std::string& path, const std::string& sql) {
  Database db(path, Access::kReadWrite);
  db.Execute(sql.c_str());
}

// Makes a database of the schema before the run record of one of today's:
// no record tables, no TAB_N.Run, no version.
inline void MakeTodaysSchema(const std::string& path) {
  ExecuteSql(path,
             "DROP TABLE RUNS; DROP TABLE TAB_N_REPLACED; DROP TABLE MSP_REPLACED; DROP TABLE LOANS_LEFT_OUT;"
             " ALTER TABLE TAB_N DROP COLUMN Run; PRAGMA user_version = 0;");
}

// Makes a database of schema version 3 (the loans left out, without
// RUNS' counts of a run's rows) of one of today's.
inline constexpr const char* kDropRunCounts =
    "ALTER TABLE RUNS DROP COLUMN Rows_Unchanged; ALTER TABLE RUNS DROP COLUMN Rows_New;"
    " ALTER TABLE RUNS DROP COLUMN Rows_Gone;";
inline void MakeVersionThreeSchema(const std::string& path) {
  ExecuteSql(path, std::string(kDropRunCounts) + " PRAGMA user_version = 3;");
}

// Makes a database of schema version 2 (the record without the loans left
// out) of one of today's.
inline void MakeVersionTwoSchema(const std::string& path) {
  ExecuteSql(path, std::string(kDropRunCounts) +
                       " DROP TABLE LOANS_LEFT_OUT; ALTER TABLE RUNS DROP COLUMN Left_Out; PRAGMA user_version = 2;");
}

}  // namespace duxam::batch::testing

namespace duxam::batch::testing {

// Runs duxam-run as RunDuxamRun does (stdin /dev/null, stdout and stderr
// into files), after `setup` has changed the child's side in the child
// itself: its descriptors, limits, folder or environment. `setup` runs
// between fork and exec of a test that runs no other thread: system calls
// and the environment only.
template <typename Setup>
Outcome RunDuxamRunWith(const std::vector<std::string>& args, Setup setup) {
  const std::string out = TestPath(".out");
  const std::string err = TestPath(".err");
  std::vector<std::string> argv_text{DUXAM_RUN_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
    setup();
    execv(DUXAM_RUN_PATH, argv.data());
    _exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "cannot start " << DUXAM_RUN_PATH;
  const int status = WaitStatus(pid);
  return {status, ReadFile(out), ReadFile(err)};
}

// Adds `loans` loans of the monthly payroll (G-0000001, ...), each with its
// balance, every one posting interest and a charge.
inline void AddLoans(const std::string& path, int loans) {
  ExecuteSql(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(loans) + ")"
                       " INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
                       " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
                       " SELECT printf('G-%07d', i), printf('E-%07d', i), 'PER', 'M', '2025-06-01',"
                       " 10000 + i % 1000, 'A', 12, (i % 2) * 30, '2025-12-31', 1, '' FROM n;"
                       " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + rowid % 700 FROM MSP"
                       " WHERE Prestamo LIKE 'G-%';");
}

}  // namespace duxam::batch::testing
