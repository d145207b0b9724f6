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
  return DayNumberOf(DateField::Read(record, offset));
}

inline void WriteDate(unsigned char* record, std::size_t offset, DayNumber day) {
  DateFieldOf(day).Write(record, offset);
}

inline std::string_view ReadCString(const unsigned char* record, std::size_t offset,
                                    std::size_t room) {
  // Record texts are short: a plain scan beats a call of memchr.
  const auto* begin = reinterpret_cast<const char*>(record + offset);
  std::size_t length = 0;
  while (length < room && begin[length] != '\0') ++length;
  return {begin, length};
}

// Stores text as a CSTRING in a field of `room` bytes: at most room-1
// characters, the zero byte, and zeros to the end of the field (a record a
// host fills afresh).
inline void WriteCString(unsigned char* record, std::size_t offset, std::size_t room,
                         std::string_view text) {
  const std::size_t length = text.size() < room ? text.size() : room - 1;
  std::memset(record + offset, 0, room);
  std::memcpy(record + offset, text.data(), length);
}

// Sets a CSTRING field to text: at most room-1 characters and the zero
// byte, and nothing more; the field's bytes after the zero byte keep what
// they held.
inline void SetCString(unsigned char* record, std::size_t offset, std::size_t room,
                       std::string_view text) {
  const std::size_t length = text.size() < room ? text.size() : room - 1;
  std::memcpy(record + offset, text.data(), length);
  record[offset + length] = '\0';
}

}  // namespace duxam::host
