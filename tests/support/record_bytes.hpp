// Record fields written and read at the offsets of the public headers,
// independently of the module's own code. No test framework: benchmarks use
// them too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace duxam::testing {

inline void PutReal(unsigned char* record, std::size_t offset, double value) {
  std::memcpy(record + offset, &value, sizeof value);
}
inline double GetReal(const unsigned char* record, std::size_t offset) {
  double value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
inline void PutLong(unsigned char* record, std::size_t offset, std::int32_t value) {
  std::memcpy(record + offset, &value, sizeof value);
}
inline std::int32_t GetLong(const unsigned char* record, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
// A CSTRING: the text, its zero byte, and zeros to the end of the room.
inline void PutText(unsigned char* record, std::size_t offset, std::size_t room,
                    std::string_view text) {
  std::memset(record + offset, 0, room);
  std::memcpy(record + offset, text.data(), text.size() < room ? text.size() : room);
}
inline void PutDate(unsigned char* record, std::size_t offset, int year, int month, int day) {
  const unsigned char field[4] = {static_cast<unsigned char>(day), static_cast<unsigned char>(month),
                                  static_cast<unsigned char>(year & 0xFF),
                                  static_cast<unsigned char>((year >> 8) & 0xFF)};
  std::memcpy(record + offset, field, sizeof field);
}
using DateBytes = std::array<unsigned char, 4>;
inline DateBytes GetDate(const unsigned char* record, std::size_t offset) {
  DateBytes field;
  std::memcpy(field.data(), record + offset, field.size());
  return field;
}
inline DateBytes Date(int year, int month, int day) {
  return {static_cast<unsigned char>(day), static_cast<unsigned char>(month),
          static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>((year >> 8) & 0xFF)};
}

}  // namespace duxam::testing
