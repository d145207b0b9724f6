// The progress of a run on standard error, through its long phases: one line
// that names the phase and shows how much of it is done, out of how much,
// and an estimate of the time left, redrawn in place.
//
//   computing loans [#######.............]  35%  350000/1000000  about 9 s left
//
// It shows only where it helps and harms nothing: when standard error is a
// terminal that understands the line's escape code (TERM set and not
// "dumb"), not with --quiet, and only once the run has lasted half a second.
// It redraws at most five times a second, and must be cleared before a
// message is written to standard error. The time left is the phase's pace so
// far applied to what remains; it shows once the phase has run for a second.
//
// The stream, the clock and the decision to show are given, so that what it
// draws can be checked without a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace duxam::batch {

// The long phases of a run.
enum class Phase {
  kComputing,  // reading the loans and calling the module for each
  kWriting,    // writing the rows to the database
  kComparing,  // a dry run: comparing the rows with those stored
};
// What the line calls the phase, e.g. "computing loans".
std::string_view PhaseName(Phase phase);

// Whether progress may be shown: standard error is a terminal, TERM (null
// when unset) names one that is not "dumb", and the run is not quiet.
bool ProgressWanted(bool stderr_is_terminal, const char* term, bool quiet);
// The same for this process's standard error and environment.
bool ProgressWanted(bool quiet);
// The width of the terminal on standard error, 80 when it tells none.
std::size_t StderrColumns();

class PhaseProgress {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    std::FILE* out = stderr;
    bool enabled = false;  // ProgressWanted(quiet), usually
    std::function<Clock::time_point()> now = Clock::now;
    std::size_t columns = 80;  // the terminal's width (StderrColumns): the line stays narrower
  };

  explicit PhaseProgress(Settings settings);
  ~PhaseProgress() { Clear(); }
  PhaseProgress(const PhaseProgress&) = delete;
  PhaseProgress& operator=(const PhaseProgress&) = delete;

  // Whether anything can be shown: when not, the caller need not count the
  // phase's total.
  bool enabled() const { return settings_.enabled; }

  // Starts a phase of `total` steps (0 or less when not known: the line then
  // shows the count alone).
  void Begin(Phase phase, std::int64_t total);
  // `done` steps of the phase are done.
  void Update(std::int64_t done);
  // Takes the line off the terminal, before a message or at the end; the
  // next Update draws it again.
  void Clear();

 private:
  std::string Line(std::int64_t done, Clock::duration elapsed) const;
  void Put(const std::string& text);

  Settings settings_;
  Clock::time_point start_;        // the run's start
  Clock::time_point phase_start_;  // the phase's start
  Clock::time_point drawn_at_{};   // the last draw
  Phase phase_ = Phase::kComputing;
  std::int64_t total_ = 0;
  bool begun_ = false;
  bool shown_ = false;
};

}  // namespace duxam::batch
