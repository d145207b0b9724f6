// libFuzzer target: any bytes become the module's records, row buffer and
// service answers (fuzz/module_input.hpp); a broken rule aborts the run.
#include "fuzz/findings.hpp"
#include "fuzz/module_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duxam::fuzz::AbortIfBroken(
      "DUXAM", duxam::fuzz::CheckModuleCall(duxam::fuzz::DecodeModuleInput(data, size)));
  return 0;
}
