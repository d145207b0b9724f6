// A loan with its concept, period and payroll type written into the
// calling thread's records before the module's call, and the loan fields
// the module may fill read back after it.
#pragma once

#include <cstdint>

#include "batch/store/loader.hpp"

namespace duxam::batch {

// Writes the four records of one call into the calling thread's ZD90
// buffers, each zero-filled first: every field at its offset, texts as
// CSTRINGs with zeros to the end of their room.
void LoadRecords(const Loan& loan, const LoanConcept& loan_concept, const PayrollPeriod& period,
                 const PayrollType& type);

// The two loan fields the module may fill, as the MSP record holds them now.
struct LoanUpdate {
  DateField f_ult_int{};
  std::int32_t per_i = 0;
};
LoanUpdate ReadLoanUpdate();

}  // namespace duxam::batch
