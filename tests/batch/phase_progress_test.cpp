// What the progress line draws, for a scripted clock: the phase's name, the
// bar, done of total, the time left; when it stays silent; how it makes
// room for a message.
#include "batch/phase_progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace duxam::batch {
namespace {

using std::chrono::milliseconds;

class ProgressOnAScriptedClock : public testing::Test {
 protected:
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    std::free(buffer_);
  }

  PhaseProgress::Settings Settings(bool enabled = true, std::size_t columns = 80) {
    return {out_, enabled, [this] { return now_; }, columns};
  }
  void At(int ms) { now_ = PhaseProgress::Clock::time_point(milliseconds(ms)); }
  // What was written since the last call.
  std::string Drawn() {
    std::fflush(out_);
    std::string text(buffer_ + read_, size_ - read_);
    read_ = size_;
    return text;
  }
  static std::string Line(const std::string& text) { return "\r" + text + "\033[K"; }

  char* buffer_ = nullptr;
  std::size_t size_ = 0, read_ = 0;
  std::FILE* out_ = open_memstream(&buffer_, &size_);
  PhaseProgress::Clock::time_point now_{};
};

TEST_F(ProgressOnAScriptedClock, DrawsThePhaseAtMostFiveTimesASecondAfterHalfASecond) {
  At(0);
  PhaseProgress progress(Settings());
  progress.Begin(Phase::kComputing, 1000);
  At(100);
  progress.Update(100);
  EXPECT_EQ(Drawn(), "") << "a run shorter than half a second shows nothing";
  At(600);
  progress.Update(350);
  EXPECT_EQ(Drawn(), Line("computing loans [#######.............]  35%  350/1000"));
  At(700);
  progress.Update(400);
  EXPECT_EQ(Drawn(), "") << "100 ms after the last draw";
  At(800);
  progress.Update(420);
  EXPECT_EQ(Drawn(), Line("computing loans [########............]  42%  420/1000"));
}

TEST_F(ProgressOnAScriptedClock, EstimatesTheTimeLeftFromThePhasesPace) {
  struct Case {
    int ms;  // since the phase began
    std::int64_t done, total;
    const char* line;
  };
  const Case cases[] = {
      {2000, 250, 1000, "computing loans [#####...............]  25%  250/1000  about 6 s left"},
      {1000, 1, 1000, "computing loans [....................]   0%  1/1000  about 17 min left"},
      {2000, 1, 10000, "computing loans [....................]   0%  1/10000  about 5 h 33 min left"},
      {5000, 1000, 1000, "computing loans [####################] 100%  1000/1000"},  // all done
      {900, 500, 1000, "computing loans [##########..........]  50%  500/1000"},     // too early to tell
      {3000, 0, 1000, "computing loans [....................]   0%  0/1000"},
  };
  for (const Case& c : cases) {
    At(0);
    PhaseProgress progress(Settings());
    progress.Begin(Phase::kComputing, c.total);
    At(c.ms);
    progress.Update(c.done);
    EXPECT_EQ(Drawn(), Line(c.line)) << c.done << " of " << c.total << " after " << c.ms << " ms";
    progress.Clear();
    Drawn();
  }
}

TEST_F(ProgressOnAScriptedClock, NamesEachPhaseFromItsFirstUpdate) {
  At(0);
  PhaseProgress progress(Settings());
  progress.Begin(Phase::kComputing, 10);
  At(1000);
  progress.Update(10);
  Drawn();
  progress.Begin(Phase::kWriting, 10);
  At(1050);  // within 200 ms of the last draw, but a new phase
  progress.Update(5);
  EXPECT_EQ(Drawn(), Line("writing rows [##########..........]  50%  5/10"));
  progress.Begin(Phase::kComparing, 0);  // a total not known: the count alone
  At(1100);
  progress.Update(1234);
  EXPECT_EQ(Drawn(), Line("comparing rows  1234"));
}

TEST_F(ProgressOnAScriptedClock, ClearsItselfForAMessageAndComesBack) {
  At(0);
  {
    PhaseProgress progress(Settings());
    progress.Clear();
    EXPECT_EQ(Drawn(), "") << "nothing shown, nothing to clear";
    progress.Begin(Phase::kComputing, 4);
    At(600);
    progress.Update(1);
    Drawn();
    progress.Clear();
    EXPECT_EQ(Drawn(), "\r\033[K");
    At(650);
    progress.Update(2);
    EXPECT_EQ(Drawn(), Line("computing loans [##########..........]  50%  2/4")) << "drawn again at once";
  }
  EXPECT_EQ(Drawn(), "\r\033[K") << "the end of the run leaves a clean line";
}

TEST_F(ProgressOnAScriptedClock, StaysNarrowerThanTheTerminal) {
  At(0);
  PhaseProgress progress(Settings(true, 40));
  progress.Begin(Phase::kComputing, 1000);
  At(600);
  progress.Update(350);
  EXPECT_EQ(Drawn(), Line("computing loans  35%  350/1000")) << "the bar goes first";
  PhaseProgress narrow(Settings(true, 21));
  narrow.Begin(Phase::kComputing, 1000);
  At(1200);
  narrow.Update(350);
  EXPECT_EQ(Drawn(), Line("computing loans  35%")) << "then the end of the line";
}

TEST_F(ProgressOnAScriptedClock, DrawsNothingWhenNotWanted) {
  At(0);
  {
    PhaseProgress progress(Settings(false));
    EXPECT_FALSE(progress.enabled());
    progress.Begin(Phase::kComputing, 10);
    At(5000);
    progress.Update(5);
    progress.Clear();
  }
  EXPECT_EQ(Drawn(), "");
}

TEST(ProgressWanted, OnlyOnATerminalThatKnowsTheLinesEscapeCode) {
  struct Case {
    bool terminal;
    const char* term;
    bool quiet, wanted;
  };
  const Case cases[] = {
      {true, "xterm-256color", false, true},   {true, "xterm-256color", true, false},
      {false, "xterm-256color", false, false}, {true, "dumb", false, false},
      {true, nullptr, false, false},           {true, "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressWanted(c.terminal, c.term, c.quiet), c.wanted)
        << "terminal " << c.terminal << ", TERM " << (c.term ? c.term : "unset") << ", quiet " << c.quiet;
}

}  // namespace
}  // namespace duxam::batch
