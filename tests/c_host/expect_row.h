/* What the tests' C hosts share: checking the one row a call posts, read
 * with the public header's helpers. */
#ifndef DUXAM_TESTS_EXPECT_ROW_H
#define DUXAM_TESTS_EXPECT_ROW_H

#include <stdio.h>
#include <string.h>

#include "zd90.h"
#include "zd90_fields.h"

/* 0 when GLO:TAB_N holds exactly one row, of the concept and the amount
 * given; else 1, with a message. The table is emptied. */
static inline int expect_one_row(const char* concept_code, double amount) {
  char concept[TAB_N_CONCEPTO_ROOM + 1];
  double posted;
  int status = 0;
  if (TAB_N_COUNT() != 1) {
    fprintf(stderr, "expected one row, found %lu\n", (unsigned long)TAB_N_COUNT());
    status = 1;
  } else {
    zd90_row_concept(TAB_N_ROW(0), concept);
    posted = zd90_row_amount(TAB_N_ROW(0));
    if (strcmp(concept, concept_code) != 0 || posted != amount) {
      fprintf(stderr, "unexpected row %s %.17g\n", concept, posted);
      status = 1;
    }
  }
  TAB_N_FREE();
  return status;
}

#endif
