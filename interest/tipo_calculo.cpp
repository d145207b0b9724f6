#include "host/services.hpp"
#include "host/text.hpp"
#include "interest/duxam_call.hpp"

namespace duxam {

// Normal mode only for "N", in either case and with any trailing blanks;
// every other value, the empty text included, gives day-count mode.
void DuxamCall::TipoCalculo() {
  static constexpr host::SystemVariable kCalculationType{
      "MSP:TpCalcInt", "Tipo de Calculo De Interses N-Normal , D-Dias", "Afanumerica", "N"};
  Loc_.TpCalcInt.Assign(host::ReadSystemVariable(kCalculationType));
  if (host::MatchesSwitch(Loc_.TpCalcInt.View(), "N")) {
    trace_.mode = InterestMode::kNormal;
    InteresNormal();
  } else {
    trace_.mode = InterestMode::kDayCount;
    InteresDias();
  }
}

}  // namespace duxam
