// A loan as the host loads it: every field the module reads, with plain
// defaults, written into the calling thread's records by Load(). No test
// framework: benchmarks use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "support/record_bytes.hpp"
#include "zd90.h"

namespace duxam::testing {

// Plain values that a test or benchmark sets before Load() copies them into four records at their
// header offsets. Load() leaves the other bytes of those records as they were; LoanFixture::Run()
// zeroes them first. The thread that loads must also make the call.
struct Loan {
  // MSP
  std::string empleado = "E-1";
  std::string prestamo = "P-1";
  DateBytes f_prestamo = {0, 0, 0, 0};
  double valor = 0;
  std::string modalidad = "A";
  double tasa_i = 12;
  std::int32_t per_i = 0;
  DateBytes f_ult_int = {0, 0, 0, 0};
  double tasa_a = 0;
  // J takes the 365 or 366 days of the year the period ends in; the normal-mode cases expect j and
  // X to count as 360.
  std::string base;
  // CPR
  DateBytes f_ini = Date(2026, 1, 1);
  DateBytes f_fin = Date(2026, 1, 31);
  // CMP
  std::string codigo = "C1";
  std::string cpt_int = "INT";
  double descuento = 0;
  std::string cpt_adic;
  double monto_min = 0;
  // TNM
  double divisor = 1;
  double factor = 1;
  // The default period spans 31 days, counting both ends, and this cap cuts it to 30.
  double max_dias = 30;

  void Load() const {
    unsigned char* msp = MSP_RECORD();
    // PutText zeroes the room first and cuts a longer text; one that fills the room gets no zero
    // byte.
    PutText(msp, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM, empleado);
    PutText(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, prestamo);
    std::memcpy(msp + MSP_F_PRESTAMO_OFFSET, f_prestamo.data(), 4);
    PutReal(msp, MSP_VALOR_OFFSET, valor);
    PutText(msp, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, modalidad);
    PutReal(msp, MSP_TASA_I_OFFSET, tasa_i);
    PutLong(msp, MSP_PER_I_OFFSET, per_i);
    std::memcpy(msp + MSP_F_ULT_INT_OFFSET, f_ult_int.data(), 4);
    PutReal(msp, MSP_TASA_A_OFFSET, tasa_a);
    PutText(msp, MSP_BASE_OFFSET, MSP_BASE_ROOM, base);

    unsigned char* cpr = CPR_RECORD();
    // Already in field order, day, month, low then high year byte (2026 is 0xEA, 0x07), so the
    // bytes go over unchanged.
    std::memcpy(cpr + CPR_F_INI_OFFSET, f_ini.data(), 4);
    std::memcpy(cpr + CPR_F_FIN_OFFSET, f_fin.data(), 4);

    unsigned char* cmp = CMP_RECORD();
    PutText(cmp, CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM, codigo);
    PutText(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, cpt_int);
    PutReal(cmp, CMP_DESCUENTO_OFFSET, descuento);
    PutText(cmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, cpt_adic);
    PutReal(cmp, CMP_MONTO_MIN_OFFSET, monto_min);

    unsigned char* tnm = TNM_RECORD();
    PutReal(tnm, TNM_DIVISOR_OFFSET, divisor);
    PutReal(tnm, TNM_FACTOR_OFFSET, factor);
    PutReal(tnm, TNM_MAX_DIAS_OFFSET, max_dias);
  }
};

}  // namespace duxam::testing
