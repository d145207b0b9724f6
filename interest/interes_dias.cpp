#include "host/message_text.hpp"
#include "host/services.hpp"
#include "host/text.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// Interest from the date up to which it was last generated to a cut-off in
// the period, for a loan that is due: a 30/360 count on the 360-day basis,
// actual days on the actual year. Empty interest fields of the loan are
// filled first, whether or not interest results.
template <typename Trace>
void DuxamCall<Trace>::InteresDias() {
  DiasPeriodo();
  DayNumber ultimo_interes = MSP_.F_Ult_Int();
  if (!(ultimo_interes > host::kNoDate)) {
    ultimo_interes = MSP_.F_Prestamo();  // a field's day: it reads back as it is
    MSP_.SetF_Ult_Int(ultimo_interes);
  }
  if (MSP_.Per_I() == DayCount{0}) MSP_.SetPer_I(Wk_.Dias);

  // The balance is asked before the due test, so on every run.
  Wk_.SaldoLeido = host::LoanBalance(MSP_.Prestamo(), CMP_.Codigo());
  trace_.InterestBalance(Wk_.SaldoLeido);
  Wk_.Saldo = formulas::NetBalance(Wk_.SaldoLeido, CMP_.Descuento());

  const DayNumber fin = CPR_.F_Fin();
  Wk_.DiasExc = formulas::FebruaryExcessDays(fin);
  const formulas::DueTest due = formulas::TestDue(ultimo_interes, MSP_.Per_I(), fin, Wk_.DiasExc);
  trace_.DueTested(due);
  if (!due.due) {
    PrestamoNoVencido();
    return;
  }

  const DayNumber corte = formulas::CutOff(CPR_.F_Ini(), fin, Wk_.Dias);
  Wk_.F_Corte = corte.AsReal();
  const formulas::YearBasis basis = formulas::YearBasisOf(MSP_.Base());
  Wk_.DiasInt = formulas::InterestDays(basis, ultimo_interes, corte).AsReal();
  Wk_.BaseAnio = formulas::YearBasisDays(basis, fin);
  Wk_.Factor = formulas::InterestFactor(MSP_.Tasa_I(), Wk_.BaseAnio, Wk_.DiasInt);
  // A cap for modality "V" (Loc.Tope) would lower Wk.Saldo here; nothing
  // gives it a value, so it changes nothing and is left out.
  Loc_.Interes = formulas::Interest(Wk_.Saldo, Wk_.Factor);
}

// A loan that is not due gets no interest; when the diagnostic switch
// MSPDEBUGINT says "S", the user is told why and may go on or end.
template <typename Trace>
void DuxamCall<Trace>::PrestamoNoVencido() {
  static constexpr host::SystemVariable kDiagnosticSwitch{
      "MSPDEBUGINT", "Visualizar Generacion de Intereses", "Numerica", "0"};
  Loc_.Debug.Assign(host::ReadSystemVariable(kDiagnosticSwitch));
  if (!host::MatchesSwitch(Loc_.Debug.View(), "S")) return;

  // Longest possible: every piece at its widest is well under 300 bytes.
  host::MessageText<320> message;
  message.Append("Prestamo ")
      .Append(host::TrimTrailingBlanks(MSP_.Prestamo()))
      .Append(" empleado ")
      .Append(host::TrimTrailingBlanks(MSP_.Empleado()))
      .Append(" Intereses No Generados ")
      .Append(" MSP:F_Ult_Int ")
      .AppendDate(MSP_.F_Ult_Int())
      .Append(" + MSP:Per_I ")
      .AppendNumber(MSP_.Per_I().Value())
      .Append(" Mayor que CPR:F_Fin ")
      .AppendDate(CPR_.F_Fin())
      .Append(" +  DiasExc# ")
      .AppendNumber(Wk_.DiasExc.Value());
  trace_.StopShown();
  host::Stop(message.CStr());
}

template void DuxamCall<NoTrace>::InteresDias();
template void DuxamCall<CallTrace>::InteresDias();
template void DuxamCall<NoTrace>::PrestamoNoVencido();
template void DuxamCall<CallTrace>::PrestamoNoVencido();

}  // namespace duxam
