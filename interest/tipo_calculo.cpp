#include "host/services.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// Normal mode only for "N", in either case and with any trailing blanks;
// every other value, the empty text included, gives day-count mode.
template <typename Trace>
void DuxamCall<Trace>::TipoCalculo() {
  static constexpr host::SystemVariable kCalculationType{
      "MSP:TpCalcInt", "Tipo de Calculo De Interses N-Normal , D-Dias", "Afanumerica", "N"};
  Loc_.TpCalcInt.Assign(host::ReadSystemVariable(kCalculationType));
  if (formulas::IsNormalMode(Loc_.TpCalcInt.View()))
    InteresNormal();
  else
    InteresDias();
}

template void DuxamCall<NoTrace>::TipoCalculo();
template void DuxamCall<CallTrace>::TipoCalculo();

}  // namespace duxam
