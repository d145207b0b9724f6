/*
 * Redraws a bar in place on one terminal line, with Update dropping calls that come too soon and
 * shown_ telling Clear whether there is a bar to erase.
 */
#include "batch/progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace duxam::batch {
namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(500);  // a shorter run shows no bar
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;

}  // namespace

Progress::Progress(std::int64_t total) : total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

void Progress::Update(std::int64_t done) {
  // The clock is read only every 1024 loans: a million loans stay fast.
  if (!enabled_ || total_ <= 0 || (done & 1023) != 0) return;
  const auto now = Clock::now();
  if (now - start_ < kQuietFor || now - last_ < kRedrawEvery) return;
  last_ = now;
  // Whole-number division rounds down, so the bar is full only at the end: 1024 of 4096 gives 10
  // marks and 25%.
  const auto filled = static_cast<int>(done * kWidth / total_);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%% %lld/%lld loans", bar, static_cast<int>(done * 100 / total_),
               static_cast<long long>(done), static_cast<long long>(total_));
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  // Back to the line's start, then erase to its end.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace duxam::batch
