#include "batch/output/amount_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace duxam::batch {
namespace {

// A finite value's shortest decimal text as its digits and the place of its
// decimal point: value = ±0.d1d2...dk × 10^point.
struct DecimalText {
  bool negative;
  std::string digits;  // no leading zero; empty for zero
  int point;           // digits before the decimal point, may be negative
};

DecimalText ShortestDecimal(double value) {
  // The shortest round-trip text in scientific notation: "d.ddde±XX".
  std::array<char, 32> room;
  const auto [end, error] =
      std::to_chars(room.data(), room.data() + room.size(), std::fabs(value), std::chars_format::scientific);
  if (error != std::errc()) throw std::logic_error("no room for the text of an amount");
  const std::string_view text(room.data(), static_cast<std::size_t>(end - room.data()));
  const std::size_t e = text.find('e');
  DecimalText decimal{std::signbit(value), {}, 0};
  for (const char c : text.substr(0, e))
    if (c != '.') decimal.digits += c;
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e + 1);
  const char* first = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
  std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
  decimal.point = exponent + 1;
  if (decimal.digits == "0") decimal.digits.clear();
  return decimal;
}

// Keeps the digits up to `decimals` places after the point, half away from
// zero. The text is taken as the exact amount, so the first digit dropped
// decides: from 5 up it is half a unit or more, whatever follows.
void RoundAt(DecimalText& decimal, int decimals) {
  const long kept = static_cast<long>(decimal.point) + decimals;  // digits that stay
  if (kept >= static_cast<long>(decimal.digits.size())) return;
  if (kept < 0) {
    decimal.digits.clear();
    return;
  }
  const bool up = decimal.digits[static_cast<std::size_t>(kept)] >= '5';
  decimal.digits.resize(static_cast<std::size_t>(kept));
  if (!up) return;
  // Carry: trailing nines become zeros, and 9.99 becomes 10.0.
  std::size_t i = decimal.digits.size();
  while (i > 0 && decimal.digits[i - 1] == '9') decimal.digits[--i] = '0';
  if (i > 0) {
    ++decimal.digits[i - 1];
  } else {
    decimal.digits.insert(decimal.digits.begin(), '1');
    ++decimal.point;
  }
}

// The digit at place `index` of the plain text, 0 the first before the point.
char DigitAt(const DecimalText& decimal, long index) {
  return index >= 0 && index < static_cast<long>(decimal.digits.size())
             ? decimal.digits[static_cast<std::size_t>(index)]
             : '0';
}

void AppendRounded(std::string& out, double value, int decimals) {
  DecimalText decimal = ShortestDecimal(value);
  RoundAt(decimal, decimals);
  if (decimal.negative && decimal.digits.find_first_not_of('0') != std::string::npos) out += '-';
  if (decimal.point <= 0) {
    out += '0';
  } else {
    for (long i = 0; i < decimal.point; ++i) out += DigitAt(decimal, i);
  }
  if (decimals == 0) return;
  out += '.';
  for (long i = 0; i < decimals; ++i) out += DigitAt(decimal, decimal.point + i);
}

}  // namespace

void AppendAmountText(std::string& out, double value, std::optional<int> decimals) {
  if (decimals && *decimals < 0) throw std::invalid_argument("the number of decimals cannot be negative");
  if (decimals && std::isfinite(value)) {
    AppendRounded(out, value, *decimals);
    return;
  }
  std::array<char, 32> room;
  const auto [end, error] = std::to_chars(room.data(), room.data() + room.size(), value);
  if (error != std::errc()) throw std::logic_error("no room for the text of an amount");
  out.append(room.data(), end);
}

std::string AmountText(double value, std::optional<int> decimals) {
  std::string text;
  AppendAmountText(text, value, decimals);
  return text;
}

}  // namespace duxam::batch
