/* The record helpers of zd90_fields.h against the field layouts worked out
 * by hand from zd90.h: each value's bytes at the field's offset, the bytes
 * around the field untouched, and the value read back. Built as C89 and as
 * C99. Exit status 0 when every case holds. */
#include <stdio.h>
#include <string.h>

#include "zd90.h"
#include "zd90_fields.h"

/* What the record held before the write: a write must change only its field. */
#define FILL 0xAA

static int failures = 0;

static void fail(const char* what) {
  fprintf(stderr, "fields_test: %s\n", what);
  ++failures;
}

static void fill(unsigned char* record, size_t size) { memset(record, FILL, size); }

/* The field's bytes are expected, and the byte before and after it is FILL. */
static void expect_bytes(const char* what, const unsigned char* record, size_t offset,
                         const unsigned char* expected, size_t size) {
  if (memcmp(record + offset, expected, size) != 0) fail(what);
  if (record[offset - 1] != FILL || record[offset + size] != FILL) fail(what);
}

struct long_case {
  long value;
  unsigned char bytes[4];
};
static const struct long_case long_cases[] = {
    {0L, {0x00, 0x00, 0x00, 0x00}},
    {1L, {0x01, 0x00, 0x00, 0x00}},
    {365L, {0x6D, 0x01, 0x00, 0x00}},
    {-1L, {0xFF, 0xFF, 0xFF, 0xFF}},
    {-2L, {0xFE, 0xFF, 0xFF, 0xFF}},
    {2147483647L, {0xFF, 0xFF, 0xFF, 0x7F}},
    {-2147483647L - 1L, {0x00, 0x00, 0x00, 0x80}},
};

struct date_case {
  int year, month, day;
  unsigned char bytes[4];
  int is_date;
};
static const struct date_case date_cases[] = {
    {2026, 1, 31, {31, 1, 0xEA, 0x07}, 1}, /* 2026 = 0x07EA */
    {1900, 2, 28, {28, 2, 0x6C, 0x07}, 1}, /* 1900 = 0x076C */
    {65535, 12, 31, {31, 12, 0xFF, 0xFF}, 1},
    {0, 0, 0, {0, 0, 0, 0}, 0}, /* no date */
};

struct real_case {
  double value;
  unsigned char bytes[8];
};
static const struct real_case real_cases[] = {
    {12.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x40}},  /* 0x4028000000000000 */
    {0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},   /* 0x3FB999999999999A */
    {-2.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},  /* 0xC004000000000000 */
};

static void check_longs(void) {
  unsigned char msp[MSP_RECORD_SIZE];
  size_t i;
  for (i = 0; i < sizeof long_cases / sizeof long_cases[0]; ++i) {
    fill(msp, sizeof msp);
    zd90_put_long(msp, MSP_PER_I_OFFSET, long_cases[i].value);
    expect_bytes("LONG: the bytes written", msp, MSP_PER_I_OFFSET, long_cases[i].bytes, 4);
    if (zd90_get_long(msp, MSP_PER_I_OFFSET) != long_cases[i].value) fail("LONG: the value read back");
  }
}

static void check_dates(void) {
  unsigned char cpr[CPR_RECORD_SIZE];
  int year, month, day;
  size_t i;
  for (i = 0; i < sizeof date_cases / sizeof date_cases[0]; ++i) {
    const struct date_case* c = &date_cases[i];
    fill(cpr, sizeof cpr);
    zd90_put_date(cpr, CPR_F_FIN_OFFSET, c->year, c->month, c->day);
    expect_bytes("DATE: the bytes written", cpr, CPR_F_FIN_OFFSET, c->bytes, 4);
    if (zd90_get_date(cpr, CPR_F_FIN_OFFSET, &year, &month, &day) != c->is_date) fail("DATE: date or none");
    if (year != c->year || month != c->month || day != c->day) fail("DATE: the values read back");
  }
}

static void check_reals(void) {
  /* MSP:Tasa_I starts at an odd offset: no aligned access may be assumed. */
  unsigned char msp[MSP_RECORD_SIZE];
  size_t i;
  for (i = 0; i < sizeof real_cases / sizeof real_cases[0]; ++i) {
    fill(msp, sizeof msp);
    zd90_put_real(msp, MSP_TASA_I_OFFSET, real_cases[i].value);
    expect_bytes("REAL: the bytes written", msp, MSP_TASA_I_OFFSET, real_cases[i].bytes, 8);
    if (zd90_get_real(msp, MSP_TASA_I_OFFSET) != real_cases[i].value) fail("REAL: the value read back");
  }
}

static void check_texts(void) {
  /* CMP:Cpt_Int, room 5: at most 4 characters and the zero byte. */
  static const unsigned char fits[5] = {'I', '0', '1', 0, 0};
  static const unsigned char full[5] = {'I', 'N', 'T', '1', 0};
  unsigned char cmp[CMP_RECORD_SIZE];
  char text[CMP_CPT_INT_ROOM + 1];

  fill(cmp, sizeof cmp);
  if (zd90_put_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "I01") != 1) fail("CSTRING: a short text fits");
  expect_bytes("CSTRING: a short text, zeros to the field's end", cmp, CMP_CPT_INT_OFFSET, fits, 5);
  if (zd90_put_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INT1") != 1) fail("CSTRING: room - 1 fits");
  expect_bytes("CSTRING: room - 1 characters", cmp, CMP_CPT_INT_OFFSET, full, 5);
  if (zd90_put_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INT12") != 0) fail("CSTRING: a long text is cut");
  expect_bytes("CSTRING: a long text cut to room - 1", cmp, CMP_CPT_INT_OFFSET, full, 5);
  if (zd90_get_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, text) != 4 || strcmp(text, "INT1") != 0)
    fail("CSTRING: the text read back");

  /* A field with no zero byte gives its whole room, and no byte past it. */
  memcpy(cmp + CMP_CPT_INT_OFFSET, "ABCDE", 5);
  if (zd90_get_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, text) != 5 || strcmp(text, "ABCDE") != 0)
    fail("CSTRING: a field without a zero byte");
}

static void check_row(void) {
  /* Concept "ADC" at 0, amount 9.6 (0x4023333333333333) at 13. */
  unsigned char row[TAB_N_ROW_SIZE];
  static const unsigned char amount[8] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x23, 0x40};
  char concept[TAB_N_CONCEPTO_ROOM + 1];
  fill(row, sizeof row);
  memcpy(row, "ADC", 4);
  memcpy(row + 13, amount, 8);
  if (zd90_row_concept(row, concept) != 3 || strcmp(concept, "ADC") != 0) fail("row: the concept");
  if (zd90_row_amount(row) != 9.6) fail("row: the amount");
}

int main(void) {
  check_longs();
  check_dates();
  check_reals();
  check_texts();
  check_row();
  return failures == 0 ? 0 : 1;
}
