// --explain: one loan through the linked core, and every value of its call
// read back afterwards. The amounts come from the same code as the module's;
// nothing here computes.
#include <cstdio>
#include <optional>
#include <string>

#include "batch/module_call.hpp"
#include "batch/run.hpp"
#include "batch/sqlite_store.hpp"
#include "host/day_number.hpp"
#include "interest/duxam_call.hpp"
#include "zd90.h"

namespace duxam::batch {
namespace {

void Line(const char* label, const std::string& value) {
  // Labels are padded to 22 columns so the values line up; a longer label is not cut but pushes
  // its value right.
  std::printf("  %-22s %s\n", label, value.c_str());
}

std::string Amount(double value) { return FormatAmount(value); }

using ExplainedCall = DuxamCall<CallTrace>;

// A day number as its date, and the number itself.
std::string Day(host::DayNumber day) {
  // A day that IsoDate cannot turn into a date still shows its number, so the due tests can be
  // followed.
  const std::optional<std::string> date = IsoDate(host::DateFieldOf(day));
  return (date ? *date : std::string("no date")) + " (day " + std::to_string(day.Value()) + ")";
}

std::string Date(const DateField& field) { return IsoDate(field).value_or("no date"); }

const char* ModeName(InterestMode mode) {
  switch (mode) {
    case InterestMode::kNormal: return "normal mode";
    case InterestMode::kDayCount: return "day-count mode";
    case InterestMode::kNotRun: return "not run";
  }
  // Reached only by a value outside the enum. With no default case above, a compiler that checks
  // switches can point out a mode added without a name.
  return "";
}

// Follows the block in steps and returns at the one where it ended, so later values are not shown
// as if they had counted. The work area comes from trace.after_interest, while ExplainCharge reads
// call.Wk().
void ExplainInterest(const ExplainedCall& call, const LoanInput& in, const LoanUpdate& after) {
  const CallTrace& trace = call.Traced();
  const InterestMode mode = trace.Mode(call.Loc());
  const WorkArea& wk = trace.after_interest;
  std::printf("interest block: %s (CMP:Cpt_Int %s, MSP:Modalidad %s)\n",
              trace.interest_block ? "runs" : "skipped", Quoted(in.loan_concept.cpt_int).c_str(),
              Quoted(in.loan.modalidad).c_str());
  if (!trace.interest_block) return;
  Line("calculation type", Quoted(call.Loc().TpCalcInt.View()) + " (MSP:TpCalcInt): " + ModeName(mode));
  Line("period days", std::to_string(wk.Dias.Value()) + " (Wk:Dias)");
  Line("balance", Amount(trace.interest_balance) + " (O_SLDMSP)");
  Line("deduction", Amount(in.loan_concept.descuento) + " (CMP:Descuento)");
  Line("net balance", Amount(wk.Saldo) + " (Wk:Saldo)");
  // Only day-count mode has a due test; another mode goes straight on to the days counted.
  if (mode == InterestMode::kDayCount) {
    // This date and the interest period below come from the loan as read back after the call, not
    // from the input.
    Line("last interest", Date(after.f_ult_int) + " (MSP:F_Ult_Int)");
    Line("interest period", std::to_string(after.per_i) + " (MSP:Per_I)");
    Line("February excess", std::to_string(wk.DiasExc.Value()) + " (Wk:DiasExc)");
    Line("due test A", Day(trace.due.a) + ": last interest + interest period");
    Line("due test B", Day(trace.due.b) + ": period's last day + February excess");
    // Equal days are due: with A and B both on day 100 interest goes on, with B on day 99 the
    // report ends here.
    if (!trace.due.due) {
      Line("due", "no: A is after B; no interest");
      Line("diagnostic switch", Quoted(call.Loc().Debug.View()) + " (MSPDEBUGINT)" +
                                    (trace.stop_shown ? ": stop message shown" : ": no message"));
      return;
    }
    Line("due", "yes: A is not after B");
    // F_Corte is not held as a DayNumber, unlike the two due days, so it is converted before Day
    // can show it.
    Line("cut-off", Day(host::DayNumber{host::TruncateToLong(wk.F_Corte)}) + " (Wk:F_Corte)");
  }
  Line("days counted", Amount(wk.DiasInt) + " (Wk:DiasInt)");
  Line("year basis", Amount(wk.BaseAnio) + " (Wk:BaseAnio; MSP:Base " + Quoted(in.loan.base) + ")");
  Line("factor", Amount(wk.Factor) + " (Wk:Factor; MSP:Tasa_I " + Amount(in.loan.tasa_i) + ")");
  // The wording is inferred from the amount, so exactly 0 reads as not posted; the rows themselves
  // are listed by ExplainLoan.
  Line("interest", Amount(call.Loc().Interes) + " (Loc:Interes)" +
                       (call.Loc().Interes > 0 ? ": posted" : ": not above 0, not posted"));
}

void ExplainCharge(const ExplainedCall& call, const LoanInput& in) {
  const CallTrace& trace = call.Traced();
  std::printf("additional-charge block: %s (CMP:Cpt_Adic %s, MSP:Tasa_A %s)\n",
              trace.charge_block ? "runs" : "skipped", Quoted(in.loan_concept.cpt_adic).c_str(),
              Amount(in.loan.tasa_a).c_str());
  if (!trace.charge_block) return;
  // The minimum has to be exceeded: a loan of 500 against a minimum of 500 is reported as not
  // above, and the report ends.
  Line("loan amount", Amount(in.loan.valor) + " (MSP:Valor), minimum " +
                          Amount(in.loan_concept.monto_min) + " (CMP:Monto_Min): " +
                          (trace.charge_minimum_met ? "above" : "not above; no charge"));
  if (!trace.charge_minimum_met) return;
  const double balance = CallTrace::ChargeBalance(call.Wk());
  // A balance of 0 or less does not end the report; the period days and the charge still follow.
  Line("balance", Amount(balance) + " (O_SLDMSP)" + (balance > 0 ? "" : ": not above 0; no charge"));
  Line("period days", std::to_string(call.Wk().Dias.Value()) + " (Wk:Dias)");
  Line("charge", Amount(call.Loc().Adicional) + " (Loc:Adicional)" +
                     (call.Loc().Adicional > 0 ? ": posted" : ": not above 0, not posted"));
}

}  // namespace

// Reads the run's input and the one loan from a read-only store, makes the call, then prints. Its
// own printing starts only after the call, so an unknown loan throws before any line of the
// report.
void ExplainLoan(const RunOptions& options, const std::string& prestamo) {
  SqliteStore store(options.database, Access::kReadOnly);
  PayrollStore& db = store;
  db.BeginRun(false);
  const RunInput input = ReadRunInput(db, options.periodo);
  const std::optional<LoanInput> in = db.FindLoan(input.type.tipo_nomina, prestamo);
  if (!in)
    throw InputError("MSP", Quoted(prestamo), "Prestamo",
                     "no such loan of payroll type " + Quoted(input.type.tipo_nomina));
  // Has to exist before the call and outlive it: its constructor registers it as the runtime's
  // source of variables and balances and as its stop handler, and its destructor removes all
  // three.
  HostServices host(db, input.variables, options.on_stop);

  // A call is made once its records are loaded: it reads them when made.
  std::optional<ExplainedCall> call;
  // The callback fills call, which is declared outside so that its trace and work area can still
  // be read once CallModule returns. It is dereferenced below without a check, so the callback
  // must have run by then.
  CallModule(*in, input, host, [&] { call.emplace().Run(); });
  const LoanUpdate after = ReadLoanUpdate();

  std::printf("loan %s of employee %s, concept %s, payroll type %s\n", Quoted(in->loan.prestamo).c_str(),
              Quoted(in->loan.empleado).c_str(), Quoted(in->loan.codigo).c_str(),
              Quoted(in->loan.tipo_nomina).c_str());
  std::printf("period %s: %s to %s\n", Quoted(input.period.periodo).c_str(),
              Date(input.period.f_ini).c_str(), Date(input.period.f_fin).c_str());
  ExplainInterest(*call, *in, after);
  ExplainCharge(*call, *in);
  // Counted and listed from TAB_N itself, which gives a check on the "posted" wording of the two
  // blocks above.
  std::printf("rows posted: %zu\n", TAB_N_COUNT());
  for (std::size_t i = 0; i < TAB_N_COUNT(); ++i) {
    const PostedRow row = RowOf(TAB_N_ROW(i));
    std::printf("  %-22s %s\n", Quoted(row.concepto).c_str(), Amount(row.valor).c_str());
  }
}

}  // namespace duxam::batch
