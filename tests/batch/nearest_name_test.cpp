// The nearest existing names to one that is not there: the option's rule,
// over names offered one at a time.
#include "batch/nearest_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace duxam::batch {
namespace {

using Names = std::vector<std::string>;

Names Nearest(std::string_view typed, const Names& known, std::size_t most = 3) {
  NearestNames nearest(typed, most);
  for (const std::string& name : known) nearest.Offer(name);
  return nearest.Names();
}

const Names kPeriods{"2026-02-M", "2026-01-Q2", "2026-01-M", "2026-01-Q1"};

TEST(NearestNames, KeepsTheLeastDistanceOnlyInByteOrderAndAtMostTheMostAsked) {
  struct Case {
    std::string_view typed;
    Names nearest;
  };
  const Case cases[] = {
      {"2026-01-m", {"2026-01-M"}},                        // case alone: distance 0, nearer than 2026-02-M
      {"2026-01-X", {"2026-01-M"}},                        // 1 edit; the Q periods are 2 away
      {"2026-03-M", {"2026-01-M", "2026-02-M"}},           // both 1 away, in byte order
      {"2026-01-Q", {"2026-01-M", "2026-01-Q1", "2026-01-Q2"}},
      {"2026-1-M", {"2026-01-M"}},                         // a character left out
      {"2025-12-M", {"2026-02-M"}},                        // 2 edits; 2026-01-M is 3 away
      {"2025-11-Q", {}},                                   // 3 edits at the least: too far
      {"M", {}},                                           // a third of 1 is no edit
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest(c.typed, kPeriods), c.nearest) << c.typed;
  EXPECT_EQ(Nearest("2026-01-Q", kPeriods, 2), (Names{"2026-01-M", "2026-01-Q1"}));
  // A name offered twice is named once; a nearer one found late wins.
  EXPECT_EQ(Nearest("M-5", {"M-15", "M-05", "M-05", "m-5"}), (Names{"m-5"}));
}

// The search gives a distance up once it cannot come within the nearest
// found so far: it must name exactly what comparing every name whole names.
TEST(NearestNames, NameWhatTheWholeDistanceOfEveryNameNames) {
  std::mt19937 draw(7);
  const auto word = [&draw] {
    std::string text(draw() % 9, ' ');
    for (char& c : text) c = "abAB-"[draw() % 5];
    return text;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const std::string typed = word();
    Names known(draw() % 30);
    for (std::string& name : known) name = word();
    std::size_t least = SIZE_MAX;
    for (const std::string& name : known)
      if (NearEnough(typed, NameDistance(typed, name))) least = std::min(least, NameDistance(typed, name));
    std::set<std::string> expected;
    for (const std::string& name : known)
      if (NameDistance(typed, name) == least) expected.insert(name);
    Names first(expected.begin(), expected.end());
    first.resize(std::min<std::size_t>(first.size(), 3));
    EXPECT_EQ(Nearest(typed, known), first) << typed << " among " << ::testing::PrintToString(known);
  }
}

TEST(NearestNames, CountsEditsAsTheOptimalStringAlignmentDoes) {
  EXPECT_EQ(NameDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(NameDistance("M-50", "M-05"), 1u);  // two characters swapped
  EXPECT_EQ(NameDistance("Q-01", "q-01"), 0u);
  EXPECT_TRUE(NearEnough("2026-01-m", 2));
  EXPECT_FALSE(NearEnough("M-99", 2));  // four characters allow one edit
}

}  // namespace
}  // namespace duxam::batch
