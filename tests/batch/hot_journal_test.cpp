// A dry run or an explanation after a program died in the middle of a
// commit (its journal left behind, the file half written), and a dry run of
// a WAL database: each reads the last committed state and leaves the
// database's committed content, and its folder, as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

// The files of the database's folder that belong to it.
std::vector<std::string> FilesOf(const std::string& db) {
  std::vector<std::string> names;
  const std::string name = std::filesystem::path(db).filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(db).parent_path()))
    if (entry.path().filename().string().starts_with(name)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A program that dies in its transaction after its cache has spilled
// changed pages into the file: the journal is hot, the file is not the
// committed database until the journal is rolled back.
void DieInTheMiddleOfACommit(const std::string& db) {
  const pid_t pid = fork();
  if (pid == 0) {
    Database writer(db, Access::kReadWrite);
    writer.Execute("PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE MSP SET Valor = Valor + 1; "
                   "DELETE FROM TAB_N");
    _exit(0);  // no commit, no rollback
  }
  ASSERT_EQ(WaitStatus(pid), 0);
}

const std::vector<std::string> kReadingRuns[] = {
    {"2026-01-M", "--dry-run", "--format", "csv"},
    {"2026-01-M", "--explain", "M-05"},
    {"--periods", "--format", "csv"},
    {"--show", "2026-01-M", "--format", "csv"},
    {"--diff", "2026-01-M", "2026-01-M@new", "--format", "csv"},
};

TEST(HotJournal, ADryRunOrAnExplanationRollsItBack) {
  for (const std::vector<std::string>& options : kReadingRuns) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const std::string db = MakeSampleDatabase();
    AddLoans(db, 2000);
    std::vector<std::string> args{db};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(RunDuxamRun({db, "2026-01-M", "--format", "csv"}).status, 0);  // rows stored to compare with
    const std::string committed = ReadFile(db);
    const Outcome intact = RunDuxamRun(args);
    ASSERT_EQ(intact.status, 0) << intact.err;

    DieInTheMiddleOfACommit(db);
    ASSERT_TRUE(std::filesystem::exists(db + "-journal"));
    ASSERT_FALSE(ReadFile(db) == committed) << "the dying program changed nothing in the file";

    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, intact.out) << "not the last committed state";
    EXPECT_TRUE(ReadFile(db) == committed) << "not the committed database";
    EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
  }
}

// Where the file may not be written the journal cannot be rolled back: the
// message says what happened and what to do.
TEST(HotJournal, ARunThatCannotWriteTheFileSaysWhatToDo) {
  for (const std::vector<std::string>& options : kReadingRuns) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const std::string db = MakeSampleDatabase();
    AddLoans(db, 2000);
    DieInTheMiddleOfACommit(db);
    const std::string left = ReadFile(db);
    std::vector<std::string> args{db};
    args.insert(args.end(), options.begin(), options.end());
    // Root writes a file whatever its mode: the run then goes as nobody.
    chmod(db.c_str(), 0444);
    const Outcome run = RunDuxamRunWith(args, [] {
      constexpr uid_t kNobody = 65534;
      if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(127);
    });
    chmod(db.c_str(), 0644);
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find("did not finish"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("with write access to the file and its folder rolls it back"), std::string::npos)
        << run.err;
    EXPECT_TRUE(ReadFile(db) == left);
    EXPECT_TRUE(std::filesystem::exists(db + "-journal"));
  }
}

TEST(WalDatabase, ADryRunLeavesTheFolderAsItWas) {
  for (const std::vector<std::string>& options : kReadingRuns) {
    SCOPED_TRACE(::testing::PrintToString(options));
    for (const char* left : {".db-wal", ".db-shm"}) std::filesystem::remove(TestPath(left));
    const std::string db = MakeSampleDatabase();
    ASSERT_EQ(RunDuxamRun({db, "2026-01-M", "--format", "csv"}).status, 0);
    ExecuteSql(db, "PRAGMA journal_mode = WAL");
    const std::vector<std::string> files = FilesOf(db);
    ASSERT_EQ(files, std::vector<std::string>{std::filesystem::path(db).filename().string()});
    const std::string before = ReadFile(db);
    std::vector<std::string> args{db};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesOf(db), files);
    EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  }
}

}  // namespace
}  // namespace duxam::batch::testing

namespace duxam::batch::testing {
namespace {

// Opened for writing so that SQLite can roll back, a connection to read only
// still refuses every change to the database; its temporary tables are its own.
TEST(ReadOnlyAccess, RefusesChangesToTheDatabaseOnly) {
  const std::string db = MakeSampleDatabase();
  const std::string before = ReadFile(db);
  Database reader(db, Access::kReadOnly);
  for (const char* change :
       {"DELETE FROM TAB_N", "UPDATE MSP SET Per_I = 1", "INSERT INTO VSV VALUES ('', 'X', 'Y')",
        "CREATE TABLE Extra (x)", "DROP TABLE TAB_N", "ALTER TABLE MSP ADD COLUMN x", "PRAGMA user_version = 3",
        "PRAGMA journal_mode = WAL"}) {
    SCOPED_TRACE(change);
    EXPECT_THROW(reader.Execute(change), DatabaseError);
  }
  reader.Execute("CREATE TEMP TABLE t (x); INSERT INTO temp.t VALUES (1); PRAGMA main.cache_size = -8192");
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
}

}  // namespace
}  // namespace duxam::batch::testing
