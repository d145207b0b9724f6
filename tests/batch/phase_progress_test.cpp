// What the progress line draws, for a scripted clock: the phase's name, the
// bar, done of total, the time left; when it stays silent; how it makes
// room for a message.
#include "batch/output/phase_progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace duxam::batch {
namespace {

using std::chrono::milliseconds;

// These tests run PhaseProgress against a clock they set by hand and a stream kept in memory, so
// every draw is exact and nothing sleeps. At sets the time, Update may draw, and Drawn returns
// just the bytes added since it was last called; UpdateAt chains the three. An empty result
// therefore means that this very update drew nothing. The clock has to be set before a
// PhaseProgress is built or a phase begun, since delays and pace are measured from there.
class ProgressOnAScriptedClock : public testing::Test {
 protected:
  void TearDown() override {
    // Closing comes first because the stream still uses the buffer; the buffer of open_memstream
    // is then the caller's to free.
    if (out_ != nullptr) std::fclose(out_);
    std::free(buffer_);
  }

  PhaseProgress::Settings Settings(bool enabled = true, std::size_t columns = 80) {
    // The lambda reads now_ at each call, so a later At also moves time for a progress already
    // built.
    return {out_, enabled, [this] { return now_; }, columns};
  }
  void At(int ms) { now_ = PhaseProgress::Clock::time_point(milliseconds(ms)); }
  // What was written since the last call.
  std::string Drawn() {
    // buffer_ and size_ are up to date only after a flush. The buffer may also move as it grows,
    // which is why read_ is an offset and not a pointer.
    std::fflush(out_);
    std::string text(buffer_ + read_, size_ - read_);
    read_ = size_;
    return text;
  }
  // What an update `done` at `ms` draws.
  std::string UpdateAt(PhaseProgress& progress, int ms, std::int64_t done) {
    At(ms);
    progress.Update(done);
    return Drawn();
  }
  // The return goes back to column one, and the escape code erases what a longer earlier line left
  // to the right.
  static std::string Line(const std::string& text) { return "\r" + text + "\033[K"; }

  // buffer_ and size_ stand before out_ because its initializer passes their addresses, and
  // members are initialized in order of declaration.
  char* buffer_ = nullptr;
  std::size_t size_ = 0, read_ = 0;
  std::FILE* out_ = open_memstream(&buffer_, &size_);
  PhaseProgress::Clock::time_point now_{};
};

TEST_F(ProgressOnAScriptedClock, DrawsThePhaseAtMostFiveTimesASecondAfterHalfASecond) {
  At(0);
  PhaseProgress progress(Settings());
  progress.Begin(Phase::kComputing, 1000);
  EXPECT_EQ(UpdateAt(progress, 100, 100), "") << "a run shorter than half a second shows nothing";
  // The bar has 20 cells and rounds down: 35% fills 7, and the 42% below gives 8.4, so 8.
  EXPECT_EQ(UpdateAt(progress, 600, 350), Line("computing loans [#######.............]  35%  350/1000"));
  EXPECT_EQ(UpdateAt(progress, 700, 400), "") << "100 ms after the last draw";
  EXPECT_EQ(UpdateAt(progress, 800, 420), Line("computing loans [########............]  42%  420/1000"));
}

TEST_F(ProgressOnAScriptedClock, EstimatesTheTimeLeftFromThePhasesPace) {
  struct Case {
    int ms;  // since the phase began
    std::int64_t done, total;
    const char* line;
  };
  // Time left is elapsed time times what remains over what is done: 2 s for 250 leaves 750, so 6
  // s; 1 s for 1 leaves 999 s, about 17 min; 2 s for 1 of 10000 leaves 19998 s, 5 h 33 min. None
  // is shown when all is done, when nothing is done and there is no pace, or at 900 ms.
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
    EXPECT_EQ(UpdateAt(progress, c.ms, c.done), Line(c.line))
        << c.done << " of " << c.total << " after " << c.ms << " ms";
    // Clearing and then reading drops the leftover bytes, so the next case sees its own line
    // alone.
    progress.Clear();
    Drawn();
  }
}

TEST_F(ProgressOnAScriptedClock, NamesEachPhaseFromItsFirstUpdate) {
  At(0);
  PhaseProgress progress(Settings());
  progress.Begin(Phase::kComputing, 10);
  UpdateAt(progress, 1000, 10);
  progress.Begin(Phase::kWriting, 10);
  // The writing phase began at 1000 ms and is 50 ms old, too young for an estimate. Counted from
  // the start of the run, half done after 1050 ms would show one.
  EXPECT_EQ(UpdateAt(progress, 1050, 5), Line("writing rows [##########..........]  50%  5/10"))
      << "within 200 ms of the last draw, but a new phase";
  progress.Begin(Phase::kComparing, 0);  // a total not known: the count alone
  EXPECT_EQ(UpdateAt(progress, 1100, 1234), Line("comparing rows  1234"));
}

TEST_F(ProgressOnAScriptedClock, ClearsItselfForAMessageAndComesBack) {
  At(0);
  {
    PhaseProgress progress(Settings());
    progress.Clear();
    EXPECT_EQ(Drawn(), "") << "nothing shown, nothing to clear";
    progress.Begin(Phase::kComputing, 4);
    UpdateAt(progress, 600, 1);
    progress.Clear();
    EXPECT_EQ(Drawn(), "\r\033[K");
    // Only 50 ms after the last draw, yet drawn: Clear also lifts the wait between draws, or the
    // line would stay missing after a message.
    EXPECT_EQ(UpdateAt(progress, 650, 2), Line("computing loans [##########..........]  50%  2/4"))
        << "drawn again at once";
  }
  EXPECT_EQ(Drawn(), "\r\033[K") << "the end of the run leaves a clean line";
}

TEST_F(ProgressOnAScriptedClock, StaysNarrowerThanTheTerminal) {
  At(0);
  PhaseProgress progress(Settings(true, 40));
  progress.Begin(Phase::kComputing, 1000);
  // With the bar the line takes 53 characters, too many for 40 columns; without it, 30.
  EXPECT_EQ(UpdateAt(progress, 600, 350), Line("computing loans  35%  350/1000")) << "the bar goes first";
  PhaseProgress narrow(Settings(true, 21));
  narrow.Begin(Phase::kComputing, 1000);
  // 21 columns leave room for 20 characters, exactly the name and the percentage, so the last
  // column stays free. This progress began at 600 ms, hence the update at 1200 to get past the
  // first half second.
  EXPECT_EQ(UpdateAt(narrow, 1200, 350), Line("computing loans  35%")) << "then the end of the line";
}

TEST_F(ProgressOnAScriptedClock, DrawsNothingWhenNotWanted) {
  At(0);
  {
    PhaseProgress progress(Settings(false));
    EXPECT_FALSE(progress.enabled());
    progress.Begin(Phase::kComputing, 10);
    // Five seconds in and half done, an enabled progress would draw here.
    EXPECT_EQ(UpdateAt(progress, 5000, 5), "");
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
  // The first row is the one wanted; each other row changes a single input of it. A TERM that is
  // unset and one that is empty are separate cases.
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
