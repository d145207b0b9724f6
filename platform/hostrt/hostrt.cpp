// Stand-in for the host application runtime: the stop facility and the
// register of loaded modules.
#include "hostrt.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct StopHandler {
  RT_STOP_HANDLER fn = nullptr;
  void* ctx = nullptr;
};
StopHandler stop_handler;  // set by the host before it calls a module

struct ModuleRegister {
  std::mutex mutex;  // modules may be loaded from several threads at once
  std::vector<std::string> names;
};
ModuleRegister& Modules() {
  static ModuleRegister modules;
  return modules;
}

}  // namespace

extern "C" {

void PLATFORM_CALL RT_STOP(const char* text) {
  if (text == nullptr) text = "";
  if (stop_handler.fn == nullptr) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  if (stop_handler.fn(text, stop_handler.ctx) == 0) {
    std::fflush(nullptr);
    std::exit(RT_STOP_EXIT_STATUS);
  }
}

void PLATFORM_CALL RT_SET_STOP_HANDLER(RT_STOP_HANDLER fn, void* ctx) {
  stop_handler = {fn, fn != nullptr ? ctx : nullptr};
}

void PLATFORM_CALL RT_REGISTER_MODULE(const char* name) {
  ModuleRegister& modules = Modules();
  try {
    std::lock_guard lock(modules.mutex);
    modules.names.emplace_back(name != nullptr ? name : "");
  } catch (...) {
    // Registration is best effort; no exception may cross the C boundary.
  }
}

size_t PLATFORM_CALL RT_MODULE_COUNT(void) {
  ModuleRegister& modules = Modules();
  std::lock_guard lock(modules.mutex);
  return modules.names.size();
}

const char* PLATFORM_CALL RT_MODULE_NAME(size_t i) {
  ModuleRegister& modules = Modules();
  std::lock_guard lock(modules.mutex);
  return i < modules.names.size() ? modules.names[i].c_str() : nullptr;
}

}  // extern "C"
