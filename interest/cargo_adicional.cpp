#include "host/records.hpp"
#include "host/services.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// A charge on the loan amount for loans above the concept's minimum that
// still have a balance; the balance only gates, it is not the base.
void DuxamCall::CargoAdicional() {
  const host::MSP msp;
  const host::CMP cmp;
  const host::TNM tnm;

  if (!(msp.Valor() > cmp.Monto_Min())) return;
  trace_.charge_minimum_met = true;
  DiasPeriodo();
  Wk_.Saldo = host::LoanBalance(msp.Prestamo(), cmp.Codigo());
  trace_.charge_balance = Wk_.Saldo;
  if (!(Wk_.Saldo > 0)) return;
  Loc_.Adicional =
      formulas::AdditionalCharge(msp.Tasa_A(), msp.Valor(), Wk_.Dias, tnm.Factor(), tnm.Divisor());
}

}  // namespace duxam
