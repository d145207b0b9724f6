// The module's one export and its registration with the host runtime.
#include "duxam.h"
#include "hostrt.h"
#include "interest/duxam_call.hpp"

extern "C" void PLATFORM_CALL DUXAM(void) {
  // Run() is noexcept: no exception can cross into the host. The export
  // keeps no trace. Every value of the call has its start value from its
  // own initializer; a call made with {} would be zero-filled first, too.
  duxam::DuxamCall<duxam::NoTrace> call;
  call.Run();
}

namespace {

void RegisterModule() { RT_REGISTER_MODULE("DUXAM"); }

}  // namespace

#if defined(_WIN32)
#include <windows.h>

// Registration at process attach, and nothing else: the module keeps no
// per-thread data, so thread attach and detach have nothing to do.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RegisterModule();
  return TRUE;
}
#else
__attribute__((constructor)) static void RegisterAtLoad() { RegisterModule(); }
#endif
