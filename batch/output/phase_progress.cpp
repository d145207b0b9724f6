#include "batch/output/phase_progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace duxam::batch {
namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

constexpr auto kQuietFor = milliseconds(500);        // a shorter run shows nothing
constexpr auto kRedrawEvery = milliseconds(200);     // five times a second at most
constexpr auto kEstimateAfter = milliseconds(1000);  // a pace measured over less misleads
constexpr std::int64_t kBarWidth = 20;
constexpr const char* kClearToEnd = "\033[K";

// "about 9 s left", "about 3 min left", "about 2 h 05 min left".
std::string TimeLeft(double seconds) {
  char text[48];
  if (seconds < 59.5) {
    std::snprintf(text, sizeof text, "about %d s left", std::max(1, static_cast<int>(std::lround(seconds))));
  } else if (seconds < 3570) {
    std::snprintf(text, sizeof text, "about %d min left", static_cast<int>(std::lround(seconds / 60)));
  } else {
    const long minutes = std::lround(std::min(seconds, 1e7) / 60);  // beyond 100 days it says little
    std::snprintf(text, sizeof text, "about %ld h %02ld min left", minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace

std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kComputing:
      return "computing loans";
    case Phase::kWriting:
      return "writing rows";
    case Phase::kComparing:
      return "comparing rows";
  }
  return "working";
}

bool ProgressWanted(bool stderr_is_terminal, const char* term, bool quiet) {
  // Without TERM the terminal's kind is unknown: its escape codes too.
  return stderr_is_terminal && !quiet && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool ProgressWanted(bool quiet) { return ProgressWanted(isatty(STDERR_FILENO) == 1, std::getenv("TERM"), quiet); }

std::size_t StderrColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

PhaseProgress::PhaseProgress(Settings settings) : settings_(std::move(settings)) {
  if (settings_.enabled) start_ = settings_.now();
}

void PhaseProgress::Begin(Phase phase, std::int64_t total) {
  if (!settings_.enabled) return;
  phase_ = phase;
  total_ = total;
  phase_start_ = settings_.now();
  drawn_at_ = {};  // the new phase's name shows at its first update
  begun_ = true;
}

void PhaseProgress::Update(std::int64_t done) {
  if (!settings_.enabled || !begun_) return;
  const Clock::time_point now = settings_.now();
  if (now - start_ < kQuietFor) return;
  if (drawn_at_ != Clock::time_point{} && now - drawn_at_ < kRedrawEvery) return;
  drawn_at_ = now;
  Put("\r" + Line(done, now - phase_start_) + kClearToEnd);
  shown_ = true;
}

void PhaseProgress::Clear() {
  if (!shown_) return;
  Put(std::string("\r") + kClearToEnd);
  shown_ = false;
  drawn_at_ = {};  // drawn again at the next update
}

std::string PhaseProgress::Line(std::int64_t done, Clock::duration elapsed) const {
  const std::string name(PhaseName(phase_));
  if (total_ <= 0) return name + "  " + std::to_string(done);
  done = std::clamp<std::int64_t>(done, 0, total_);
  // done is a count of loans or rows, far below 2^63 / 100.
  const std::int64_t filled = done * kBarWidth / total_;  // [0, kBarWidth]
  const std::string bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
  char figures[64];
  std::snprintf(figures, sizeof figures, " %3d%%  %lld/%lld", static_cast<int>(done * 100 / total_),
                static_cast<long long>(done), static_cast<long long>(total_));
  std::string left;
  if (elapsed >= kEstimateAfter && done > 0 && done < total_) {
    const double seconds =
        duration<double>(elapsed).count() * static_cast<double>(total_ - done) / static_cast<double>(done);
    left = "  " + TimeLeft(seconds);
  }
  // The line stays narrower than the terminal, or \r would not bring the
  // cursor back to its start: the bar goes first, then the end of the line.
  const std::size_t room = settings_.columns > 1 ? settings_.columns - 1 : 0;
  std::string line = name + bar + figures + left;
  if (line.size() > room) line = name + figures + left;
  if (line.size() > room) line.resize(room);
  return line;
}

void PhaseProgress::Put(const std::string& text) {
  // Progress is no result: a standard error that cannot be written ends it,
  // and the run goes on.
  if (std::fputs(text.c_str(), settings_.out) == EOF || std::fflush(settings_.out) != 0) settings_.enabled = false;
}

}  // namespace duxam::batch
