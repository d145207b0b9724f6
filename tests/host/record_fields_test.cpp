// The record views read each field at the byte offset the host's data
// library gives it. Fields are written here at literal offsets, so that a
// wrong constant in the public header shows too.
#include "host/records.hpp"

#include <gtest/gtest.h>

#include "support/day_printing.hpp"
#include "support/host_fixture.hpp"

namespace duxam::host {
namespace {

using duxam::testing::ClearHostState;
using duxam::testing::PutDate;
using duxam::testing::PutLong;
using duxam::testing::PutReal;
using duxam::testing::PutText;

class RecordFields : public ::testing::Test {
 protected:
  void SetUp() override { ClearHostState(); }
};

// A value whose 8 bytes all differ, so that a shifted read shows.
constexpr double kDistinctBytes = -1.2345678901234567e-123;

TEST_F(RecordFields, LoanFieldsAtTheirOffsets) {
  unsigned char* r = MSP_RECORD();
  PutText(r, 0, 21, "EMP-0042");
  PutText(r, 21, 57, "PR-2026-0007");
  PutDate(r, 78, 2026, 3, 15);
  PutReal(r, 82, 10'000.5);
  PutText(r, 127, 2, "V");
  PutReal(r, 129, kDistinctBytes);
  PutLong(r, 145, -31);
  PutDate(r, 161, 2025, 12, 31);
  PutReal(r, 175, 3.25);
  PutText(r, 185, 71, "J");

  const MSP msp;
  EXPECT_EQ(msp.Empleado(), "EMP-0042");
  EXPECT_EQ(msp.Prestamo(), "PR-2026-0007");
  EXPECT_EQ(msp.F_Prestamo(), DATE(3, 15, 2026));
  EXPECT_EQ(msp.Valor(), 10'000.5);
  EXPECT_EQ(msp.Modalidad(), "V");
  EXPECT_EQ(msp.Tasa_I(), kDistinctBytes);
  EXPECT_EQ(msp.Per_I(), DayCount{-31});
  EXPECT_EQ(msp.F_Ult_Int(), DATE(12, 31, 2025));
  EXPECT_EQ(msp.Tasa_A(), 3.25);
  EXPECT_EQ(msp.Base(), "J");
}

TEST_F(RecordFields, PeriodConceptAndTypeFieldsAtTheirOffsets) {
  PutDate(CPR_RECORD(), 203, 2026, 1, 1);
  PutDate(CPR_RECORD(), 207, 2026, 1, 31);
  PutText(CMP_RECORD(), 36, 10, "PRE01");
  PutText(CMP_RECORD(), 46, 5, "I01");
  PutReal(CMP_RECORD(), 51, kDistinctBytes);
  PutText(CMP_RECORD(), 69, 13, "ADIC");
  PutReal(CMP_RECORD(), 82, 500.0);
  PutReal(TNM_RECORD(), 36, 1.5);
  PutReal(TNM_RECORD(), 44, kDistinctBytes);
  PutReal(TNM_RECORD(), 52, 30.9);

  const CPR cpr;
  const CMP cmp;
  const TNM tnm;
  EXPECT_EQ(cpr.F_Ini(), DATE(1, 1, 2026));
  EXPECT_EQ(cpr.F_Fin(), DATE(1, 31, 2026));
  EXPECT_EQ(cmp.Codigo(), "PRE01");
  EXPECT_EQ(cmp.Cpt_Int(), "I01");
  EXPECT_EQ(cmp.Descuento(), kDistinctBytes);
  EXPECT_EQ(cmp.Cpt_Adic(), "ADIC");
  EXPECT_EQ(cmp.Monto_Min(), 500.0);
  EXPECT_EQ(tnm.Divisor(), 1.5);
  EXPECT_EQ(tnm.Factor(), kDistinctBytes);
  EXPECT_EQ(tnm.Max_Dias(), 30.9);
}

// A text without a zero byte is read up to its room and never past it; the
// loan's year basis runs to the end of the record.
TEST_F(RecordFields, TextsStopAtTheirRoom) {
  unsigned char* msp_record = MSP_RECORD();
  std::memset(msp_record, 'x', MSP_RECORD_SIZE);
  std::memset(CMP_RECORD(), 'y', CMP_RECORD_SIZE);
  const MSP msp;
  const CMP cmp;
  EXPECT_EQ(msp.Empleado(), std::string(21, 'x'));
  EXPECT_EQ(msp.Prestamo(), std::string(57, 'x'));
  EXPECT_EQ(msp.Modalidad(), "xx");
  EXPECT_EQ(msp.Base(), std::string(71, 'x'));
  EXPECT_EQ(cmp.Codigo(), std::string(10, 'y'));
  EXPECT_EQ(cmp.Cpt_Int(), std::string(5, 'y'));
  EXPECT_EQ(cmp.Cpt_Adic(), std::string(13, 'y'));
}

// Trailing blanks are part of a CSTRING's text.
TEST_F(RecordFields, TextsKeepTheirBlanks) {
  PutText(MSP_RECORD(), 21, 57, " PR 7  ");
  EXPECT_EQ(MSP{}.Prestamo(), " PR 7  ");
}

// The two fields the module writes, and nothing around them.
TEST_F(RecordFields, LoanWritesTouchOnlyTheirBytes) {
  unsigned char* r = MSP_RECORD();
  std::memset(r, 0xAB, MSP_RECORD_SIZE);
  MSP msp;
  msp.SetPer_I(DayCount{30});
  msp.SetF_Ult_Int(DATE(3, 15, 2026));
  for (std::size_t i = 0; i < MSP_RECORD_SIZE; ++i) {
    if ((i >= 145 && i < 149) || (i >= 161 && i < 165)) continue;
    ASSERT_EQ(r[i], 0xAB) << "byte " << i;
  }
  EXPECT_EQ(duxam::testing::GetLong(r, 145), 30);
  EXPECT_EQ(duxam::testing::GetDate(r, 161), duxam::testing::Date(2026, 3, 15));
}

}  // namespace
}  // namespace duxam::host
