#include "host/rounding.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace duxam::host {
namespace {

constexpr int kSignificantDigits = 15;

// From here up the 15-digit decimal is a whole number already, which can
// differ from rounding the REAL (1e14 + 0.5 reads as 1e14); the decimal path
// takes all of these.
constexpr REAL kWholeDecimals = 99'999'999'999'999.5;

// Decades 10^0 .. 10^14: the halves that can be near a value of the fast
// path lie in decades 0 to 13.
constexpr int kDecades = 14;

constexpr std::array<REAL, kDecades + 1> PowersOfTen() {
  std::array<REAL, kDecades + 1> powers{};
  REAL power = 1;
  for (REAL& p : powers) {
    p = power;
    power *= 10;  // exact up to 10^22
  }
  return powers;
}
constexpr std::array<REAL, kDecades + 1> kPowerOfTen = PowersOfTen();

constexpr std::array<std::uint64_t, 16> TensToThe() {
  std::array<std::uint64_t, 16> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}
constexpr std::array<std::uint64_t, 16> kTenToThe = TensToThe();

// Half the unit of the 15th significant digit in decade e, 5 * 10^(e-15), is
// not a REAL: each bound is the quotient a little enlarged, so that it lies
// above the true half unit and the band errs towards the decimal. Beyond the
// bound a value is surely outside the band; within it the decimal decides.
constexpr std::array<REAL, kDecades> HalfUnitBounds() {
  std::array<REAL, kDecades> bounds{};
  for (int e = 0; e < kDecades; ++e)
    bounds[e] = 5 / (kPowerOfTen[kDecades] * 10 / kPowerOfTen[e]) * (1 + 0x1p-50);
  return bounds;
}
constexpr std::array<REAL, kDecades> kHalfUnitBound = HalfUnitBounds();

// The decade of each binary exponent's first value: a binade spans a factor
// of 2, so it holds at most one power of ten, and one comparison settles the
// decade of any value in it.
constexpr int kBinades = 47;  // 2^47 > 10^14
constexpr std::array<int, kBinades> DecadesAtBinades() {
  std::array<int, kBinades> decades{};
  for (int b = 0; b < kBinades; ++b) {
    const REAL first = static_cast<REAL>(std::uint64_t{1} << b);
    int e = 0;
    while (e < kDecades && kPowerOfTen[e + 1] <= first) ++e;
    decades[b] = e;
  }
  return decades;
}
constexpr std::array<int, kBinades> kDecadeAtBinade = DecadesAtBinades();

constexpr std::uint64_t kExponentBits = 0x7FF0'0000'0000'0000;

int BinaryExponentOf(REAL value) {
  return static_cast<int>((std::bit_cast<std::uint64_t>(value) & kExponentBits) >> 52) - 1023;
}

// 10^e <= value < 10^(e+1), for 1 <= value < 10^14.
int DecadeOf(REAL value) {
  const int e = kDecadeAtBinade[static_cast<std::size_t>(BinaryExponentOf(value))];
  return value >= kPowerOfTen[static_cast<std::size_t>(e) + 1] ? e + 1 : e;
}

// In the band the decimal of |x| is h or the 15-digit decimal below it,
// h - u: it is h when the gap h - |x| is at most u/2 = 5 * 10^(e-15).
// Decided exactly, in whole numbers: the gap is G units of |x|'s last bit
// 2^q, and G * 2^q <= 5 * 10^(e-15) is G * 10^(15-e) <= 5 * 2^-q (below
// 2^56 on both sides: G is some tens at most, 10^(15-e) <= 10^15, -q <= 52).
// The two sides are never equal, since h - u/2 is no REAL: no decimal tie.
bool DecimalReachesHalf(REAL magnitude, REAL gap, int decade) {
  const int last_bit = BinaryExponentOf(magnitude) - 52;  // [-52, -6]: 1 <= |x| < 2^47
  const auto units = static_cast<std::uint64_t>(std::ldexp(gap, -last_bit));  // exact
  const std::uint64_t scale = kTenToThe[static_cast<std::size_t>(15 - decade)];
  return units * scale <= std::uint64_t{5} << -last_bit;
}

}  // namespace

// Let h = k + 0.5 be the nearest half at or above |value| and u the unit of
// the 15th significant digit in h's decade. Halves below 10^14 are 15-digit
// decimals themselves, so the decimal never passes one; it lands on h, and
// rounds up where the REAL rounds down, exactly when 0 < h - |value| <= u/2.
REAL RoundToUnit(REAL value) {
  const REAL magnitude = std::fabs(value);
  // NaN fails the first test; below 0.5 the result is 0 or, for the REAL
  // just below 0.5, 1: the decimal settles both and gives +0, not -0.
  if (!(magnitude >= 0.5) || magnitude >= kWholeDecimals) return RoundToUnitByDecimal(value);
  const REAL whole = static_cast<REAL>(static_cast<std::int64_t>(magnitude));  // exact: < 2^47
  const REAL half = whole + 0.5;
  const REAL gap = half - magnitude;  // exact: the two lie within a factor of 2
  REAL rounded = gap > 0 ? whole : whole + 1;  // half away from zero, as std::round
  if (gap > 0) {
    const int decade = DecadeOf(half);
    if (gap <= kHalfUnitBound[static_cast<std::size_t>(decade)] &&
        DecimalReachesHalf(magnitude, gap, decade))
      rounded = whole + 1;
  }
  return std::signbit(value) ? -rounded : rounded;
}

REAL RoundToUnitByDecimal(REAL value) {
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
