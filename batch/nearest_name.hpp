// The name a mistyped one was most likely meant to be: the one rule behind
// "unknown option --dryrun; did you mean --dry-run?" and behind the period
// or loan a refusal names ("did you mean '2026-01-M'?").
//
// Names are compared without regard to case (ASCII) by the optimal string
// alignment distance: the edits are inserting, deleting or changing a
// character, or swapping two adjacent ones, each counting 1. A name is near
// when its distance is at most a third of the mistyped name's length and at
// most 2, so that a typo finds its name and nonsense finds none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duxam::batch {

// The edit distance between two names, as compared above.
std::size_t NameDistance(std::string_view a, std::string_view b);

// Whether a name `distance` edits from `typed` is near enough to suggest.
bool NearEnough(std::string_view typed, std::size_t distance);

// The known names nearest to a mistyped one, offered one at a time (a
// database's million loan numbers are never held together): those at the
// least distance that is near enough, the `most` first in byte order, so
// that the suggestion does not hang on the order they were offered in.
class NearestNames {
 public:
  NearestNames(std::string_view typed, std::size_t most);
  void Offer(std::string_view known);
  // In byte order; empty when none is near.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string typed_;
  std::size_t most_;
  std::size_t best_;  // the least distance met so far, or the most allowed
  std::vector<std::string> names_;
  std::vector<std::size_t> table_;  // the distance's, its room kept from name to name
};

}  // namespace duxam::batch
