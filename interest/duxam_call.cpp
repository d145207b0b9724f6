#include "interest/duxam_call.hpp"

#include "host/concept_table.hpp"
#include "host/records.hpp"
#include "host/text.hpp"
#include "interest/formulas.hpp"

namespace duxam {

void DuxamCall::Run() noexcept {
  const host::CMP cmp;
  const host::MSP msp;

  if (formulas::InterestBlockRuns(cmp.Cpt_Int(), msp.Modalidad())) {
    trace_.interest_block = true;
    TipoCalculo();
    trace_.after_interest = Wk_;
    if (Loc_.Interes > 0) host::PostRow(cmp.Cpt_Int(), Loc_.Interes);
  }

  // The additional charge runs whatever the interest block did.
  Loc_.Adicional = 0;
  if (formulas::ChargeBlockRuns(cmp.Cpt_Adic(), msp.Tasa_A())) {
    trace_.charge_block = true;
    CargoAdicional();
    if (Loc_.Adicional > 0) host::PostRow(cmp.Cpt_Adic(), Loc_.Adicional);
  }
}

void DuxamCall::DiasPeriodo() {
  const host::CPR cpr;
  const host::TNM tnm;
  Wk_.Dias = formulas::PeriodDays(cpr.F_Ini(), cpr.F_Fin(), tnm.Max_Dias());
}

}  // namespace duxam
