// The known option an unknown one was most likely meant to be, for the
// message "unknown option --dryrun; did you mean --dry-run?".
//
// Names are compared without their leading dashes, without what follows an
// '=' ("--fromat=csv" is "fromat"), and without regard to case, by the
// optimal string alignment distance: the edits are inserting, deleting or
// changing a character, or swapping two adjacent ones, each counting 1. A
// name is suggested when its distance is at most a third of the unknown
// name's length and at most 2, so that a typo finds its option and nonsense
// finds none; of names equally near, the first given wins.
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
