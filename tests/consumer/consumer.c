/* An integrator's host: loads the module by path, as a payroll host does,
 * fills the records with the additional charge's worked example (3 % of
 * 10,000 for 16 days, factor 2, divisor 1: 9.6, posted unrounded) and reads
 * the row the module posts. Exit status 0 when it is there. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "expect_row.h"
#include "duxam.h"
#include "hostrt.h"
#include "kvrt.h"
#include "zd90.h"
#include "zd90_fields.h"

static double PLATFORM_CALL balance(const char* loan, const char* concept_code,
                                    unsigned char option3, unsigned char option4,
                                    unsigned char option5, void* ctx) {
  (void)loan, (void)concept_code, (void)option3, (void)option4, (void)option5, (void)ctx;
  return 10000.0;
}

int main(void) {
  void* module = dlopen(DUXAM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  DUXAM_PROC duxam;
  unsigned char* msp = MSP_RECORD();
  unsigned char* cpr = CPR_RECORD();
  unsigned char* cmp = CMP_RECORD();
  unsigned char* tnm = TNM_RECORD();

  if (module == NULL) {
    fprintf(stderr, "cannot load the module: %s\n", dlerror());
    return 1;
  }
  /* The module registers with the runtime this program linked: one
   * platform for the host and its plug-in. */
  if (RT_MODULE_COUNT() != 1 || strcmp(RT_MODULE_NAME(0), "DUXAM") != 0) {
    fprintf(stderr, "the module did not register with the host's runtime\n");
    return 1;
  }
  *(void**)(&duxam) = dlsym(module, "DUXAM");
  if (duxam == NULL) {
    fprintf(stderr, "the module exports no DUXAM\n");
    return 1;
  }

  KVRT_SET_BALANCE_SOURCE(balance, NULL);
  zd90_put_text(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, "L-1");
  zd90_put_real(msp, MSP_VALOR_OFFSET, 10000.0);
  zd90_put_real(msp, MSP_TASA_A_OFFSET, 3.0);
  /* 16 days, the first and the last counted. */
  zd90_put_date(cpr, CPR_F_INI_OFFSET, 2026, 1, 1);
  zd90_put_date(cpr, CPR_F_FIN_OFFSET, 2026, 1, 16);
  zd90_put_text(cmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, "ADC"); /* no interest concept: the charge alone */
  zd90_put_real(tnm, TNM_FACTOR_OFFSET, 2.0);
  zd90_put_real(tnm, TNM_DIVISOR_OFFSET, 1.0);
  zd90_put_real(tnm, TNM_MAX_DIAS_OFFSET, 31.0);

  duxam();

  return expect_one_row("ADC", 9.6);
}
