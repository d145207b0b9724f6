// A text built piece by piece in a fixed buffer, for the module's one
// message: no allocation, and a piece that would not fit is cut rather than
// written past the end.
//
// Dates follow the picture "d6.": two-digit day and month and four-digit
// year with full stops between ("05.03.2026"); day 0 (no date) is the empty
// text. Whole numbers are plain decimal, a minus sign when negative, no
// leading zeros, blanks or group separators.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/day_number.hpp"

namespace duxam::host {

template <std::size_t Capacity>
class MessageText {
 public:
  MessageText& Append(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), Capacity - size_);
    std::copy_n(piece.data(), n, bytes_.data() + size_);
    size_ += n;
    bytes_[size_] = '\0';
    return *this;
  }

  MessageText& AppendNumber(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    return Append({digits, static_cast<std::size_t>(result.ptr - digits)});
  }

  MessageText& AppendDate(DayNumber day) {
    if (day == kNoDate) return *this;
    char text[] = "dd.mm.yyyy";
    PutDigits(text, 2, static_cast<unsigned>(DAY(day)));
    PutDigits(text + 3, 2, static_cast<unsigned>(MONTH(day)));
    // A day number that comes from a field lies in years 1..9999.
    PutDigits(text + 6, 4, static_cast<unsigned>(YEAR(day) % 10'000));
    return Append({text, sizeof text - 1});
  }

  std::string_view View() const { return {bytes_.data(), size_}; }
  const char* CStr() const { return bytes_.data(); }

 private:
  static void PutDigits(char* out, int width, unsigned value) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  }

  std::array<char, Capacity + 1> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace duxam::host
