// Standard output that cannot take the output: a full device, a closed
// descriptor, a pipe whose reader goes away, a file size limit. Each ends
// with status 7 and a message, and leaves the database byte for byte as it
// was: a run that would store stores nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "program.hpp"

namespace duxam::batch::testing {
namespace {

constexpr int kOutputFailed = 7;

enum class Broken { kFullDevice, kClosed, kReaderGone, kFileSizeLimit };

struct Case {
  const char* what;
  Broken broken;
  std::vector<std::string> args;  // after the database
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// Every run below prints far more than a pipe holds (the period has
// thousands of rows), so that the reader is gone before the output ends.
const Case kCases[] = {
    {"storing run, full device", Broken::kFullDevice, {"2026-01-M"}},
    {"storing run, closed stdout", Broken::kClosed, {"2026-01-M"}},
    {"storing run, reader gone", Broken::kReaderGone, {"2026-01-M"}},
    {"storing run, file size limit", Broken::kFileSizeLimit, {"2026-01-M", "--format", "csv"}},
    {"storing run with loan updates, json, full device", Broken::kFullDevice,
     {"2026-01-M", "--store-loan-updates", "--format", "json"}},
    {"dry run, full device", Broken::kFullDevice, {"2026-01-M", "--dry-run"}},
    {"dry run, closed stdout", Broken::kClosed, {"2026-01-M", "--dry-run"}},
    {"dry run, reader gone", Broken::kReaderGone, {"2026-01-M", "--dry-run", "--format", "csv"}},
    {"dry run, file size limit", Broken::kFileSizeLimit, {"2026-01-M", "--dry-run"}},
    {"explain, full device", Broken::kFullDevice, {"2026-01-M", "--explain", "M-05"}},
    {"explain, closed stdout", Broken::kClosed, {"2026-01-M", "--explain", "M-05"}},
    {"help, full device", Broken::kFullDevice, {"--help"}},
    {"help, closed stdout", Broken::kClosed, {"--help"}},
    {"version, full device", Broken::kFullDevice, {"--version"}},
};

// The file size limit of the child; its standard output already holds that
// much, so that its first write goes past it (the database, its journal and
// the temporary files stay well below).
constexpr rlim_t kFileSizeLimit = rlim_t{64} << 20;

Outcome RunWithBrokenOutput(Broken broken, const std::vector<std::string>& args) {
  switch (broken) {
    case Broken::kFullDevice:
      return RunDuxamRunWith(args, [] {
        const int fd = open("/dev/full", O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      });
    case Broken::kClosed: return RunDuxamRunWith(args, [] { close(1); });
    case Broken::kReaderGone: {
      int ends[2];
      if (pipe(ends) != 0) ADD_FAILURE() << "no pipe";
      std::thread reader([read_end = ends[0]] {
        char c = 0;
        while (read(read_end, &c, 1) == 1 && c != '\n') {
        }
        close(read_end);
      });
      const Outcome outcome = RunDuxamRunWith(args, [ends] {
        if (dup2(ends[1], 1) < 0) _exit(127);
        close(ends[0]);
        close(ends[1]);
      });
      close(ends[1]);
      reader.join();
      return outcome;
    }
    case Broken::kFileSizeLimit: {
      const std::string full = TestPath(".full");
      std::filesystem::remove(full);
      WriteFile(full, "");
      std::filesystem::resize_file(full, kFileSizeLimit);
      return RunDuxamRunWith(args, [&full] {
        const int fd = open(full.c_str(), O_WRONLY | O_APPEND);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (fd < 0 || dup2(fd, 1) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      });
    }
  }
  return {};
}

class OutputErrors : public ::testing::TestWithParam<Case> {};

TEST_P(OutputErrors, EndWithStatusSevenAndStoreNothing) {
  const Case& c = GetParam();
  const std::string db = MakeSampleDatabase();
  AddLoans(db, 3000);
  const std::string before = ReadFile(db);
  std::vector<std::string> args = c.args;
  if (args.front() != "--help" && args.front() != "--version") args.insert(args.begin(), db);

  const Outcome outcome = RunWithBrokenOutput(c.broken, args);

  EXPECT_EQ(outcome.status, kOutputFailed) << outcome.err;
  EXPECT_NE(outcome.err.find("duxam-run: "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("standard output"), std::string::npos) << outcome.err;
  EXPECT_TRUE(ReadFile(db) == before) << "the database changed";
  EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(Broken, OutputErrors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           return name;
                         });

// A closed standard output is not handed to the next file the run opens:
// the rows never land in the spool's or the database's file.
TEST(OutputErrorsClosedStdout, NoFileTakesItsPlace) {
  const std::string db = MakeSampleDatabase();
  const std::string before = ReadFile(db);
  const Outcome outcome = RunDuxamRunWith({db, "2026-01-M"}, [] { close(1); });
  EXPECT_EQ(outcome.status, kOutputFailed) << outcome.err;
  EXPECT_TRUE(ReadFile(db) == before);
  EXPECT_EQ(outcome.err.find("Prestamo"), std::string::npos) << outcome.err;
}

// An -o FILE that cannot be put in place after the commit (here a folder
// took its name during the run) is still status 7, but the run is stored:
// the message says so rather than "nothing was stored".
TEST(OutputErrorsAfterTheCommit, SayThatTheRunIsStored) {
  const std::string db = MakeSampleDatabase();
  const std::string file = TestPath(".rows");
  std::filesystem::remove_all(file);
  const Outcome outcome =
      RunDuxamRunWith({db, "2026-01-M", "-q", "-o", file, "--module", FOLDER_MAKING_MODULE_PATH},
                      [&file] { setenv("DUXAM_TEST_MAKE_FOLDER", file.c_str(), 1); });
  EXPECT_EQ(outcome.status, kOutputFailed) << outcome.err;
  EXPECT_NE(outcome.err.find("duxam-run: cannot replace " + file + ": Is a directory"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("the run is stored"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("nothing was stored"), std::string::npos) << outcome.err;
  const Outcome runs = RunDuxamRun({db, "--runs", "2026-01-M", "--format", "csv"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_NE(runs.out.find("\n1,2026-01-M,"), std::string::npos) << runs.out;
}

// A run whose output goes out whole still stores, and --init prints nothing,
// so a closed standard output does not concern it.
TEST(OutputErrorsClosedStdout, InitNeedsNoOutput) {
  const std::string db = TestPath(".new.db");
  std::filesystem::remove(db);
  const Outcome outcome = RunDuxamRunWith({"--init", db}, [] { close(1); });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
}  // namespace duxam::batch::testing
