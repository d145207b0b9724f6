// A progress bar on standard error, for a run long enough to need one and
// only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace duxam::batch {

class Progress {
 public:
  explicit Progress(std::int64_t total);
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows `done` of the total, at most a few times a second, and only once
  // the run has lasted long enough to need a bar.
  void Update(std::int64_t done);
  // Takes the bar off the terminal, so that a message can be written.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};

}  // namespace duxam::batch
