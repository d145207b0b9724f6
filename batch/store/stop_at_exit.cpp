#include "batch/store/stop_at_exit.hpp"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace duxam::batch {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::set<StopAtExit*>& Live() {
  static std::set<StopAtExit*> live;
  return live;
}

}  // namespace

StopAtExit::StopAtExit(std::function<void()> stop) : stop_(std::move(stop)) {
  static std::once_flag at_exit;
  // The set and its lock are made first, so that they are taken down after
  // the handler ran.
  std::call_once(at_exit, [] {
    Lock();
    Live();
    std::atexit([] {
      const std::lock_guard guard(Lock());
      for (StopAtExit* live : Live()) live->stop_();
    });
  });
  const std::lock_guard guard(Lock());
  Live().insert(this);
}

StopAtExit::~StopAtExit() {
  const std::lock_guard guard(Lock());
  Live().erase(this);
}

}  // namespace duxam::batch
