// Faults the fuzz targets found, each kept as a named test of the rule it
// broke; the input that found it stays in the target's corpus as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "batch/store/loader.hpp"

namespace duxam::batch {
namespace {

// fuzz_loader, fuzz/corpus/loader/regression-inexact-whole-number: an
// INTEGER in a REAL field was rounded to the nearest REAL, so the record
// held a neighbour of the row's value. Such a number is now refused.
TEST(LoaderRegression, WholeNumberARealCannotHoldExactlyIsRefused) {
  constexpr std::int64_t kTwoTo53 = std::int64_t{1} << 53;
  const struct {
    std::int64_t value;
    bool exact;
  } cases[] = {
      {-5, true},
      {kTwoTo53, true},          // 9,007,199,254,740,992: every smaller number is exact too
      {kTwoTo53 + 1, false},     // halfway between two REALs
      {-kTwoTo53 - 1, false},
      {kTwoTo53 + 2, true},      // even: a REAL again
      {std::numeric_limits<std::int64_t>::max(), false},  // would round up to 2^63
      {std::numeric_limits<std::int64_t>::min(), true},   // -2^63 itself
  };
  for (const auto& c : cases) {
    const FieldValue row[] = {FieldValue::Text("Q"), FieldValue::Integer(c.value), FieldValue::Real(1),
                              FieldValue::Real(30)};
    if (c.exact) {
      EXPECT_EQ(ParsePayrollType(row).divisor, static_cast<double>(c.value)) << c.value;
    } else {
      try {
        ParsePayrollType(row);
        ADD_FAILURE() << c.value << " was accepted";
      } catch (const InputError& error) {
        EXPECT_EQ(error.Field(), "Divisor") << c.value;
      }
    }
  }
}

}  // namespace
}  // namespace duxam::batch
