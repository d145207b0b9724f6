#include "host/services.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// Simple interest on the net balance for the period's (capped) days, on a
// 360-day year or the actual year of the period's last day. The interest days
// are the period days on both bases.
template <typename Trace>
void DuxamCall<Trace>::InteresNormal() {
  DiasPeriodo();
  Wk_.DiasInt = Wk_.Dias.AsReal();
  const REAL saldo = host::LoanBalance(MSP_.Prestamo(), CMP_.Codigo());
  trace_.InterestBalance(saldo);
  Wk_.Saldo = formulas::NetBalance(saldo, CMP_.Descuento());
  Wk_.BaseAnio = formulas::YearBasisDays(formulas::YearBasisOf(MSP_.Base()), CPR_.F_Fin());
  Wk_.Factor = formulas::InterestFactor(MSP_.Tasa_I(), Wk_.BaseAnio, Wk_.DiasInt);
  Loc_.Interes = formulas::Interest(Wk_.Saldo, Wk_.Factor);
  // A cap for modality "V" (Loc.Tope) would apply here; nothing gives it a
  // value, so it can never lower the interest and is left out.
}

template void DuxamCall<NoTrace>::InteresNormal();
template void DuxamCall<CallTrace>::InteresNormal();

}  // namespace duxam
