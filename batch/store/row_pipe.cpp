#include "batch/store/row_pipe.hpp"

#include <cstdlib>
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

RowsToThread::RowsToThread(std::size_t ahead, std::function<void(RowPipe&)> read) : rows_(ahead) {
  thread_ = std::thread([this, read = std::move(read)] {
    try {
      read(rows_);
    } catch (const RowsAbandoned&) {
    }
    rows_.Stop();
  });
  at_exit_.emplace([this] { Stop(false); });
}

void RowsToThread::Stop(bool whole) {
  if (!thread_.joinable()) return;
  if (open_) rows_.End(whole ? nullptr : std::make_exception_ptr(RowsAbandoned{}));
  open_ = false;
  thread_.join();
}

}  // namespace duxam::batch
