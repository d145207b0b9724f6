#include "host/rounding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// Worked by hand from the 15-digit decimal, near a half of several decades:
// h - 4 units of the 16th digit reads as h and rounds up, h - 6 reads below
// it and rounds down.
TEST(RoundToUnit, NearAHalfTheSixteenthDigitDecides) {
  const Case cases[] = {
      {2.499999999999996, 3.0},   {2.499999999999994, 2.0},
      {-2.499999999999996, -3.0}, {-2.499999999999994, -2.0},
      {12.49999999999996, 13.0},  {12.49999999999994, 12.0},
      {1'234.499999999996, 1'235.0}, {1'234.499999999994, 1'234.0},
      {123'456.4999999996, 123'457.0}, {123'456.4999999994, 123'456.0},
      {12'345'678'901.49996, 12'345'678'902.0}, {12'345'678'901.49994, 12'345'678'901.0},
      // Fourteen whole digits leave one decimal: .46 reads as .5, .44 as .4.
      {12'345'678'901'234.46, 12'345'678'901'235.0}, {12'345'678'901'234.44, 12'345'678'901'234.0},
      // Exact halves, and whole numbers of 15 and 16 digits.
      {0.5, 1.0}, {1.5, 2.0}, {-1.5, -2.0}, {10'000'000'000'000.5, 10'000'000'000'001.0},
      {99'999'999'999'999.5, 100'000'000'000'000.0},
      // At and above 10^14 the decimal is whole and its half goes to even.
      {100'000'000'000'000.5, 100'000'000'000'000.0},
      {123'456'789'012'345.5, 123'456'789'012'346.0},
      {1e15 + 1, 1e15}, {9'007'199'254'740'992.0, 9'007'199'254'740'990.0},
      {9'007'199'254'740'991.0, 9'007'199'254'740'990.0},
      {9'007'199'254'740'994.0, 9'007'199'254'740'990.0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToUnit(c.value), c.rounded) << c.value;
}

// The fast way against the decimal, bit for bit, where they can part: the
// neighbours of k + 0.5 and of the band's lower edge, several steps each way,
// in every decade up to 10^15, both signs; and the ends of the REALs.
TEST(RoundToUnit, FastWayEqualsTheDecimalAtTheHardCases) {
  std::vector<double> values = {0.0, -0.0, -0.3, 0.3, 0.49999999999999994, -0.49999999999999994,
                                std::numeric_limits<double>::max(),
                                std::nextafter(std::numeric_limits<double>::max(), 0.0),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), 0x1p53 - 1, 0x1p53,
                                0x1p53 + 2, 1e15, 1e16, 1e22};
  double power = 1;
  for (int e = 0; e <= 15; ++e, power *= 10) {
    const double half_unit = 5 * power / 1e15;  // of the 15th digit in this decade
    for (const double k : {power, power * 3 + 7, power * 10 - 1}) {
      const double half = (e == 0 ? k - 1 : k) + 0.5;
      for (const double centre : {half, half - half_unit, half + 1}) {
        double below = centre, above = centre;
        for (int step = 0; step <= 40; ++step) {
          values.push_back(below);
          values.push_back(above);
          below = std::nextafter(below, 0.0);
          above = std::nextafter(above, HUGE_VAL);
        }
      }
    }
  }
  for (const double v : values) {
    for (const double value : {v, -v}) {
      const double fast = RoundToUnit(value);
      const double decimal = RoundToUnitByDecimal(value);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(decimal))
          << std::hexfloat << value << ": " << fast << " against " << decimal;
    }
  }
}

TEST(RoundToUnit, NaNStaysNaN) {
  EXPECT_TRUE(std::isnan(RoundToUnit(std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundToUnit, ZeroResultIsPositiveZero) {
  EXPECT_FALSE(std::signbit(RoundToUnit(-0.3)));
  EXPECT_FALSE(std::signbit(RoundToUnit(-0.0)));
  EXPECT_FALSE(std::signbit(RoundToUnit(-0.49)));
}

}  // namespace
}  // namespace duxam::host
