// Reading and writing the fields of a record buffer at their byte offsets.
//
// Fields are packed with no alignment and little-endian, so every access goes
// through memcpy at the field's offset. A CSTRING is read up to its zero byte
// but never past its room: a field without a zero byte gives its whole room.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "host/day_number.hpp"
#include "host/types.hpp"

namespace duxam::host {

static_assert(std::endian::native == std::endian::little,
              "record fields are little-endian and are copied as they are");

// A scalar field (REAL or LONG) copied byte for byte from or to its offset.
template <typename Scalar>
inline Scalar ReadScalar(const unsigned char* record, std::size_t offset) {
  Scalar value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

template <typename Scalar>
inline void WriteScalar(unsigned char* record, std::size_t offset, Scalar value) {
  std::memcpy(record + offset, &value, sizeof value);
}

inline REAL ReadReal(const unsigned char* record, std::size_t offset) {
  return ReadScalar<REAL>(record, offset);
}
inline void WriteReal(unsigned char* record, std::size_t offset, REAL value) {
  WriteScalar(record, offset, value);
}
inline LONG ReadLong(const unsigned char* record, std::size_t offset) {
  return ReadScalar<LONG>(record, offset);
}
inline void WriteLong(unsigned char* record, std::size_t offset, LONG value) {
  WriteScalar(record, offset, value);
}

inline DayNumber ReadDate(const unsigned char* record, std::size_t offset) {
  DateField field;
  std::memcpy(field.data(), record + offset, field.size());
  return DayNumberOf(field);
}

inline void WriteDate(unsigned char* record, std::size_t offset, DayNumber day) {
  const DateField field = DateFieldOf(day);
  std::memcpy(record + offset, field.data(), field.size());
}

inline std::string_view ReadCString(const unsigned char* record, std::size_t offset,
                                    std::size_t room) {
  const auto* begin = reinterpret_cast<const char*>(record + offset);
  const void* zero = std::memchr(begin, '\0', room);
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : room;
  return {begin, length};
}

// Stores text as a CSTRING in a field of `room` bytes: at most room-1
// characters, the zero byte, and zeros to the end of the field.
inline void WriteCString(unsigned char* record, std::size_t offset, std::size_t room,
                         std::string_view text) {
  const std::size_t length = text.size() < room ? text.size() : room - 1;
  std::memset(record + offset, 0, room);
  std::memcpy(record + offset, text.data(), length);
}

}  // namespace duxam::host
