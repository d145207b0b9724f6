// libFuzzer target: any bytes become a row of each table the batch host
// reads (fuzz/loader_input.hpp); a broken rule aborts the run.
#include <cstdio>
#include <cstdlib>

#include "fuzz/loader_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = duxam::fuzz::CheckLoaderRows(duxam::fuzz::DecodeLoaderRows(data, size));
  if (!broken.empty()) {
    std::fprintf(stderr, "the loader broke a rule that holds for every row:\n%s", broken.c_str());
    std::abort();
  }
  return 0;
}
