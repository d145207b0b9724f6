#include "host/rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duxam::host {
namespace {

struct Case {
  double value;
  double rounded;
};

TEST(RoundToUnit, HalfAwayFromZeroOnTheFifteenDigitDecimal) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0.0},
      {0.4, 0.0},
      {0.5, 1.0},
      {2.5, 3.0},
      {-2.5, -3.0},
      {-0.4, 0.0},
      {9.4, 9.0},
      {9.554, 10.0},
      {940.45, 940.0},
      {10'001.0 * 0.01, 100.0},
      {10'250.60 - 250, 10'001.0},
      // Read as 0.500000000000000 and 100.500000000000: they round up.
      {0.49999999999999994, 1.0},
      {100.49999999999997, 101.0},
      // Fifteen digits reach the units: the decimal is whole already.
      {123'456'789'012'344.7, 123'456'789'012'345.0},
      {1'234'567'890'123'456.0, 1'234'567'890'123'460.0},
      {99'999'999'999'999.4, 99'999'999'999'999.0},
      {1e20, 1e20},
      {0.05, 0.0},
      {1e-300, 0.0},
      {std::numeric_limits<double>::denorm_min(), 0.0},
      {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToUnit(c.value), c.rounded) << c.value;
}

TEST(RoundToUnit, NaNStaysNaN) {
  EXPECT_TRUE(std::isnan(RoundToUnit(std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundToUnit, ZeroResultIsPositiveZero) {
  EXPECT_FALSE(std::signbit(RoundToUnit(-0.3)));
  EXPECT_FALSE(std::signbit(RoundToUnit(-0.0)));
}

}  // namespace
}  // namespace duxam::host
