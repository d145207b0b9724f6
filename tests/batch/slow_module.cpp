// The built module's calculation, each call a few microseconds slower. A run
// of 300,000 loans through it outlasts the half second after which progress
// shows, on any machine: through the module alone, an idle machine can
// finish computing them before the first bar is due.
#include <chrono>

#include "duxam.h"
#include "hostrt.h"
#include "interest/duxam_call.hpp"

extern "C" void PLATFORM_CALL DUXAM(void) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(3);
  while (std::chrono::steady_clock::now() < until) {
  }
  duxam::DuxamCall<duxam::NoTrace> call;
  call.Run();
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
