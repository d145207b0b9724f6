// Loads the built module the way a host does: by path at run time, then the
// procedure DUXAM by name.
#pragma once

#include <stdexcept>
#include <string>

#include "duxam.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace duxam::testing {

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path);
    proc_ = reinterpret_cast<DUXAM_PROC>(
        reinterpret_cast<void*>(GetProcAddress(handle_, "DUXAM")));
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    proc_ = reinterpret_cast<DUXAM_PROC>(dlsym(handle_, "DUXAM"));
#endif
    if (proc_ == nullptr) throw std::runtime_error("no DUXAM in " + path);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  // The module stays loaded for the life of the process, as in the host.

  void Call() const { proc_(); }

 private:
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
  DUXAM_PROC proc_ = nullptr;
};

// The module under test, loaded once per process from the path the build
// gives (DUXAM_MODULE_PATH).
inline const LoadedModule& Module() {
  static const LoadedModule module{DUXAM_MODULE_PATH};
  return module;
}

}  // namespace duxam::testing
