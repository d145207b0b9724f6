#include <gtest/gtest.h>

#include <string>

#include "hostrt.h"
#include "support/module_loader.hpp"

namespace duxam::testing {
namespace {

// Loading the module registers it with the runtime once, and a second load
// of the same module does not register it again.
TEST(Registration, ModuleRegistersOnceWhenLoaded) {
  auto count_duxam = [] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < RT_MODULE_COUNT(); ++i) n += std::string(RT_MODULE_NAME(i)) == "DUXAM";
    return n;
  };
  Module();
  EXPECT_EQ(count_duxam(), 1u);
  LoadedModule again{DUXAM_MODULE_PATH};
  EXPECT_EQ(count_duxam(), 1u);
  EXPECT_EQ(RT_MODULE_NAME(RT_MODULE_COUNT()), nullptr);
}

}  // namespace
}  // namespace duxam::testing
