// The DATE field of a record: 4 bytes, the day of the month, the month, and
// the year as 16 bits little-endian. Four zero bytes hold no date.
//
// This is the layout alone, packed and unpacked as the bytes stand; what
// date a field holds, if any, is the calendar's (host/day_number.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace duxam::host {

class DateField {
 public:
  static constexpr std::size_t kSize = 4;

  // Four zero bytes: no date.
  constexpr DateField() = default;

  // The field of a year, month and day, unchecked; the year keeps its low
  // 16 bits.
  constexpr DateField(int year, int month, int day)
      : bytes_{static_cast<unsigned char>(day), static_cast<unsigned char>(month),
               static_cast<unsigned char>(static_cast<unsigned>(year) & 0xFFu),
               static_cast<unsigned char>((static_cast<unsigned>(year) >> 8) & 0xFFu)} {}

  // The field at its offset in a record, and back.
  static DateField Read(const unsigned char* record, std::size_t offset) {
    DateField field;
    std::memcpy(field.bytes_.data(), record + offset, kSize);
    return field;
  }
  void Write(unsigned char* record, std::size_t offset) const {
    std::memcpy(record + offset, bytes_.data(), kSize);
  }

  constexpr int Day() const { return bytes_[0]; }
  constexpr int Month() const { return bytes_[1]; }
  constexpr int Year() const { return bytes_[2] | (bytes_[3] << 8); }  // [0, 65535]
  constexpr bool IsEmpty() const { return *this == DateField{}; }

  constexpr bool operator==(const DateField&) const = default;

 private:
  std::array<unsigned char, kSize> bytes_{};
};

}  // namespace duxam::host
