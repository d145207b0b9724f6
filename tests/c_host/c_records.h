/* What the tests' C hosts share, through the public headers only: writing a
 * REAL or a DATE field of a record, and checking the one row a call posts. */
#ifndef DUXAM_TESTS_C_RECORDS_H
#define DUXAM_TESTS_C_RECORDS_H

#include <stdio.h>
#include <string.h>

#include "zd90.h"

static inline void put_real(unsigned char* record, size_t offset, double value) {
  memcpy(record + offset, &value, sizeof value);
}

static inline void put_date(unsigned char* record, size_t offset, int year, int month, int day) {
  record[offset] = (unsigned char)day;
  record[offset + 1] = (unsigned char)month;
  record[offset + 2] = (unsigned char)(year & 0xFF);
  record[offset + 3] = (unsigned char)(year >> 8);
}

/* 0 when GLO:TAB_N holds exactly one row, of the concept and the amount
 * given; else 1, with a message. The table is emptied. */
static inline int expect_one_row(const char* concept_code, double amount) {
  const unsigned char* row;
  double posted;
  int status = 0;
  if (TAB_N_COUNT() != 1) {
    fprintf(stderr, "expected one row, found %zu\n", (size_t)TAB_N_COUNT());
    status = 1;
  } else {
    row = TAB_N_ROW(0);
    memcpy(&posted, row + TAB_N_VALOR_OFFSET, sizeof posted);
    if (strcmp((const char*)row + TAB_N_CONCEPTO_OFFSET, concept_code) != 0 || posted != amount) {
      fprintf(stderr, "unexpected row %.4s %.17g\n", (const char*)row, posted);
      status = 1;
    }
  }
  TAB_N_FREE();
  return status;
}

#endif
