// A run's rows formatted while the loans pass print the same bytes as the
// rows printed from the spool once they have passed, in every format that
// needs no widths, with and without --decimals; and dropped unprinted,
// they stop their thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "batch/output/print.hpp"
#include "batch/resource.hpp"
#include "batch/store/row_match.hpp"

namespace duxam::batch {
namespace {

// Rows of every kind of text (to quote in CSV, to escape in JSON, UTF-8)
// and amount, more than a few batches of them.
void Fill(RowSpool& spool, FormattedRows* formatted, int count) {
  const std::vector<std::string> texts{"M-01", "a,b", "say \"x\"", "line\nbreak", "Peña", ""};
  const std::vector<double> amounts{97, 2.5, -0.0, 1e300, 0.1 + 0.2, -12345.675};
  for (int i = 0; i < count; ++i) {
    const std::string loan = "L" + std::to_string(i) + texts[static_cast<std::size_t>(i) % texts.size()];
    const SpooledRow row{loan, texts[static_cast<std::size_t>(i + 1) % texts.size()], i % 3 + 1, "INT", 1,
                         amounts[static_cast<std::size_t>(i) % amounts.size()]};
    spool.Add(row);
    if (formatted != nullptr) formatted->Add(row);
  }
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char piece[4096];
  for (std::size_t read; (read = std::fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, read);
  return text;
}

struct FormatCase {
  const char* name;
  Format format;
  Decimals decimals;
};

class FormattedRowsTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormattedRowsTest, PrintTheBytesThatPrintRowsPrints) {
  const FormatCase& c = GetParam();
  for (const int count : {0, 1, 20000}) {
    SCOPED_TRACE(count);
    RowSpool spool;
    FormattedRows formatted(c.format, c.decimals);
    Fill(spool, &formatted, count);
    std::FILE* printed = std::tmpfile();
    std::FILE* copied = std::tmpfile();
    ASSERT_NE(printed, nullptr);
    ASSERT_NE(copied, nullptr);
    PrintRows(spool, {{printed, "printed"}, c.format, c.decimals}, RowWidths(c.decimals));
    formatted.Print({copied, "copied"});
    EXPECT_TRUE(Contents(copied) == Contents(printed));
    std::fclose(printed);
    std::fclose(copied);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormattedRowsTest,
                         testing::Values(FormatCase{"csv", Format::kCsv, {}},
                                         FormatCase{"csv_decimals", Format::kCsv, Decimals(2)},
                                         FormatCase{"json", Format::kJson, {}},
                                         FormatCase{"json_decimals", Format::kJson, Decimals(2)},
                                         FormatCase{"jsonl", Format::kJsonl, {}}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// A run that fails in its loans' pass drops the formatted rows at any
// point: their thread stops.
TEST(FormattedRows, DroppedUnprintedTheyStop) {
  for (const int count : {0, 1, 60000}) {
    RowSpool spool;
    FormattedRows formatted(Format::kCsv, {});
    Fill(spool, &formatted, count);
  }
}

// `body` run in a child process whose address space has room for little
// more than it holds: no thread's stack fits. The child's status: 0 when
// `body` failed for want of threads (ResourceError), else not.
int StatusWithNoRoomForAThread(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{2} << 20);
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    try {
      body();
    } catch (const ResourceError& e) {
      _exit(e.resource() == Resource::kThreads ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The threads a run starts beside its loans, which cannot start: the run's
// failure is the machine's (status 9, naming the threads), as a reader
// thread's is, not an unknown one.
TEST(ThreadsBesideTheLoans, ThatCannotStartAreAResourceFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
  RowSpool stored;
  const std::vector<std::pair<const char*, std::function<void()>>> starts{
      {"the output's formatting", [] { FormattedRows formatted(Format::kCsv, {}); }},
      {"the re-run's comparison", [&stored] { PlannedWrites plan(SpooledSide(stored)); }},
      {"the stored rows read ahead", [&stored] { ReadAhead(SpooledSide(stored)); }},
  };
  for (const auto& [name, start] : starts) EXPECT_EQ(StatusWithNoRoomForAThread(start), 0) << name;
}

}  // namespace
}  // namespace duxam::batch
