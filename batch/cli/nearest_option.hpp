// The known option an unknown one was most likely meant to be, for the
// message "unknown option --dryrun; did you mean --dry-run?".
//
// Options are compared by the nearest-name rule (batch/nearest_name.hpp)
// without their leading dashes and without what follows an '='
// ("--fromat=csv" is "fromat"); of options equally near, the first given
// wins.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace duxam::batch {

// The edit distance between two option names, as compared above.
std::size_t OptionDistance(std::string_view a, std::string_view b);

// The name of `known` nearest to `unknown`, as given (with its dashes), or
// nothing when none is near enough.
std::optional<std::string_view> NearestOption(std::string_view unknown, std::span<const std::string_view> known);

}  // namespace duxam::batch
