// Normal-mode interest through the module, as the host sees it.
#include <gtest/gtest.h>

#include "support/loan.hpp"

namespace duxam::testing {
namespace {

class NormalMode : public LoanFixture {
 protected:
  void SetUp() override {
    LoanFixture::SetUp();
    variables["MSP:TpCalcInt"] = "N";
  }
};

TEST_F(NormalMode, Cases) {
  struct Case {
    const char* what;
    double balance;
    double descuento;
    const char* base;
    DateBytes f_ini, f_fin;
    double max_dias;
    double tasa_i;
    double interest;  // 0: no row
  };
  const DateBytes jan1 = Date(2026, 1, 1), jan31 = Date(2026, 1, 31);
  const Case cases[] = {
      // The worked example: 31 days capped at 30, 10,000.40 rounds to 10,000.
      {"basis 360", 10'000.40, 0, "", jan1, jan31, 30, 12, 100},
      {"basis J, leap year: 98.36", 10'000.40, 0, "J", Date(2024, 1, 1), Date(2024, 1, 31), 30, 12, 98},
      {"basis J, common year: 98.63", 10'000.40, 0, "J", jan1, jan31, 30, 12, 99},
      // A period spanning the new year takes the year of its last day:
      // 10,000 x 0.12 / 366 x 30 = 98.36.
      {"basis J, across into a leap year", 10'000, 0, "J", Date(2023, 12, 17), Date(2024, 1, 15), 45, 12, 98},
      {"basis j is 360", 10'000, 0, "j", jan1, jan31, 30, 12, 100},
      {"basis \" J\" is 360", 10'000, 0, " J", jan1, jan31, 30, 12, 100},
      {"basis X is 360", 10'000, 0, "X", jan1, jan31, 30, 12, 100},
      // 36,000 x 0.12 / 360 x 31 = 372; on basis J, 36,500 x 0.12 / 365 x 31 = 372.
      {"31 days uncapped, 360", 36'000, 0, "", jan1, jan31, 31, 12, 372},
      {"31 days uncapped, J", 36'500, 0, "J", jan1, jan31, 45, 12, 372},
      {"deduction first: 10,001 gives 100.01", 10'250.60, 250, "", jan1, jan31, 30, 12, 100},
      {"product 0.4", 40, 0, "", jan1, jan31, 30, 12, 0},
      {"balance below the deduction", 100, 250, "", jan1, jan31, 30, 12, 0},
      {"cap 0", 10'000, 0, "", jan1, jan31, 0, 12, 0},
      {"rate 0", 10'000, 0, "", jan1, jan31, 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    balance = c.balance;
    Loan loan;
    loan.descuento = c.descuento;
    loan.base = c.base;
    loan.f_ini = c.f_ini;
    loan.f_fin = c.f_fin;
    loan.max_dias = c.max_dias;
    loan.tasa_i = c.tasa_i;
    Run(loan);
    EXPECT_EQ(Posted("INT"), c.interest);
    EXPECT_EQ(ConceptTable().size(), c.interest > 0 ? 1u : 0u);
    EXPECT_EQ(balance_calls.size(), 1u);  // also when nothing comes of it
  }
}

// Normal mode writes nothing into the loan and reads no diagnostic switch.
TEST_F(NormalMode, LeavesTheLoanAlone) {
  balance = 10'000;
  Loan loan;
  loan.f_prestamo = Date(2025, 3, 15);
  Run(loan);
  EXPECT_EQ(LoanPer_I(), 0);
  EXPECT_EQ(LoanF_Ult_Int(), (DateBytes{0, 0, 0, 0}));
  EXPECT_EQ(VariableReads("MSPDEBUGINT"), 0u);
}

}  // namespace
}  // namespace duxam::testing
