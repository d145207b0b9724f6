// Day-count-mode interest through the module, as the host sees it.
#include <gtest/gtest.h>

#include "support/loan.hpp"

namespace duxam::testing {
namespace {

constexpr DateBytes kNoDate = {0, 0, 0, 0};

class DayCountMode : public LoanFixture {
 protected:
  void SetUp() override {
    LoanFixture::SetUp();
    variables["MSP:TpCalcInt"] = "D";
  }

  // Due in January 2026: last interest on 31 December, period 31 days.
  static Loan DueLoan() {
    Loan loan;
    loan.f_ult_int = Date(2025, 12, 31);
    loan.per_i = 31;
    loan.max_dias = 31;
    return loan;
  }

  // Not due in January 2026: last interest on 1 January, period 31 days.
  static Loan NotDueLoan() {
    Loan loan = DueLoan();
    loan.f_ult_int = Date(2026, 1, 1);
    return loan;
  }
};

// The empty last-interest date takes the loan date, the empty interest
// period the capped period days; both stay in the loan record whether or
// not interest results. Filled fields are never changed.
TEST_F(DayCountMode, EmptyInterestFieldsAreFilled) {
  struct Case {
    const char* what;
    DateBytes f_prestamo, f_ult_int;
    std::int32_t per_i;
    DateBytes f_ini, f_fin;
    DateBytes f_ult_int_after;
    std::int32_t per_i_after;
    bool interest;
  };
  const Case cases[] = {
      // 15 March + 30 = 14 April: after 31 March, before 30 April.
      {"filled, not due", Date(2026, 3, 15), kNoDate, 0, Date(2026, 3, 1), Date(2026, 3, 31),
       Date(2026, 3, 15), 30, false},
      {"filled, due", Date(2026, 3, 15), kNoDate, 0, Date(2026, 4, 1), Date(2026, 4, 30),
       Date(2026, 3, 15), 30, true},
      {"date before the loan date stays", Date(2026, 3, 15), Date(2026, 2, 28), 0,
       Date(2026, 4, 1), Date(2026, 4, 30), Date(2026, 2, 28), 30, true},
      {"negative period stays", Date(2026, 3, 15), Date(2026, 3, 31), -5, Date(2026, 4, 1),
       Date(2026, 4, 30), Date(2026, 3, 31), -5, true},
      {"a field that holds no real date is replaced", Date(2026, 3, 15), {40, 13, 0xE9, 0x07}, 0,
       Date(2026, 4, 1), Date(2026, 4, 30), Date(2026, 3, 15), 30, true},
  };
  balance = 36'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loan loan;
    loan.f_prestamo = c.f_prestamo;
    loan.f_ult_int = c.f_ult_int;
    loan.per_i = c.per_i;
    loan.f_ini = c.f_ini;
    loan.f_fin = c.f_fin;
    Run(loan);
    EXPECT_EQ(LoanF_Ult_Int(), c.f_ult_int_after);
    EXPECT_EQ(LoanPer_I(), c.per_i_after);
    EXPECT_EQ(Posted("INT") > 0, c.interest);
    EXPECT_EQ(balance_calls.size(), 1u);
  }
}

TEST_F(DayCountMode, WorkedExample) {
  // 965.70 less 25.25 is 940.45, rounded 940. From 31 December 2023 to
  // 31 January 2024: 30 days on 30/360 give 9.4, so 9; 31 actual days over
  // the leap year's 366 give 9.554, so 10.
  balance = 965.70;
  Loan loan = DueLoan();
  loan.descuento = 25.25;
  loan.f_ult_int = Date(2023, 12, 31);
  loan.f_ini = Date(2024, 1, 1);
  loan.f_fin = Date(2024, 1, 31);
  Run(loan);
  EXPECT_EQ(Posted("INT"), 9);
  loan.base = "J";
  Run(loan);
  EXPECT_EQ(Posted("INT"), 10);
}

// The cut-off is the last of the period's capped days. From 31 December on
// 36,000 (36,500 on basis J) at 12 %: 30/360 gives 29 days (348) to
// 30 January and 30 days (360) to 31 January; actual days give 30 (360) and
// 31 (372).
TEST_F(DayCountMode, CutOffFollowsTheCap) {
  struct Case {
    const char* base;
    double balance;
    double max_dias;
    double interest;
  };
  const Case cases[] = {{"", 36'000, 30, 348}, {"", 36'000, 31, 360}, {"", 36'000, 45, 360},
                        {"J", 36'500, 30, 360}, {"J", 36'500, 31, 372}, {"j", 36'000, 30, 348}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("base \"") + c.base + "\" cap " + std::to_string(c.max_dias));
    balance = c.balance;
    Loan loan = DueLoan();
    loan.per_i = 30;
    loan.base = c.base;
    loan.max_dias = c.max_dias;
    Run(loan);
    EXPECT_EQ(Posted("INT"), c.interest);
  }
}

TEST_F(DayCountMode, DueBoundaryAndFebruaryRule) {
  struct Case {
    const char* what;
    DateBytes f_ult_int;
    std::int32_t per_i;
    DateBytes f_ini, f_fin;
    bool due;
  };
  const Case cases[] = {
      {"A equals B", Date(2025, 12, 31), 31, Date(2026, 1, 1), Date(2026, 1, 31), true},
      {"A after B", Date(2026, 1, 1), 31, Date(2026, 1, 1), Date(2026, 1, 31), false},
      // 31 January + 30 = 2 March = 28 February + 2.
      {"February excess", Date(2026, 1, 31), 30, Date(2026, 2, 1), Date(2026, 2, 28), true},
      // 31 January + 30 = 1 March = 29 February + 1; one day more is not due.
      {"leap February", Date(2024, 1, 31), 30, Date(2024, 2, 1), Date(2024, 2, 29), true},
      {"leap February, a day late", Date(2024, 1, 31), 31, Date(2024, 2, 1), Date(2024, 2, 29), false},
  };
  balance = 36'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loan loan;
    loan.f_ult_int = c.f_ult_int;
    loan.per_i = c.per_i;
    loan.f_ini = c.f_ini;
    loan.f_fin = c.f_fin;
    loan.max_dias = 31;
    Run(loan);
    EXPECT_EQ(Posted("INT") > 0, c.due);
    EXPECT_EQ(VariableReads("MSPDEBUGINT"), c.due ? 0u : 1u);
  }
}

// A 30/360 count from 31 January to 28 February is 27 days: 36,000 at 12 %
// gives 324.
TEST_F(DayCountMode, ThirtyThreeSixtyCountsDaysOfTheMonthAsTheyAre) {
  balance = 36'000;
  Loan loan;
  loan.f_ult_int = Date(2026, 1, 31);
  loan.per_i = 28;
  loan.f_ini = Date(2026, 2, 1);
  loan.f_fin = Date(2026, 2, 28);
  Run(loan);
  EXPECT_EQ(Posted("INT"), 324);
}

// No sign is tested before the product: a negative net balance over a
// negative count is a positive interest. Net -1,000; from 10 February back
// to the cut-off of 31 January, 30/360 gives -9 days: -1,000 x 0.12 / 360 x -9 = 3.
TEST_F(DayCountMode, TwoNegativesMakeAPositiveInterest) {
  balance = 100;
  Loan loan;
  loan.descuento = 1'100;
  loan.f_ult_int = Date(2026, 2, 10);
  loan.per_i = -30;
  loan.max_dias = 31;
  Run(loan);
  EXPECT_EQ(Posted("INT"), 3);
}

TEST_F(DayCountMode, DiagnosticSwitchTexts) {
  struct Case {
    const char* value;  // nullptr: the variable has no value
    bool shown;
  };
  const Case cases[] = {{"S", true},    {"s", true},   {"S   ", true}, {"SI", false},
                        {" S", false},  {"0", false},  {"", false},    {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("MSPDEBUGINT \"") + c.value + '"' : "no value");
    if (c.value) variables["MSPDEBUGINT"] = c.value;
    else variables.erase("MSPDEBUGINT");
    Run(NotDueLoan());
    EXPECT_EQ(stop_texts.size(), c.shown ? 1u : 0u);
    EXPECT_TRUE(ConceptTable().empty());
  }
}

TEST_F(DayCountMode, DiagnosticReadWithItsArguments) {
  Run(NotDueLoan());
  ASSERT_EQ(variable_calls.size(), 2u);
  ExpectVariableRead(variable_calls[1], "MSPDEBUGINT", "Visualizar Generacion de Intereses", "Numerica", "0");
}

TEST_F(DayCountMode, WholeMessage) {
  variables["MSPDEBUGINT"] = "S";
  Loan loan;
  loan.prestamo = "PR-7  ";
  loan.empleado = " E-42 ";
  loan.f_ult_int = Date(2026, 3, 5);
  loan.per_i = 30;
  loan.f_ini = Date(2026, 2, 1);
  loan.f_fin = Date(2026, 2, 28);
  Run(loan);
  ASSERT_EQ(stop_texts.size(), 1u);
  EXPECT_EQ(stop_texts[0],
            "Prestamo PR-7 empleado  E-42 Intereses No Generados  MSP:F_Ult_Int 05.03.2026"
            " + MSP:Per_I 30 Mayor que CPR:F_Fin 28.02.2026 +  DiasExc# 2");

  // A negative period, and a period end with no February excess.
  loan.f_ult_int = Date(2027, 1, 10);
  loan.per_i = -5;
  loan.f_ini = Date(2026, 12, 1);
  loan.f_fin = Date(2026, 12, 31);
  Run(loan);
  ASSERT_EQ(stop_texts.size(), 1u);
  EXPECT_EQ(stop_texts[0],
            "Prestamo PR-7 empleado  E-42 Intereses No Generados  MSP:F_Ult_Int 10.01.2027"
            " + MSP:Per_I -5 Mayor que CPR:F_Fin 31.12.2026 +  DiasExc# 0");
}

// A loan with neither a last-interest date nor a loan date has no date to
// count from: it is not due (instead of running from the calendar's first
// day), and its message shows the empty date. The period default and the
// balance call still happen.
TEST_F(DayCountMode, NoDateToCountFromIsNotDue) {
  variables["MSPDEBUGINT"] = "S";
  balance = 36'000;
  Loan loan;
  loan.empleado = "E-1";
  Run(loan);
  EXPECT_TRUE(ConceptTable().empty());
  EXPECT_EQ(LoanF_Ult_Int(), kNoDate);
  EXPECT_EQ(LoanPer_I(), 30);
  EXPECT_EQ(balance_calls.size(), 1u);
  ASSERT_EQ(stop_texts.size(), 1u);
  EXPECT_EQ(stop_texts[0],
            "Prestamo P-1 empleado E-1 Intereses No Generados  MSP:F_Ult_Int "
            " + MSP:Per_I 30 Mayor que CPR:F_Fin 31.01.2026 +  DiasExc# 0");
}

// The user goes on: the additional charge still runs. The user ends: the
// host application ends with the runtime's exit status.
TEST_F(DayCountMode, StopChoices) {
  variables["MSPDEBUGINT"] = "S";
  balance = 10'000;
  Loan loan = NotDueLoan();
  loan.cpt_adic = "ADC";
  loan.tasa_a = 3;
  loan.valor = 10'000;
  loan.divisor = 1;
  loan.factor = 2;
  loan.max_dias = 16;  // the charge's worked example: 9.6
  Run(loan);
  ASSERT_EQ(stop_texts.size(), 1u);
  EXPECT_EQ(Posted("ADC"), 9.6);

  stop_goes_on = false;
  EXPECT_EXIT(Run(loan), ::testing::ExitedWithCode(RT_STOP_EXIT_STATUS), "");
}

// What one call asks of the service library, by path.
TEST_F(DayCountMode, ServiceCallsPerCall) {
  struct Case {
    const char* what;
    Loan loan;
    std::vector<std::string> variables_read;
    std::size_t balances;
  };
  Loan with_charge = DueLoan();
  with_charge.cpt_adic = "ADC";
  with_charge.tasa_a = 3;
  with_charge.valor = 10'000;
  Loan not_due_with_charge = with_charge;
  not_due_with_charge.f_ult_int = Date(2026, 1, 1);
  Loan charge_below_minimum = with_charge;
  charge_below_minimum.monto_min = 10'000;
  Loan no_interest = with_charge;
  no_interest.cpt_int = "";
  const Case cases[] = {
      {"due", DueLoan(), {"MSP:TpCalcInt"}, 1},
      {"not due", NotDueLoan(), {"MSP:TpCalcInt", "MSPDEBUGINT"}, 1},
      {"due, with charge", with_charge, {"MSP:TpCalcInt"}, 2},
      {"not due, with charge", not_due_with_charge, {"MSP:TpCalcInt", "MSPDEBUGINT"}, 2},
      {"charge below its minimum", charge_below_minimum, {"MSP:TpCalcInt"}, 1},
      {"no interest concept", no_interest, {}, 1},
  };
  balance = 36'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(c.loan);
    std::vector<std::string> read;
    for (const VariableCall& call : variable_calls) read.push_back(call.name);
    EXPECT_EQ(read, c.variables_read);
    EXPECT_EQ(balance_calls.size(), c.balances);
  }
}

TEST_F(DayCountMode, BothAmountsPostedInterestFirst) {
  balance = 36'000;
  Loan loan = DueLoan();
  loan.cpt_adic = "ADC";
  loan.tasa_a = 3;
  loan.valor = 10'000;
  Run(loan);
  const auto rows = ConceptTable();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].concepto, "INT");
  EXPECT_EQ(rows[0].valor, 360);  // 30/360 days from 31 December to 31 January
  EXPECT_EQ(rows[1].concepto, "ADC");
  EXPECT_EQ(rows[1].valor, 9.3);  // 3 % of 10,000 x 31 days x 1 / 1,000
}

}  // namespace
}  // namespace duxam::testing
