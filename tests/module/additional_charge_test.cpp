// The additional charge through the module, as the host sees it. The base
// case is the worked example: 3 % of 10,000 for 16 days, factor 2, divisor
// 1 is 9.6, posted unrounded.
#include <gtest/gtest.h>

#include "support/loan.hpp"

namespace duxam::testing {
namespace {

class AdditionalCharge : public LoanFixture {
 protected:
  static Loan ChargeLoan() {
    Loan loan;
    loan.cpt_int = "";  // no interest: only the charge asks for the balance
    loan.cpt_adic = "ADC";
    loan.tasa_a = 3;
    loan.valor = 10'000;
    loan.factor = 2;
    loan.divisor = 1;
    loan.max_dias = 16;
    return loan;
  }
};

TEST_F(AdditionalCharge, Cases) {
  struct Case {
    const char* what;
    double monto_min;
    double balance;
    double max_dias;
    double divisor;
    double descuento;
    double charge;  // 0: no row
    std::size_t balances;
  };
  const Case cases[] = {
      {"worked example", 0, 10'000, 16, 1, 0, 9.6, 1},
      {"15 days", 0, 10'000, 15, 1, 0, 9, 1},
      {"amount equal to the minimum", 10'000, 10'000, 16, 1, 0, 0, 0},
      {"amount just above the minimum", 9'999.99, 10'000, 16, 1, 0, 9.6, 1},
      {"balance 0", 0, 0, 16, 1, 0, 0, 1},
      {"balance 0.01: charged in full", 0, 0.01, 16, 1, 0, 9.6, 1},
      {"cap 0", 0, 10'000, 0, 1, 0, 0, 1},
      {"the cap is the day count", 0, 10'000, 20, 1, 0, 12, 1},
      {"deduction plays no part", 0, 10'000, 16, 1, 50'000, 9.6, 1},
      {"negative divisor", 0, 10'000, 16, -1, 0, 0, 1},
      {"divisor 0", 0, 10'000, 16, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    balance = c.balance;
    Loan loan = ChargeLoan();
    loan.monto_min = c.monto_min;
    loan.max_dias = c.max_dias;
    loan.divisor = c.divisor;
    loan.descuento = c.descuento;
    Run(loan);
    EXPECT_EQ(Posted("ADC"), c.charge);
    EXPECT_EQ(ConceptTable().size(), c.charge > 0 ? 1u : 0u);
    EXPECT_EQ(balance_calls.size(), c.balances);
  }
}

// The charge sets its own days and balance: what the interest left in the
// work area (a balance net of a large deduction, other days) does not
// reach it.
TEST_F(AdditionalCharge, IndependentOfTheInterest) {
  variables["MSP:TpCalcInt"] = "N";
  balance = 10'000;
  Loan loan = ChargeLoan();
  loan.cpt_int = "INT";
  loan.descuento = 20'000;  // the interest's net balance is negative
  Run(loan);
  EXPECT_EQ(Posted("INT"), 0);
  EXPECT_EQ(Posted("ADC"), 9.6);
  EXPECT_EQ(balance_calls.size(), 2u);
}

}  // namespace
}  // namespace duxam::testing
