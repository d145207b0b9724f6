// The calculation type chooses the interest routine. A loan whose two modes
// give different amounts shows which ran: 31 days of January at 12 % on
// 36,000 give 372 in normal mode (31 period days over 360); from a last
// interest on 31 December, day-count mode counts 30/360 days and gives 360,
// and it fills the empty interest period with the 31 period days.
#include <gtest/gtest.h>

#include "support/loan.hpp"

namespace duxam::testing {
namespace {

class CalculationType : public LoanFixture {
 protected:
  void SetUp() override {
    LoanFixture::SetUp();
    balance = 36'000;
    loan.max_dias = 31;
    loan.f_ult_int = Date(2025, 12, 31);
  }
  Loan loan;
};

TEST_F(CalculationType, OnlyNSelectsNormalMode) {
  struct Case {
    const char* value;
    bool normal;
  };
  const Case cases[] = {
      {"N", true},     {"n", true},      {"N   ", true},  {"N       tail", true},
      {"D", false},    {"d", false},     {"X", false},    {"NO", false},
      {"", false},     {" N", false},    {"NORMAL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MSP:TpCalcInt \"") + c.value + '"');
    variables["MSP:TpCalcInt"] = c.value;
    Run(loan);
    EXPECT_EQ(Posted("INT"), c.normal ? 372 : 360);
    EXPECT_EQ(LoanPer_I(), c.normal ? 0 : 31);
  }
}

// Without a value the service gives the default "N".
TEST_F(CalculationType, MissingVariableGivesTheDefault) {
  Run(loan);
  EXPECT_EQ(Posted("INT"), 372);
}

TEST_F(CalculationType, ReadOnceWithItsArguments) {
  variables["MSP:TpCalcInt"] = "N";
  Run(loan);
  ASSERT_EQ(variable_calls.size(), 1u);
  ExpectVariableRead(variable_calls[0], "MSP:TpCalcInt", "Tipo de Calculo De Interses N-Normal , D-Dias",
                     "Afanumerica", "N");
  // The variable is read before the balance is asked.
  EXPECT_EQ(balance_calls.size(), 1u);
}

}  // namespace
}  // namespace duxam::testing
