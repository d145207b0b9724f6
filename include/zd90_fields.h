/* Reading and writing the fields of ZD90's record buffers and of a row of
 * GLO:TAB_N, for a host written in C or C++ (zd90.h gives each field's
 * offset and room).
 *
 * The fields are packed and unaligned, so every access copies bytes at the
 * field's offset (memcpy) and never reads through a cast pointer: a REAL may
 * start at an odd offset. A REAL is copied as the host's double is held, which
 * is IEEE 754 little-endian on every target of the platform (x86 and x86-64);
 * a LONG and a DATE are packed byte by byte, little-endian on any machine.
 *
 * The functions are static and inline, so including this header adds no
 * symbol to a program and needs no library; it is plain C89 and C99, and
 * C++. */
#ifndef ZD90_FIELDS_H
#define ZD90_FIELDS_H

#include <stddef.h>
#include <string.h>

#include "zd90.h"

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define ZD90_FIELDS_INLINE static inline
#elif defined(_MSC_VER)
#define ZD90_FIELDS_INLINE static __inline
#elif defined(__GNUC__)
#define ZD90_FIELDS_INLINE static __inline__
#else
#define ZD90_FIELDS_INLINE static
#endif

/* A REAL field is a double of 8 bytes: refuse to compile where it is not. */
typedef char zd90_fields_real_is_a_double[sizeof(double) == ZD90_REAL_SIZE ? 1 : -1];

/* REAL: the double at the offset. */
ZD90_FIELDS_INLINE double zd90_get_real(const unsigned char* record, size_t offset) {
  double value;
  memcpy(&value, record + offset, sizeof value);
  return value;
}
ZD90_FIELDS_INLINE void zd90_put_real(unsigned char* record, size_t offset, double value) {
  memcpy(record + offset, &value, sizeof value);
}

/* LONG: a 32-bit signed integer, two's complement, little-endian. The value
 * given must lie in -2147483648..2147483647. */
ZD90_FIELDS_INLINE long zd90_get_long(const unsigned char* record, size_t offset) {
  const unsigned char* p = record + offset;
  unsigned long bits = (unsigned long)p[0] | ((unsigned long)p[1] << 8) |
                       ((unsigned long)p[2] << 16) | ((unsigned long)p[3] << 24);
  /* Above 2^31 - 1 the bits are a negative number: -(2^32 - bits), worked
   * out without overflowing a long. */
  if (bits > 0x7FFFFFFFUL) return -(long)(0xFFFFFFFFUL - bits) - 1;
  return (long)bits;
}
ZD90_FIELDS_INLINE void zd90_put_long(unsigned char* record, size_t offset, long value) {
  /* Conversion to unsigned is modulo 2^n: the two's complement bits. */
  unsigned long bits = (unsigned long)value;
  unsigned char* p = record + offset;
  p[0] = (unsigned char)(bits & 0xFFUL);
  p[1] = (unsigned char)((bits >> 8) & 0xFFUL);
  p[2] = (unsigned char)((bits >> 16) & 0xFFUL);
  p[3] = (unsigned char)((bits >> 24) & 0xFFUL);
}

/* DATE: [0] the day, [1] the month, [2..3] the year, 16 bits little-endian;
 * four zero bytes hold no date. zd90_put_date stores the values as given
 * (day 1..31, month 1..12, year 0..65535; 0, 0, 0 for no date), unchecked.
 * zd90_get_date gives them back and returns 0 when the field holds no date,
 * else 1. */
ZD90_FIELDS_INLINE void zd90_put_date(unsigned char* record, size_t offset, int year, int month,
                                      int day) {
  unsigned char* p = record + offset;
  p[0] = (unsigned char)((unsigned)day & 0xFFu);
  p[1] = (unsigned char)((unsigned)month & 0xFFu);
  p[2] = (unsigned char)((unsigned)year & 0xFFu);
  p[3] = (unsigned char)(((unsigned)year >> 8) & 0xFFu);
}
ZD90_FIELDS_INLINE int zd90_get_date(const unsigned char* record, size_t offset, int* year,
                                     int* month, int* day) {
  const unsigned char* p = record + offset;
  *day = p[0];
  *month = p[1];
  *year = p[2] | (p[3] << 8);
  return (p[0] | p[1] | p[2] | p[3]) != 0;
}

/* CSTRING: text ended by a zero byte inside the field's room (zd90.h's
 * *_ROOM). zd90_put_text stores at most room - 1 bytes of text, the zero
 * byte, and zeros to the end of the field, as the module stores a text; it
 * returns 1 when the whole text fitted, 0 when it was cut. zd90_get_text
 * copies the field's text, up to its zero byte but never past its room (a
 * field without a zero byte gives its whole room), into text, which has room
 * for room + 1 bytes, ends it with a zero byte, and returns its length. */
ZD90_FIELDS_INLINE int zd90_put_text(unsigned char* record, size_t offset, size_t room,
                                     const char* text) {
  size_t length = 0;
  while (length + 1 < room && text[length] != '\0') ++length;
  memset(record + offset, 0, room);
  memcpy(record + offset, text, length);
  return text[length] == '\0';
}
ZD90_FIELDS_INLINE size_t zd90_get_text(const unsigned char* record, size_t offset, size_t room,
                                        char* text) {
  size_t length = 0;
  while (length < room && record[offset + length] != '\0') ++length;
  memcpy(text, record + offset, length);
  text[length] = '\0';
  return length;
}

/* A row of GLO:TAB_N (TAB_N_ROW): its concept code, into text of
 * TAB_N_CONCEPTO_ROOM + 1 bytes, and its amount. */
ZD90_FIELDS_INLINE size_t zd90_row_concept(const unsigned char* row, char* text) {
  return zd90_get_text(row, TAB_N_CONCEPTO_OFFSET, TAB_N_CONCEPTO_ROOM, text);
}
ZD90_FIELDS_INLINE double zd90_row_amount(const unsigned char* row) {
  return zd90_get_real(row, TAB_N_VALOR_OFFSET);
}

#endif
