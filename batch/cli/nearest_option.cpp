/*
 * Strips each option to its bare name, scores it with NameDistance and keeps the closest one that
 * NearEnough accepts.
 */
#include "batch/cli/nearest_option.hpp"

#include <algorithm>
#include <string>

#include "batch/nearest_name.hpp"

namespace duxam::batch {
namespace {

// The part of an option that names it: no leading dashes, no "=value".
std::string_view NameOf(std::string_view option) {
  // An option of dashes only gives npos, which min turns into the full size, leaving an empty
  // name.
  option.remove_prefix(std::min(option.find_first_not_of('-'), option.size()));
  return option.substr(0, option.find('='));
}

}  // namespace

std::size_t OptionDistance(std::string_view a, std::string_view b) { return NameDistance(NameOf(a), NameOf(b)); }

std::optional<std::string_view> NearestOption(std::string_view unknown, std::span<const std::string_view> known) {
  const std::string_view name = NameOf(unknown);
  std::optional<std::string_view> nearest;
  std::size_t best = 0;
  for (const std::string_view option : known) {
    const std::size_t distance = NameDistance(name, NameOf(option));
    // The strict < keeps the earlier option on a tie; best means nothing until nearest is set.
    if (NearEnough(name, distance) && (!nearest || distance < best)) {
      best = distance;
      nearest = option;
    }
  }
  return nearest;
}

}  // namespace duxam::batch
