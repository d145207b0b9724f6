/*
 * Sorts a loan's posted rows into interest, charge, either or other, and refuses amounts that are
 * not finite. KindsOf goes first: CheckAmounts takes its result, matched to the rows by index, to
 * choose which inputs an error names.
 */
#include "batch/run/posted_rows.hpp"

#include <algorithm>
#include <cmath>

#include "batch/output/output.hpp"
#include "interest/formulas.hpp"
#include "zd90.h"

namespace duxam::batch {

// One byte of the field is left for the terminating zero: with a room of 4, "ABCDE" would be
// carried as "ABC".
std::string_view PostedCode(std::string_view code) {
  return code.substr(0, std::min<std::size_t>(code.size(), TAB_N_CONCEPTO_ROOM - 1));
}

namespace {

// A row under the code both blocks post: told by place when the loan posted
// two such rows, else by the one gate that holds.
RowKind SharedCodeKind(const LoanInput& in, std::span<const PostedRow> rows, std::size_t i) {
  const std::string_view code = rows[i].concepto;
  const bool two_under_code =
      rows.size() == 2 && rows[0].concepto == code && rows[1].concepto == code;
  if (two_under_code) return i == 0 ? RowKind::kInterest : RowKind::kCharge;
  const bool interest = formulas::InterestBlockRuns(in.loan_concept.cpt_int, in.loan.modalidad);
  const bool charge = formulas::ChargeBlockRuns(in.loan_concept.cpt_adic, in.loan.tasa_a);
  // With both gates holding, or neither, a single row cannot be told apart and stays kEither.
  if (interest != charge) return interest ? RowKind::kInterest : RowKind::kCharge;
  return RowKind::kEither;
}

std::string Amount(double value) { return FormatAmount(value); }

std::string InterestInputs(const LoanInput& in) {
  return "the interest's inputs: SLDMSP.Saldo " + Amount(in.balance.saldo) + ", CMP.Descuento " +
         Amount(in.loan_concept.descuento) + ", MSP.Tasa_I " + Amount(in.loan.tasa_i);
}

std::string ChargeInputs(const LoanInput& in, const PayrollType& type) {
  return "the charge's inputs: MSP.Tasa_A " + Amount(in.loan.tasa_a) + ", MSP.Valor " +
         Amount(in.loan.valor) + ", TNM.Factor " + Amount(type.factor) + ", TNM.Divisor " +
         Amount(type.divisor);
}

}  // namespace

void KindsOf(const LoanInput& in, std::span<const PostedRow> rows, std::vector<RowKind>& kinds) {
  // The codes are compared as the rows carry them, already cut to the field, so two concept codes
  // that differ only beyond the cut count as one shared code.
  const std::string_view interest_code = PostedCode(in.loan_concept.cpt_int);
  const std::string_view charge_code = PostedCode(in.loan_concept.cpt_adic);
  // The caller's vector is emptied and refilled, leaving exactly one kind for each row.
  kinds.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view code = rows[i].concepto;
    if (code != interest_code && code != charge_code)
      kinds.push_back(RowKind::kOther);
    else if (interest_code != charge_code)
      kinds.push_back(code == interest_code ? RowKind::kInterest : RowKind::kCharge);
    else
      kinds.push_back(SharedCodeKind(in, rows, i));
  }
}

void CheckAmounts(const LoanInput& in, const PayrollType& type, std::span<const PostedRow> rows,
                  std::span<const RowKind> kinds, bool built_module) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Both infinities and NaN stop here; zero and negative amounts pass.
    if (std::isfinite(rows[i].valor)) continue;
    std::string problem = "the module posted " + Amount(rows[i].valor) + " under code " +
                          Quoted(rows[i].concepto) + ", not a finite amount";
    // The formulas' inputs explain an amount only when the built module computed it, so for
    // another module the message ends at the code. A kEither row lists both sets of inputs.
    if (built_module) {
      const RowKind kind = kinds[i];
      if (kind == RowKind::kInterest || kind == RowKind::kEither) problem += "; " + InterestInputs(in);
      if (kind == RowKind::kCharge || kind == RowKind::kEither) problem += "; " + ChargeInputs(in, type);
    }
    // The code and amount are also set as fields of the error, apart from its message.
    LoanError error(InputError("MSP", Quoted(in.loan.prestamo), "", problem), in.loan.prestamo);
    error.concepto = rows[i].concepto;
    error.amount = rows[i].valor;
    throw error;
  }
}

}  // namespace duxam::batch
