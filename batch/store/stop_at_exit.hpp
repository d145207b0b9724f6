// Threads that must not outlive the process's end: stopped and joined by
// their owner, or at exit.
#pragma once

#include <functional>

namespace duxam::batch {

// `stop` called should the process exit while it is registered (while this
// lives): a module's stop that ends the run calls exit() inside the
// module's call, which unwinds nothing, and no thread may be left running
// while the process takes down its statics. Otherwise the owner stops its
// threads itself.
class StopAtExit {
 public:
  explicit StopAtExit(std::function<void()> stop);
  ~StopAtExit();
  StopAtExit(const StopAtExit&) = delete;
  StopAtExit& operator=(const StopAtExit&) = delete;

 private:
  std::function<void()> stop_;
};

}  // namespace duxam::batch
