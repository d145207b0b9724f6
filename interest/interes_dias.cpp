#include "host/message_text.hpp"
#include "host/records.hpp"
#include "host/services.hpp"
#include "host/text.hpp"
#include "interest/duxam_call.hpp"
#include "interest/formulas.hpp"

namespace duxam {

// Interest from the date up to which it was last generated to a cut-off in
// the period, for a loan that is due: a 30/360 count on the 360-day basis,
// actual days on the actual year. Empty interest fields of the loan are
// filled first, whether or not interest results.
void DuxamCall::InteresDias() {
  host::MSP msp;
  const host::CPR cpr;
  const host::CMP cmp;

  DiasPeriodo();
  if (!(msp.F_Ult_Int() > 0)) msp.SetF_Ult_Int(msp.F_Prestamo());
  if (msp.Per_I() == 0) msp.SetPer_I(Wk_.Dias);

  // The balance is asked before the due test, so on every run.
  Wk_.SaldoLeido = host::LoanBalance(msp.Prestamo(), cmp.Codigo());
  trace_.interest_balance = Wk_.SaldoLeido;
  Wk_.Saldo = formulas::NetBalance(Wk_.SaldoLeido, cmp.Descuento());

  Wk_.DiasExc = formulas::FebruaryExcessDays(cpr.F_Fin());
  const host::DayNumber ultimo_interes = msp.F_Ult_Int();
  const formulas::DueTest due =
      formulas::TestDue(ultimo_interes, msp.Per_I(), cpr.F_Fin(), Wk_.DiasExc);
  trace_.due_tested = true;
  trace_.due_a = due.a;
  trace_.due_b = due.b;
  trace_.due = due.due;
  if (!due.due) {
    PrestamoNoVencido();
    return;
  }

  const host::DayNumber corte = formulas::CutOff(cpr.F_Ini(), cpr.F_Fin(), Wk_.Dias);
  Wk_.F_Corte = corte;
  const bool actual_year = formulas::IsActualYearBasis(msp.Base());
  Wk_.DiasInt = actual_year ? formulas::ActualDays(ultimo_interes, corte)
                            : formulas::Days30_360(ultimo_interes, corte);
  Wk_.BaseAnio = formulas::YearBasisDays(actual_year, cpr.F_Fin());
  Wk_.Factor = formulas::InterestFactor(msp.Tasa_I(), Wk_.BaseAnio, Wk_.DiasInt);
  // A cap for modality "V" (Loc.Tope) would lower Wk.Saldo here; nothing
  // gives it a value, so it changes nothing and is left out.
  Loc_.Interes = formulas::Interest(Wk_.Saldo, Wk_.Factor);
}

// A loan that is not due gets no interest; when the diagnostic switch
// MSPDEBUGINT says "S", the user is told why and may go on or end.
void DuxamCall::PrestamoNoVencido() {
  static constexpr host::SystemVariable kDiagnosticSwitch{
      "MSPDEBUGINT", "Visualizar Generacion de Intereses", "Numerica", "0"};
  Loc_.Debug.Assign(host::ReadSystemVariable(kDiagnosticSwitch));
  if (!host::MatchesSwitch(Loc_.Debug.View(), "S")) return;

  const host::MSP msp;
  const host::CPR cpr;
  // Longest possible: every piece at its widest is well under 300 bytes.
  host::MessageText<320> message;
  message.Append("Prestamo ")
      .Append(host::TrimTrailingBlanks(msp.Prestamo()))
      .Append(" empleado ")
      .Append(host::TrimTrailingBlanks(msp.Empleado()))
      .Append(" Intereses No Generados ")
      .Append(" MSP:F_Ult_Int ")
      .AppendDate(msp.F_Ult_Int())
      .Append(" + MSP:Per_I ")
      .AppendNumber(msp.Per_I())
      .Append(" Mayor que CPR:F_Fin ")
      .AppendDate(cpr.F_Fin())
      .Append(" +  DiasExc# ")
      .AppendNumber(Wk_.DiasExc);
  trace_.stop_shown = true;
  host::Stop(message.CStr());
}

}  // namespace duxam
