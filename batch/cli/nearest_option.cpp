#include "batch/cli/nearest_option.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace duxam::batch {
namespace {

constexpr std::size_t kMostEdits = 2;

// The part of an option that names it: no leading dashes, no "=value", in
// lower case (ASCII: option names are).
std::string NameOf(std::string_view option) {
  option.remove_prefix(std::min(option.find_first_not_of('-'), option.size()));
  option = option.substr(0, option.find('='));
  std::string name(option);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return name;
}

// Optimal string alignment: Levenshtein's three edits plus the swap of two
// adjacent characters, over the full table of prefixes (names are short).
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::size_t columns = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * columns);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::size_t OptionDistance(std::string_view a, std::string_view b) { return Distance(NameOf(a), NameOf(b)); }

std::optional<std::string_view> NearestOption(std::string_view unknown, std::span<const std::string_view> known) {
  const std::string name = NameOf(unknown);
  const std::size_t allowed = std::min(kMostEdits, name.size() / 3);
  std::optional<std::string_view> nearest;
  std::size_t best = allowed + 1;
  for (const std::string_view option : known) {
    const std::size_t distance = Distance(name, NameOf(option));
    if (distance < best) {
      best = distance;
      nearest = option;
    }
  }
  return nearest;
}

}  // namespace duxam::batch
