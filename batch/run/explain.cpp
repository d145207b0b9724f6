// --explain: one loan through the linked core, and every value of its call
// read back afterwards, as text or as one JSON object. The amounts come from
// the same code as the module's; nothing here computes.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "batch/run/module_call.hpp"
#include "batch/run/records.hpp"
#include "batch/run/run.hpp"
#include "batch/store/open_store.hpp"
#include "host/day_number.hpp"
#include "interest/duxam_call.hpp"
#include "zd90.h"

namespace duxam::batch {
namespace {

// The label is padded to 22 characters so that the values line up; a longer label is not cut, it
// only pushes its value to the right.
void Line(std::FILE* out, const char* label, const std::string& value) {
  std::fprintf(out, "  %-22s %s\n", label, value.c_str());
}

std::string Amount(double value) { return FormatAmount(value); }

using ExplainedCall = DuxamCall<CallTrace>;

// A day number as its date, and the number itself.
std::string Day(host::DayNumber day) {
  // The number is printed even where IsoDate gives no date, so such a day still shows as "no date
  // (day N)".
  const std::optional<std::string> date = IsoDate(host::DateFieldOf(day));
  return (date ? *date : std::string("no date")) + " (day " + std::to_string(day.Value()) + ")";
}

std::string Date(const DateField& field) { return IsoDate(field).value_or("no date"); }

// The mode as the text names it, and as the JSON form does.
struct ModeNames {
  const char* text;
  const char* key;
};
// A mode outside the cases gets the empty pair after the switch, so both pointers are always
// non-null: the callers build strings from them without a check.
ModeNames NamesOf(InterestMode mode) {
  switch (mode) {
    case InterestMode::kNormal: return {"normal mode", "normal"};
    case InterestMode::kDayCount: return {"day-count mode", "day-count"};
    case InterestMode::kNotRun: return {"not run", "not run"};
  }
  return {"", ""};
}

// Follows the interest block along the path the call took and returns at the stage that ended it,
// so no line is printed for a stage that was not reached. Inputs come from the loan as it was
// read, results from the trace, and the last interest date and interest period from the loan
// fields as they stand after the call, which may have filled them.
void ExplainInterest(std::FILE* out, const ExplainedCall& call, const LoanInput& in,
                     const LoanUpdate& after) {
  const CallTrace& trace = call.Traced();
  const InterestMode mode = trace.Mode(call.Loc());
  // The interest lines read this copy held by the trace, whereas ExplainCharge reads the call's
  // own work area as it stands at the end.
  const WorkArea& wk = trace.after_interest;
  std::fprintf(out, "interest block: %s (CMP:Cpt_Int %s, MSP:Modalidad %s)\n",
               trace.interest_block ? "runs" : "skipped", Quoted(in.loan_concept.cpt_int).c_str(),
               Quoted(in.loan.modalidad).c_str());
  if (!trace.interest_block) return;
  Line(out, "calculation type", Quoted(call.Loc().TpCalcInt.View()) + " (MSP:TpCalcInt): " + NamesOf(mode).text);
  Line(out, "period days", std::to_string(wk.Dias.Value()) + " (Wk:Dias)");
  Line(out, "balance", Amount(trace.interest_balance) + " (O_SLDMSP)");
  Line(out, "deduction", Amount(in.loan_concept.descuento) + " (CMP:Descuento)");
  Line(out, "net balance", Amount(wk.Saldo) + " (Wk:Saldo)");
  // The due test and the cut-off are told for day-count mode alone; normal mode goes straight on
  // to the days counted.
  if (mode == InterestMode::kDayCount) {
    Line(out, "last interest", Date(after.f_ult_int) + " (MSP:F_Ult_Int)");
    Line(out, "interest period", std::to_string(after.per_i) + " (MSP:Per_I)");
    Line(out, "February excess", std::to_string(wk.DiasExc.Value()) + " (Wk:DiasExc)");
    Line(out, "due test A", Day(trace.due.a) + ": last interest + interest period");
    Line(out, "due test B", Day(trace.due.b) + ": period's last day + February excess");
    // By the printed rule equal days are due: A 100 against B 100 goes on to the cut-off, while A
    // 101 against B 100 ends the explanation here with no interest.
    if (!trace.due.due) {
      Line(out, "due", "no: A is after B; no interest");
      Line(out, "diagnostic switch", Quoted(call.Loc().Debug.View()) + " (MSPDEBUGINT)" +
                                         (trace.stop_shown ? ": stop message shown" : ": no message"));
      return;
    }
    Line(out, "due", "yes: A is not after B");
    // The cut-off is cut to a whole number before it becomes a day; the JSON form truncates it the
    // same way, so both show one number.
    Line(out, "cut-off", Day(host::DayNumber{host::TruncateToLong(wk.F_Corte)}) + " (Wk:F_Corte)");
  }
  Line(out, "days counted", Amount(wk.DiasInt) + " (Wk:DiasInt)");
  Line(out, "year basis", Amount(wk.BaseAnio) + " (Wk:BaseAnio; MSP:Base " + Quoted(in.loan.base) + ")");
  Line(out, "factor", Amount(wk.Factor) + " (Wk:Factor; MSP:Tasa_I " + Amount(in.loan.tasa_i) + ")");
  // Whatever does not compare above 0, a negative amount or NaN included, reads as not posted.
  Line(out, "interest", Amount(call.Loc().Interes) + " (Loc:Interes)" +
                       (call.Loc().Interes > 0 ? ": posted" : ": not above 0, not posted"));
}

// Two gates can end this part early, the block's own and the loan minimum; past them the balance
// and the charge are both shown.
void ExplainCharge(std::FILE* out, const ExplainedCall& call, const LoanInput& in) {
  const CallTrace& trace = call.Traced();
  std::fprintf(out, "additional-charge block: %s (CMP:Cpt_Adic %s, MSP:Tasa_A %s)\n",
               trace.charge_block ? "runs" : "skipped", Quoted(in.loan_concept.cpt_adic).c_str(),
               Amount(in.loan.tasa_a).c_str());
  if (!trace.charge_block) return;
  // The verdict is the flag the trace kept, not a comparison of the two printed amounts, so it
  // tells what the call decided.
  Line(out, "loan amount", Amount(in.loan.valor) + " (MSP:Valor), minimum " +
                          Amount(in.loan_concept.monto_min) + " (CMP:Monto_Min): " +
                          (trace.charge_minimum_met ? "above" : "not above; no charge"));
  if (!trace.charge_minimum_met) return;
  const double balance = CallTrace::ChargeBalance(call.Wk());
  // A balance that is not above 0 does not end the part: the period days and the charge are still
  // printed.
  Line(out, "balance", Amount(balance) + " (O_SLDMSP)" + (balance > 0 ? "" : ": not above 0; no charge"));
  Line(out, "period days", std::to_string(call.Wk().Dias.Value()) + " (Wk:Dias)");
  Line(out, "charge", Amount(call.Loc().Adicional) + " (Loc:Adicional)" +
                     (call.Loc().Adicional > 0 ? ": posted" : ": not above 0, not posted"));
}

// The JSON form: the call's values by the names the text gives them, the
// path the call took, and the rows it posted. A day number is given as its
// number; a date as ISO text, or null for no date.
nlohmann::ordered_json DateJson(const DateField& field) {
  const std::optional<std::string> date = IsoDate(field);
  // Both branches are built as JSON values because the conditional operator needs one common type.
  return date ? nlohmann::ordered_json(*date) : nlohmann::ordered_json(nullptr);
}

// Unlike the text form, this writes every key whatever path the call took, so the object has the
// same shape for each loan. A reader has to look at the trace flags first: Wk:Factor, for one, is
// present even when interest_block is false.
nlohmann::ordered_json ExplanationJson(const ExplainedCall& call, const LoanInput& in,
                                       const LoanUpdate& after, const RunInput& input) {
  const CallTrace& trace = call.Traced();
  const WorkArea& wk = trace.after_interest;
  // The ordered type keeps keys in the order they are assigned, so the sections come out as
  // written below.
  nlohmann::ordered_json json;
  json["loan"] = {{"Prestamo", in.loan.prestamo},
                  {"Empleado", in.loan.empleado},
                  {"Codigo", in.loan.codigo},
                  {"Tipo_Nomina", in.loan.tipo_nomina}};
  json["period"] = {{"Periodo", input.period.periodo},
                    {"F_Ini", DateJson(input.period.f_ini)},
                    {"F_Fin", DateJson(input.period.f_fin)}};
  // MSP:F_Ult_Int and MSP:Per_I are taken after the call, while the other loan fields read from
  // the input are as the store gave them.
  json["values"] = {{"CMP:Cpt_Int", in.loan_concept.cpt_int},
                    {"CMP:Cpt_Adic", in.loan_concept.cpt_adic},
                    {"CMP:Descuento", in.loan_concept.descuento},
                    {"CMP:Monto_Min", in.loan_concept.monto_min},
                    {"MSP:Modalidad", in.loan.modalidad},
                    {"MSP:TpCalcInt", std::string(call.Loc().TpCalcInt.View())},
                    {"MSP:Valor", in.loan.valor},
                    {"MSP:Tasa_I", in.loan.tasa_i},
                    {"MSP:Tasa_A", in.loan.tasa_a},
                    {"MSP:Base", in.loan.base},
                    {"MSP:F_Ult_Int", DateJson(after.f_ult_int)},
                    {"MSP:Per_I", after.per_i},
                    {"MSPDEBUGINT", std::string(call.Loc().Debug.View())},
                    {"Wk:Dias", wk.Dias.Value()},
                    {"Wk:Saldo", wk.Saldo},
                    {"Wk:DiasExc", wk.DiasExc.Value()},
                    {"Wk:F_Corte", host::TruncateToLong(wk.F_Corte)},
                    {"Wk:DiasInt", wk.DiasInt},
                    {"Wk:BaseAnio", wk.BaseAnio},
                    {"Wk:Factor", wk.Factor},
                    {"Loc:Interes", call.Loc().Interes},
                    {"Loc:Adicional", call.Loc().Adicional}};
  json["trace"] = {{"interest_block", trace.interest_block},
                   {"mode", NamesOf(trace.Mode(call.Loc())).key},
                   {"interest_balance", trace.interest_balance},
                   {"due_a", trace.due.a.Value()},
                   {"due_b", trace.due.b.Value()},
                   {"due", trace.due.due},
                   {"stop_shown", trace.stop_shown},
                   {"charge_block", trace.charge_block},
                   {"charge_minimum_met", trace.charge_minimum_met},
                   {"charge_balance", CallTrace::ChargeBalance(call.Wk())}};
  // Made an array before the loop, so a loan that posted nothing gives [] and not null.
  json["rows"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < TAB_N_COUNT(); ++i) {
    // The row's code is a view that owns no text, hence the copy into a string for the JSON value.
    const PostedRow row = RowOf(TAB_N_ROW(i));
    json["rows"].push_back({{"Concepto", std::string(row.concepto)}, {"Valor", row.valor}});
  }
  return json;
}

void ExplainText(std::FILE* out, const ExplainedCall& call, const LoanInput& in, const LoanUpdate& after,
                 const RunInput& input) {
  std::fprintf(out, "loan %s of employee %s, concept %s, payroll type %s\n", Quoted(in.loan.prestamo).c_str(),
               Quoted(in.loan.empleado).c_str(), Quoted(in.loan.codigo).c_str(),
               Quoted(in.loan.tipo_nomina).c_str());
  std::fprintf(out, "period %s: %s to %s\n", Quoted(input.period.periodo).c_str(),
               Date(input.period.f_ini).c_str(), Date(input.period.f_fin).c_str());
  // Same order as the blocks' rows are told apart by place: interest first, then the charge.
  ExplainInterest(out, call, in, after);
  ExplainCharge(out, call, in);
  std::fprintf(out, "rows posted: %zu\n", TAB_N_COUNT());
  for (std::size_t i = 0; i < TAB_N_COUNT(); ++i) {
    const PostedRow row = RowOf(TAB_N_ROW(i));
    std::fprintf(out, "  %-22s %s\n", Quoted(row.concepto).c_str(), Amount(row.valor).c_str());
  }
}

}  // namespace

// Reads the period and the loan, runs the linked core on them through CallModule, and only then
// prints. The call object, the loan fields and the concept table are all read after the call, so
// no other loan may be loaded before the output is built.
void ExplainLoan(const RunOptions& options, const std::string& prestamo) {
  const auto store = OpenStore(options.database, Access::kReadOnly, StoreOptionsOf(options));
  PayrollStore& db = *store;
  db.BeginRun(false);
  const RunInput input = ReadRunInput(db, options.periodo);
  // The search is within the payroll type of the period's run, so a loan number that exists under
  // another type ends in the error below, with the nearest loans as a hint.
  const std::optional<LoanInput> in = db.FindLoan(input.type.tipo_nomina, prestamo);
  if (!in)
    throw InputError("MSP", Quoted(prestamo), "Prestamo",
                     "no such loan of payroll type " + Quoted(input.type.tipo_nomina))
        .WithHint(DidYouMean(db.NearestLoans(input.type.tipo_nomina, prestamo)));
  // Constructing the host installs the variable, balance and stop callbacks, and destroying it
  // removes them, so it has to exist before the call and outlive it.
  HostServices host(db, input.variables, options.on_stop);

  // A call is made once its records are loaded: it reads them when made.
  std::optional<ExplainedCall> call;
  // The optional lives outside the lambda so that the trace can still be read once CallModule
  // returns. A failure kept by a service is thrown from here, before any output is opened.
  CallModule(*in, input, host, [&] { call.emplace().Run(); });
  const LoanUpdate after = ReadLoanUpdate();

  RunOutput output(options.output);
  if (options.format == Format::kJson) {
    // Texts cut inside a multi-byte character are not UTF-8: replaced, not refused.
    const std::string text = ExplanationJson(*call, *in, after, input)
                                 .dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fputs((text + "\n").c_str(), output.stream());  // a failed write shows in Finish
  } else {
    ExplainText(output.stream(), *call, *in, after, input);
  }
  // Finish comes first because it is where a failed write shows; Publish is reached only once it
  // has returned.
  output.Finish();
  output.Publish();
}

}  // namespace duxam::batch
