// An unknown option finds the known one it was meant to be; nonsense finds
// none.
#include "batch/cli/nearest_option.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace duxam::batch {
namespace {

constexpr std::array<std::string_view, 14> kOptions{
    "--help",   "--version", "--init",    "--module", "--dry-run", "--store-loan-updates",
    "--format", "--explain", "--on-stop", "--output", "-o",        "--quiet",
    "-q",       "--decimals"};

TEST(NearestOption, FindsTheOptionATypoWasMeantToBe) {
  struct Case {
    std::string_view typed, meant;
  };
  const Case cases[] = {
      {"--dryrun", "--dry-run"},
      {"--dry_run", "--dry-run"},
      {"--dryrunn", "--dry-run"},  // two edits in seven letters
      {"-dry-run", "--dry-run"},   // one dash
      {"--DRY-RUN", "--dry-run"},
      {"--fromat", "--format"},  // two letters swapped
      {"--formt", "--format"},
      {"--fromat=csv", "--format"},
      {"--on-sotp", "--on-stop"},
      {"--modul", "--module"},
      {"--ini", "--init"},
      {"--store-loan-update", "--store-loan-updates"},
      {"--quite", "--quiet"},
      {"--versoin", "--version"},
      {"--decimal", "--decimals"},
      {"--outptu", "--output"},
      {"-O", "-o"},
  };
  for (const Case& c : cases) {
    const auto nearest = NearestOption(c.typed, kOptions);
    ASSERT_TRUE(nearest.has_value()) << c.typed;
    EXPECT_EQ(*nearest, c.meant) << c.typed;
  }
}

TEST(NearestOption, SuggestsNothingForNonsense) {
  for (const std::string_view typed :
       {"--xyz", "--frobnicate", "--", "-", "-x", "--in", "--drop-table", "--verbose", "--edit", "--exit"})
    EXPECT_EQ(NearestOption(typed, kOptions), std::nullopt) << typed;
}

TEST(NearestOption, CountsEditsAsTheOptimalStringAlignmentDoes) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"kitten", "sitting", 3}, {"ab", "ba", 1},           {"ca", "abc", 3},  // a swapped pair is not edited again
      {"", "abc", 3},           {"--Format", "format", 0}, {"--format=csv", "--format", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OptionDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace duxam::batch
