#include "host/rounding.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace duxam::host {
namespace {

constexpr int kSignificantDigits = 15;

}  // namespace

REAL RoundToUnit(REAL value) {
  if (!std::isfinite(value)) return value;
  // "d.dddddddddddddde±XX": the correctly rounded 15-digit decimal.
  char text[32];
  const auto [end, ec] = std::to_chars(std::begin(text), std::end(text), std::fabs(value),
                                       std::chars_format::scientific, kSignificantDigits - 1);
  if (ec != std::errc{}) return value;  // cannot happen: the buffer fits any double

  const char* exponent_mark = text + 2 + (kSignificantDigits - 1);  // after "d." and the digits
  int exponent = 0;
  std::from_chars(exponent_mark + 1 + (exponent_mark[1] == '+' ? 1 : 0), end, exponent);

  REAL magnitude = 0;
  if (exponent >= kSignificantDigits - 1) {
    // The decimal is a whole number already: it is the result, unless it
    // lies past the largest REAL (the 15 digits of DBL_MAX round up).
    if (std::from_chars(text, end, magnitude).ec != std::errc{}) return value;
  } else if (exponent >= -1) {
    // Whole part: the first exponent+1 digits; the digit after them decides.
    std::int64_t whole = 0;                          // [0, 10^14)
    const int whole_digits = exponent + 1;           // [0, 14]
    const char* digit = text;
    for (int i = 0; i < whole_digits; ++i, ++digit) {
      if (*digit == '.') ++digit;
      whole = whole * 10 + (*digit - '0');
    }
    if (*digit == '.') ++digit;
    if (*digit >= '5') ++whole;
    magnitude = static_cast<REAL>(whole);  // exact: below 2^53
  }
  // Anything below 0.1 rounds to zero.
  if (magnitude == 0) return 0.0;
  return std::signbit(value) ? -magnitude : magnitude;
}

}  // namespace duxam::host
