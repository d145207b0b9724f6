// libFuzzer target: any bytes become the module's records, row buffer and
// service answers (fuzz/module_input.hpp); a broken rule aborts the run.
#include <cstdio>
#include <cstdlib>

#include "fuzz/module_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = duxam::fuzz::CheckModuleCall(duxam::fuzz::DecodeModuleInput(data, size));
  if (!broken.empty()) {
    std::fprintf(stderr, "DUXAM broke a rule that holds for every input:\n%s", broken.c_str());
    std::abort();
  }
  return 0;
}
