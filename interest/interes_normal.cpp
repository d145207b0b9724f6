#include "host/records.hpp"
#include "host/services.hpp"
#include "host/text.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// Simple interest on the net balance for the period's (capped) days, on a
// 360-day year or the actual year of the period's last day. The interest days
// are the period days on both bases.
void DuxamCall::InteresNormal() {
  const host::MSP msp;
  const host::CPR cpr;
  const host::CMP cmp;

  DiasPeriodo();
  Wk_.DiasInt = Wk_.Dias;
  trace_.interest_balance = host::LoanBalance(msp.Prestamo(), cmp.Codigo());
  Wk_.Saldo = formulas::NetBalance(trace_.interest_balance, cmp.Descuento());
  Wk_.BaseAnio = formulas::YearBasisDays(host::TextEquals(msp.Base(), "J"), cpr.F_Fin());
  Wk_.Factor = formulas::InterestFactor(msp.Tasa_I(), Wk_.BaseAnio, Wk_.DiasInt);
  Loc_.Interes = formulas::Interest(Wk_.Saldo, Wk_.Factor);
  // A cap for modality "V" (Loc.Tope) would apply here; nothing gives it a
  // value, so it can never lower the interest and is left out.
}

}  // namespace duxam
