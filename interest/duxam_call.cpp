/*
 * Runs the two posting blocks of a call in a fixed order over one shared work area, and holds the
 * period day count that the routines of both blocks use.
 */
#include "interest/duxam_call.hpp"

#include "host/concept_table.hpp"
#include "host/text.hpp"
#include "interest/formulas.hpp"

namespace duxam {

template <typename Trace>
void DuxamCall<Trace>::Run() noexcept {
  if (formulas::InterestBlockRuns(CMP_.Cpt_Int(), MSP_.Modalidad())) {
    TipoCalculo();
    // The trace copies the work area now because the charge block writes Dias and Saldo into the
    // same one.
    trace_.InterestBlockRan(Wk_);
    if (Loc_.Interes > 0) host::PostRow(CMP_.Cpt_Int(), Loc_.Interes);
  }

  // The additional charge runs whatever the interest block did.
  Loc_.Adicional = 0;
  if (formulas::ChargeBlockRuns(CMP_.Cpt_Adic(), MSP_.Tasa_A())) {
    trace_.ChargeBlockRan();
    CargoAdicional();
    if (Loc_.Adicional > 0) host::PostRow(CMP_.Cpt_Adic(), Loc_.Adicional);
  }
}

template <typename Trace>
void DuxamCall<Trace>::DiasPeriodo() {
  Wk_.Dias = formulas::PeriodDays(CPR_.F_Ini(), CPR_.F_Fin(), TNM_.Max_Dias());
}

template void DuxamCall<NoTrace>::Run() noexcept;
template void DuxamCall<CallTrace>::Run() noexcept;
template void DuxamCall<NoTrace>::DiasPeriodo();
template void DuxamCall<CallTrace>::DiasPeriodo();

}  // namespace duxam
