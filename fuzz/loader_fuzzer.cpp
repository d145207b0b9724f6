// libFuzzer target: any bytes become a row of each table the batch host
// reads (fuzz/loader_input.hpp); a broken rule aborts the run.
#include "fuzz/findings.hpp"
#include "fuzz/loader_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duxam::fuzz::AbortIfBroken(
      "the loader", duxam::fuzz::CheckLoaderRows(duxam::fuzz::DecodeLoaderRows(data, size)));
  return 0;
}
