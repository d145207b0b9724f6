#include "host/services.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// A charge on the loan amount for loans above the concept's minimum that
// still have a balance; the balance only gates, it is not the base.
template <typename Trace>
void DuxamCall<Trace>::CargoAdicional() {
  if (!(MSP_.Valor() > CMP_.Monto_Min())) return;
  trace_.ChargeMinimumMet();
  DiasPeriodo();
  Wk_.Saldo = host::LoanBalance(MSP_.Prestamo(), CMP_.Codigo());
  if (!(Wk_.Saldo > 0)) return;
  Loc_.Adicional =
      formulas::AdditionalCharge(MSP_.Tasa_A(), MSP_.Valor(), Wk_.Dias, TNM_.Factor(), TNM_.Divisor());
}

template void DuxamCall<NoTrace>::CargoAdicional();
template void DuxamCall<CallTrace>::CargoAdicional();

}  // namespace duxam
