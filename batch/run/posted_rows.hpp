// What the host can tell of a loan's posted rows: whether each is the
// interest or the additional charge, and that each amount can be stored.
//
// A module loaded by path shows the host only its rows (a code and an
// amount), so a row is told apart by what the loan's own rows say: by its
// code where the concept's two codes differ, by its place where the loan
// posted two rows under the one code (interest first), by the module's
// block gates where only one of them holds, and otherwise not at all.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "batch/run/module_call.hpp"
#include "batch/store/payroll_store.hpp"

namespace duxam::batch {

enum class RowKind {
  kInterest,
  kCharge,
  kEither,  // interest or charge, posted under the code both share
  kOther,   // under neither of the concept's codes (a module other than the built one)
};

// The code a row carries when the module posts a concept code: what the
// row's CSTRING field holds of it.
std::string_view PostedCode(std::string_view code);

// The kind of each of the loan's rows, in their order.
void KindsOf(const LoanInput& in, std::span<const PostedRow> rows, std::vector<RowKind>& kinds);

// Throws LoanError (with the code and the amount) for the first row whose
// amount is not a finite number, which the payroll database cannot hold:
// naming the loan, the code and the amount, and, for the built module, the
// inputs of the formula that gave it as the loan's rows (and its payroll
// type's) hold them.
void CheckAmounts(const LoanInput& in, const PayrollType& type, std::span<const PostedRow> rows, std::span<const RowKind> kinds,
                  bool built_module);

}  // namespace duxam::batch
