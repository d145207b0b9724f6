/* A host written in C that knows only the public headers: it fills the
 * records, calls DUXAM and reads the concept table. Exit status 0 when the
 * row it expects is there. */
#include <stdio.h>
#include <string.h>

#include "expect_row.h"
#include "duxam.h"
#include "hostrt.h"
#include "kvrt.h"
#include "zd90.h"
#include "zd90_fields.h"

static const char* PLATFORM_CALL variable(const char* name, unsigned char option,
                                          const char* description, const char* type,
                                          const char* default_value, const char* text6,
                                          const char* text7, void* ctx) {
  (void)option, (void)description, (void)type, (void)default_value, (void)text6, (void)text7,
      (void)ctx;
  return strcmp(name, "MSP:TpCalcInt") == 0 ? "N" : NULL;
}

static double PLATFORM_CALL balance(const char* loan, const char* concept_code,
                                    unsigned char option3, unsigned char option4,
                                    unsigned char option5, void* ctx) {
  (void)concept_code, (void)option3, (void)option4, (void)option5, (void)ctx;
  return strcmp(loan, "L-1") == 0 ? 10000.40 : 0.0;
}

int main(void) {
  unsigned char* msp = MSP_RECORD();
  unsigned char* cpr = CPR_RECORD();
  unsigned char* cmp = CMP_RECORD();
  unsigned char* tnm = TNM_RECORD();

  KVRT_SET_VARIABLE_SOURCE(variable, NULL);
  KVRT_SET_BALANCE_SOURCE(balance, NULL);

  zd90_put_text(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, "L-1");
  zd90_put_text(msp, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, "A");
  zd90_put_real(msp, MSP_TASA_I_OFFSET, 12.0);
  zd90_put_date(cpr, CPR_F_INI_OFFSET, 2026, 1, 1);
  zd90_put_date(cpr, CPR_F_FIN_OFFSET, 2026, 1, 31);
  zd90_put_text(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "I01");
  zd90_put_real(tnm, TNM_MAX_DIAS_OFFSET, 30.0);

  DUXAM();

  /* 10,000.40 rounds to 10,000; 12 % a year for 30 of 360 days is 100. */
  return expect_one_row("I01", 100.0);
}
