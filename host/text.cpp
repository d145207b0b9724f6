/*
 * Ordering and the switch test share one blank-padded loop and differ in the character mapping
 * they hand it for the first text.
 */
#include "host/text.hpp"

namespace duxam::host {
namespace {

// The blank-padded comparison, with each character of a passed through
// map_a first.
template <typename Map>
int ComparePadded(std::string_view a, std::string_view b, Map map_a) {
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    // Past its end a text yields blanks, so "A\t" against "A" compares 9 with 32 and gives -1.
    const auto ca = static_cast<unsigned char>(i < a.size() ? map_a(a[i]) : kBlank);
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : kBlank);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  return ComparePadded(a, b, [](char c) { return c; });
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(kBlank);
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

bool MatchesSwitch(std::string_view text, std::string_view code) {
  // Only text is upper-cased, so a code holding a lower-case letter can never match.
  return ComparePadded(TrimTrailingBlanks(text), code, UpperAscii) == 0;
}

}  // namespace duxam::host
