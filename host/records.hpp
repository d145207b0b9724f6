// Views of the calling thread's record buffers, one accessor per field that
// the module uses. A view looks up the calling thread's instance when it is
// made; a call makes its views at its start and keeps none after it.
#pragma once

#include <string_view>

#include "host/day_number.hpp"
#include "host/record_fields.hpp"
#include "host/types.hpp"
#include "zd90.h"

namespace duxam::host {

// The loan.
class MSP {
 public:
  MSP() : r_(MSP_RECORD()) {}

  std::string_view Empleado() const { return ReadCString(r_, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM); }
  std::string_view Prestamo() const { return ReadCString(r_, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM); }
  DayNumber F_Prestamo() const { return ReadDate(r_, MSP_F_PRESTAMO_OFFSET); }
  REAL Valor() const { return ReadReal(r_, MSP_VALOR_OFFSET); }
  std::string_view Modalidad() const { return ReadCString(r_, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM); }
  REAL Tasa_I() const { return ReadReal(r_, MSP_TASA_I_OFFSET); }
  DayCount Per_I() const { return DayCount{ReadLong(r_, MSP_PER_I_OFFSET)}; }
  void SetPer_I(DayCount days) { WriteLong(r_, MSP_PER_I_OFFSET, days.Value()); }
  DayNumber F_Ult_Int() const { return ReadDate(r_, MSP_F_ULT_INT_OFFSET); }
  void SetF_Ult_Int(DayNumber day) { WriteDate(r_, MSP_F_ULT_INT_OFFSET, day); }
  REAL Tasa_A() const { return ReadReal(r_, MSP_TASA_A_OFFSET); }
  std::string_view Base() const { return ReadCString(r_, MSP_BASE_OFFSET, MSP_BASE_ROOM); }

 private:
  unsigned char* r_;
};

// The payroll period. Its two dates are read when the view is made: the
// module never writes the period, and nothing else can while a call runs, so
// every later read would give the same day.
class CPR {
 public:
  CPR() : CPR(CPR_RECORD()) {}

  DayNumber F_Ini() const { return f_ini_; }
  DayNumber F_Fin() const { return f_fin_; }

 private:
  explicit CPR(const unsigned char* r)
      : f_ini_(ReadDate(r, CPR_F_INI_OFFSET)), f_fin_(ReadDate(r, CPR_F_FIN_OFFSET)) {}

  DayNumber f_ini_;
  DayNumber f_fin_;
};

// The loan-concept parameters.
class CMP {
 public:
  CMP() : r_(CMP_RECORD()) {}

  std::string_view Codigo() const { return ReadCString(r_, CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM); }
  std::string_view Cpt_Int() const { return ReadCString(r_, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM); }
  REAL Descuento() const { return ReadReal(r_, CMP_DESCUENTO_OFFSET); }
  std::string_view Cpt_Adic() const { return ReadCString(r_, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM); }
  REAL Monto_Min() const { return ReadReal(r_, CMP_MONTO_MIN_OFFSET); }

 private:
  const unsigned char* r_;
};

// The payroll type.
class TNM {
 public:
  TNM() : r_(TNM_RECORD()) {}

  REAL Divisor() const { return ReadReal(r_, TNM_DIVISOR_OFFSET); }
  REAL Factor() const { return ReadReal(r_, TNM_FACTOR_OFFSET); }
  REAL Max_Dias() const { return ReadReal(r_, TNM_MAX_DIAS_OFFSET); }

 private:
  const unsigned char* r_;
};

}  // namespace duxam::host
