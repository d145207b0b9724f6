// The built module's calculation that stalls at its 20,001st call: it creates
// the file named by DUXAM_TEST_STALL_FILE, then waits a minute. A run killed
// then has computed 20,000 loans and not the rest: a test knows the moment
// without timing it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "duxam.h"
#include "hostrt.h"
#include "interest/duxam_call.hpp"

namespace {
constexpr int kCallsBeforeStall = 20'000;
int calls = 0;  // the host calls the module on one thread
}  // namespace

extern "C" void PLATFORM_CALL DUXAM(void) {
  if (++calls > kCallsBeforeStall) {
    if (const char* path = std::getenv("DUXAM_TEST_STALL_FILE"))
      if (std::FILE* file = std::fopen(path, "w")) std::fclose(file);
    std::this_thread::sleep_for(std::chrono::minutes(1));
  }
  duxam::DuxamCall<duxam::NoTrace> call;
  call.Run();
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
