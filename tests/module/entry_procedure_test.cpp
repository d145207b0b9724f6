// The entry procedure through the module's C interface, as the host drives
// it: records filled through ZD90, answers given through KVRT sources.
#include <gtest/gtest.h>

#include <cmath>

#include "support/host_fixture.hpp"

namespace duxam::testing {
namespace {

// A loan whose interest (normal mode, 360-day basis) and charge are both
// positive: balance 10,000 at 12 % for 30 days gives 100; the charge of 3 %
// on 10,000 for 30 days, factor 2, divisor 1 gives 18.
class EntryProcedure : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    variables["MSP:TpCalcInt"] = "N";
    balance = 10'000;
    PutText(msp(), MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, "P-1");
    PutText(msp(), MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, "A");
    PutReal(msp(), MSP_TASA_I_OFFSET, 12);
    PutReal(msp(), MSP_VALOR_OFFSET, 10'000);
    PutReal(msp(), MSP_TASA_A_OFFSET, 3);
    PutDate(cpr(), CPR_F_INI_OFFSET, 2026, 4, 1);
    PutDate(cpr(), CPR_F_FIN_OFFSET, 2026, 4, 30);
    PutText(cmp(), CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM, "C1");
    PutText(cmp(), CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INT");
    PutText(cmp(), CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, "ADC");
    PutReal(tnm(), TNM_MAX_DIAS_OFFSET, 30);
    PutReal(tnm(), TNM_FACTOR_OFFSET, 2);
    PutReal(tnm(), TNM_DIVISOR_OFFSET, 1);
  }

  std::vector<std::string> PostedConcepts() const {
    std::vector<std::string> codes;
    for (const Row& row : ConceptTable()) codes.push_back(row.concepto);
    return codes;
  }
};

using Codes = std::vector<std::string>;

TEST_F(EntryProcedure, BothAmountsPostedInterestFirst) {
  CallDuxam();
  const auto rows = ConceptTable();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].concepto, "INT");
  EXPECT_EQ(rows[0].valor, 100);
  EXPECT_EQ(rows[1].concepto, "ADC");
  EXPECT_EQ(rows[1].valor, 18);
}

// The interest block runs only for a concept code that is not blank and the
// modalities "A" and "V" exactly; the charge block runs regardless.
TEST_F(EntryProcedure, InterestBlockGates) {
  struct Case {
    const char* cpt_int;
    const char* modalidad;
    bool interest;
  };
  const Case cases[] = {{"INT", "A", true}, {"INT", "V", true},  {"INT", "a", false},
                        {"INT", "v", false}, {"INT", "X", false}, {"INT", "", false},
                        {"", "A", false},    {"    ", "A", false}, {" I", "A", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Cpt_Int \"") + c.cpt_int + "\" Modalidad \"" + c.modalidad + '"');
    TAB_N_FREE();
    variable_calls.clear();
    PutText(cmp(), CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, c.cpt_int);
    PutText(msp(), MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, c.modalidad);
    CallDuxam();
    EXPECT_EQ(VariableReads("MSP:TpCalcInt"), c.interest ? 1u : 0u);
    const Codes expected = c.interest ? Codes{c.cpt_int, "ADC"} : Codes{"ADC"};
    EXPECT_EQ(PostedConcepts(), expected);
  }
}

TEST_F(EntryProcedure, ChargeBlockGates) {
  struct Case {
    const char* cpt_adic;
    double tasa_a;
    bool charge;
  };
  const Case cases[] = {{"ADC", 3, true},   {"ADC", 0, false}, {"ADC", -3, false},
                        {"", 3, false},     {"   ", 3, false}, {"ADC", std::nan(""), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Cpt_Adic \"") + c.cpt_adic + "\" Tasa_A " + std::to_string(c.tasa_a));
    TAB_N_FREE();
    balance_calls.clear();
    PutText(cmp(), CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, c.cpt_adic);
    PutReal(msp(), MSP_TASA_A_OFFSET, c.tasa_a);
    CallDuxam();
    EXPECT_EQ(balance_calls.size(), c.charge ? 2u : 1u);  // the interest asks once
    EXPECT_EQ(PostedConcepts(), (c.charge ? Codes{"INT", "ADC"} : Codes{"INT"}));
  }
}

TEST_F(EntryProcedure, LongConceptCodesArePostedAsTheirFirstFourCharacters) {
  PutText(cmp(), CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INTER");
  PutText(cmp(), CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, "ADICIONAL-01");
  CallDuxam();
  EXPECT_EQ(PostedConcepts(), (Codes{"INTE", "ADIC"}));
}

// The row buffer is not cleared: the host's bytes outside TAB_N:Concepto and
// TAB_N:Valor reach every row the call adds.
TEST_F(EntryProcedure, RowsCarryTheBuffersOtherBytes) {
  unsigned char* buffer = TAB_N_BUFFER();
  for (std::size_t i = 0; i < TAB_N_ROW_SIZE; ++i) buffer[i] = static_cast<unsigned char>(0x5A ^ i);
  const std::vector<unsigned char> before(buffer, buffer + TAB_N_ROW_SIZE);
  CallDuxam();
  const auto rows = ConceptTable();
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& row : rows) {
    for (std::size_t i = TAB_N_CONCEPTO_ROOM; i < TAB_N_ROW_SIZE; ++i) {
      if (i >= TAB_N_VALOR_OFFSET && i < TAB_N_VALOR_OFFSET + 8) continue;
      EXPECT_EQ(row.bytes[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(EntryProcedure, SecondCallPostsAgain) {
  CallDuxam();
  CallDuxam();
  EXPECT_EQ(PostedConcepts(), (Codes{"INT", "ADC", "INT", "ADC"}));
}

TEST_F(EntryProcedure, AmountsNotAboveZeroAreNotPosted) {
  balance = 0;
  CallDuxam();
  EXPECT_TRUE(ConceptTable().empty());
}

// Balances are asked with the record texts up to their zero bytes, untrimmed,
// and the options 0, 0, 0.
TEST_F(EntryProcedure, BalanceCallArguments) {
  PutText(msp(), MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, " P-1 ");
  PutText(cmp(), CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM, "0123456789");  // fills its room
  CallDuxam();
  ASSERT_EQ(balance_calls.size(), 2u);
  for (const BalanceCall& call : balance_calls) {
    EXPECT_EQ(call.text1, " P-1 ");
    EXPECT_EQ(call.text2, "0123456789");
    EXPECT_EQ(call.option3, 0u);
    EXPECT_EQ(call.option4, 0u);
    EXPECT_EQ(call.option5, 0u);
  }
}

}  // namespace
}  // namespace duxam::testing
