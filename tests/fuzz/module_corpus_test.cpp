// Replays the module's fuzz corpus, seeds and regression inputs alike,
// through the same checks as the fuzz target, without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/module_input.hpp"

namespace duxam::fuzz {
namespace {

const std::filesystem::path kCorpus = DUXAM_FUZZ_CORPUS_DIR "/module";

std::string CheckFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  return CheckModuleCall(DecodeModuleInput(bytes.data(), bytes.size()));
}

TEST(ModuleCorpus, EveryInputKeepsTheRules) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    ++files;
    EXPECT_EQ(CheckFile(entry.path()), "") << entry.path().filename();
  }
  EXPECT_GT(files, 0u) << "no corpus in " << kCorpus;
}

}  // namespace
}  // namespace duxam::fuzz
