#include "batch/nearest_name.hpp"

#include <algorithm>

namespace duxam::batch {
namespace {

constexpr std::size_t kMostEdits = 2;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The most edits a name of this length may be from the one meant.
std::size_t Allowed(std::string_view typed) { return std::min(kMostEdits, typed.size() / 3); }

// Optimal string alignment over the table of prefixes, held in `d`; past
// `limit` the exact distance does not matter: once two rows running hold
// no cell within it, no later cell can come back (each takes its value
// from the row before or the one before that, plus an edit or none), and
// limit + 1 is given.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t limit, std::vector<std::size_t>& d) {
  const std::size_t columns = b.size() + 1;
  d.resize((a.size() + 1) * columns);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
  const auto same = [](char x, char y) { return Folded(x) == Folded(y); };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  bool row_before_past = false;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t least = at(i, 0);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = same(a[i - 1], b[j - 1]) ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      least = std::min(least, at(i, j));
    }
    const bool past = least > limit;
    if (past && row_before_past) return limit + 1;
    row_before_past = past;
  }
  return std::min(at(a.size(), b.size()), limit + 1);
}

}  // namespace

std::size_t NameDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> table;
  return Distance(a, b, std::max(a.size(), b.size()), table);
}

bool NearEnough(std::string_view typed, std::size_t distance) { return distance <= Allowed(typed); }

NearestNames::NearestNames(std::string_view typed, std::size_t most)
    : typed_(typed), most_(most), best_(Allowed(typed)) {}

void NearestNames::Offer(std::string_view known) {
  // The distance is at least the difference of the lengths: most names are
  // passed over without the table.
  const std::size_t longer = std::max(known.size(), typed_.size());
  const std::size_t shorter = std::min(known.size(), typed_.size());
  if (longer - shorter > best_ || most_ == 0) return;
  const std::size_t distance = Distance(typed_, known, best_, table_);
  if (distance > best_) return;
  if (distance < best_) {
    best_ = distance;
    names_.clear();
  }
  const auto place = std::lower_bound(names_.begin(), names_.end(), known);
  if (place != names_.end() && *place == known) return;
  if (names_.size() == most_ && place == names_.end()) return;
  names_.insert(place, std::string(known));
  if (names_.size() > most_) names_.pop_back();
}

}  // namespace duxam::batch
