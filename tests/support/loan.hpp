// A host fixture with one loan (struct Loan in support/loan_record.hpp).
#pragma once

#include <string>

#include "support/host_fixture.hpp"
#include "support/loan_record.hpp"

namespace duxam::testing {

// A host fixture with one loan: Run() loads it and calls the module once
// with an empty concept table and no calls recorded yet.
class LoanFixture : public HostFixture {
 protected:
  void Run(const Loan& loan) {
    ClearHostState();
    variable_calls.clear();
    balance_calls.clear();
    stop_texts.clear();
    loan.Load();
    CallDuxam();
  }

  // The amount posted under a concept code; 0 when there is no such row.
  static double Posted(const std::string& code) {
    for (const Row& row : ConceptTable())
      if (row.concepto == code) return row.valor;
    return 0;
  }

  static std::int32_t LoanPer_I() { return GetLong(MSP_RECORD(), MSP_PER_I_OFFSET); }
  static DateBytes LoanF_Ult_Int() { return GetDate(MSP_RECORD(), MSP_F_ULT_INT_OFFSET); }
};

}  // namespace duxam::testing
