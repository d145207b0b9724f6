// The values of one call of the entry procedure and its work area.
//
// Every call starts them afresh at these start values, whatever an earlier
// call left, and drops them when it returns. The routines take no arguments:
// they read and write these values directly.
#pragma once

#include "host/day_number.hpp"
#include "host/text.hpp"
#include "host/types.hpp"

namespace duxam {

using host::DayCount;
using host::DayNumber;
using host::LONG;
using host::REAL;

// The procedure's own values (Loc:).
struct CallValues {
  REAL Interes = 0;    // the interest for the period
  REAL Adicional = 0;  // the additional charge
  REAL Tope = 0;       // a cap for modality "V"; nothing gives it a value
  host::CString<5> TpCalcInt;  // the calculation type as read
  host::FixedString<4> Debug;  // the diagnostic switch as read, four blanks at the start
};

// The routines' working values (Wk:), all zero at the start of the call and
// not cleared between the two blocks. The counts of days are LONGs.
struct WorkArea {
  DayCount Dias;         // days of the payroll period, capped
  REAL Saldo = 0;        // balance on which the amount is computed
  REAL DiasInt = 0;      // interest days
  REAL BaseAnio = 0;     // days of the year basis
  REAL Factor = 0;       // interest factor
  REAL SaldoLeido = 0;   // balance as the service returned it
  DayCount DiasExc;      // excess days at a February month end
  REAL F_Corte = 0;      // cut-off day number
};

}  // namespace duxam
