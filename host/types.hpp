// The host's scalar types and the whole-number arithmetic on them.
//
// LONG arithmetic wraps as 32-bit two's complement does on the host: record
// contents can be anything, so a sum of day numbers and day counts must never
// be undefined behaviour. A REAL turned into a LONG drops its fraction and
// saturates at the LONG range; NaN gives 0.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace duxam::host {

using LONG = std::int32_t;
using REAL = double;

static_assert(sizeof(REAL) == 8 && std::numeric_limits<REAL>::is_iec559);
// REAL results must be the same on every target, bit for bit: each operation
// rounded to double, none kept wider. A 32-bit x86 build that computes in x87
// registers (80-bit intermediates) fails here; it needs -msse2 -mfpmath=sse.
static_assert(FLT_EVAL_METHOD == 0, "REAL arithmetic must be evaluated in double");

// Narrows a wide whole number to 32 bits, keeping the low 32 bits.
constexpr LONG WrapToLong(std::int64_t value) {
  return static_cast<LONG>(static_cast<std::uint32_t>(value));
}

constexpr LONG WrappingAdd(LONG a, LONG b) {
  return WrapToLong(std::int64_t{a} + std::int64_t{b});
}

constexpr LONG WrappingSub(LONG a, LONG b) {
  return WrapToLong(std::int64_t{a} - std::int64_t{b});
}

// Truncation toward zero, saturated: 30.9 gives 30, -1.5 gives -1.
inline LONG TruncateToLong(REAL value) {
  constexpr REAL kMin = std::numeric_limits<LONG>::min();
  constexpr REAL kMax = std::numeric_limits<LONG>::max();
  if (std::isnan(value)) return 0;
  if (value <= kMin) return std::numeric_limits<LONG>::min();
  if (value >= kMax) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

}  // namespace duxam::host
