// Replays the fuzz corpora, seeds and regression inputs alike, through the
// same checks as the fuzz targets, without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/loader_input.hpp"
#include "fuzz/module_input.hpp"

namespace duxam::fuzz {
namespace {

const std::filesystem::path kCorpus = DUXAM_FUZZ_CORPUS_DIR;

std::vector<std::uint8_t> Read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::string CheckModuleFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = Read(path);
  return CheckModuleCall(DecodeModuleInput(bytes.data(), bytes.size()));
}

std::string CheckLoaderFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = Read(path);
  return CheckLoaderRows(DecodeLoaderRows(bytes.data(), bytes.size()));
}

// Every file of a target's corpus passes its checks.
void ReplayCorpus(const std::string& target, std::string (*check)(const std::filesystem::path&)) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / target)) {
    ++files;
    EXPECT_EQ(check(entry.path()), "") << entry.path().filename();
  }
  EXPECT_GT(files, 0u) << "no corpus in " << kCorpus / target;
}

TEST(ModuleCorpus, EveryInputKeepsTheRules) { ReplayCorpus("module", CheckModuleFile); }

TEST(LoaderCorpus, EveryRowEndsInAClearErrorOrInExactRecords) { ReplayCorpus("loader", CheckLoaderFile); }

}  // namespace
}  // namespace duxam::fuzz
