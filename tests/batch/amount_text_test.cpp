// Amounts for reading: the shortest text of the REAL rounded half away from
// zero on its decimal digits, and the exact shortest text without decimals.
#include "batch/output/amount_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace duxam::batch {
namespace {

TEST(AmountText, RoundsTheShortestTextHalfAwayFromZero) {
  const std::string e300 = "1" + std::string(300, '0');
  const std::string largest = "17976931348623157" + std::string(292, '0');
  struct Case {
    double value;
    int decimals;
    std::string text;
  };
  const Case cases[] = {
      {2.675, 2, "2.68"},  // stored just below 2.675: printf's %.2f gives 2.67
      {1.3867507360000002, 2, "1.39"},
      {4002421.0123018622, 2, "4002421.01"},
      {-0.005, 2, "-0.01"},
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},  // rounds to zero: no minus sign
      {-0.0, 2, "0.00"},
      {0.0, 0, "0"},
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},  // away from zero, not to even
      {-2.5, 0, "-3"},
      {123.456, 0, "123"},
      {9.995, 2, "10.00"},  // the carry runs through every digit
      {-999.9996, 3, "-1000.000"},
      {0.95, 1, "1.0"},
      {0.045, 1, "0.0"},
      {0.0095, 2, "0.01"},
      {0.1, 5, "0.10000"},
      {1.5e-5, 5, "0.00002"},
      {12345678.9, 2, "12345678.90"},
      {1e21, 1, "1000000000000000000000.0"},
      {1e300, 2, e300 + ".00"},
      {std::numeric_limits<double>::max(), 0, largest},
      {std::numeric_limits<double>::denorm_min(), 2, "0.00"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AmountText(c.value, c.decimals), c.text) << c.value << " at " << c.decimals << " decimals";
}

TEST(AmountText, WithoutDecimalsIsTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.3867507360000002, "1.3867507360000002"},
      {2.675, "2.675"},
      {0.1, "0.1"},
      {100.0, "100"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(AmountText(c.value, std::nullopt), c.text) << c.value;
}

// Every amount of whole thousandths from -100 to 100, at 2 and 3 decimals,
// against the same rounding done on integers.
TEST(AmountText, RoundsEveryThousandthAsIntegersDo) {
  for (long k = -100000; k <= 100000; ++k) {
    const double value = static_cast<double>(k) / 1000;
    const long cents = (std::labs(k) + 5) / 10;  // half away from zero
    char two[32], three[32];
    std::snprintf(two, sizeof two, "%s%ld.%02ld", k < 0 && cents != 0 ? "-" : "", cents / 100, cents % 100);
    std::snprintf(three, sizeof three, "%s%ld.%03ld", k < 0 ? "-" : "", std::labs(k) / 1000, std::labs(k) % 1000);
    ASSERT_EQ(AmountText(value, 2), two) << value;
    ASSERT_EQ(AmountText(value, 3), three) << value;
  }
}

TEST(AmountText, RefusesANegativeNumberOfDecimals) { EXPECT_THROW(AmountText(1.0, -1), std::invalid_argument); }

TEST(AmountText, AppendsToWhatIsThere) {
  std::string line = "charge ";
  AppendAmountText(line, 2.675, 2);
  EXPECT_EQ(line, "charge 2.68");
}

}  // namespace
}  // namespace duxam::batch
