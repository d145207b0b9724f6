// Each thread works on its own instance of the records: two threads with
// different loans, calls serialised, each see their own records.
#include <gtest/gtest.h>

#include <thread>

#include "support/host_fixture.hpp"

namespace duxam::testing {
namespace {

class Threads : public HostFixture {};

// Loads a loan into the calling thread's records: normal mode, 360-day
// basis, 30 days at 12 %, so the interest is balance / 100.
void LoadLoan(const char* prestamo) {
  PutText(MSP_RECORD(), MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, prestamo);
  PutText(MSP_RECORD(), MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, "A");
  PutReal(MSP_RECORD(), MSP_TASA_I_OFFSET, 12);
  PutDate(CPR_RECORD(), CPR_F_INI_OFFSET, 2026, 4, 1);
  PutDate(CPR_RECORD(), CPR_F_FIN_OFFSET, 2026, 4, 30);
  PutText(CMP_RECORD(), CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INT");
  PutReal(TNM_RECORD(), TNM_MAX_DIAS_OFFSET, 30);
}

TEST_F(Threads, EachThreadSeesItsOwnRecords) {
  variables["MSP:TpCalcInt"] = "N";
  balance = 5'000;
  LoadLoan("MAIN");  // the test thread's records must not leak into the others

  std::thread first([&] {
    LoadLoan("FIRST");
    CallDuxam();
  });
  first.join();
  std::thread second([&] {
    // A new thread starts with zero-filled records of its own.
    EXPECT_EQ(MSP_RECORD()[MSP_PRESTAMO_OFFSET], 0);
    LoadLoan("SECOND");
    PutReal(MSP_RECORD(), MSP_TASA_I_OFFSET, 24);
    CallDuxam();
  });
  second.join();

  ASSERT_EQ(balance_calls.size(), 2u);
  EXPECT_EQ(balance_calls[0].text1, "FIRST");
  EXPECT_EQ(balance_calls[1].text1, "SECOND");
  const auto rows = ConceptTable();  // one table for the whole process
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].valor, 50);
  EXPECT_EQ(rows[1].valor, 100);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MSP_RECORD() + MSP_PRESTAMO_OFFSET)), "MAIN");
}

}  // namespace
}  // namespace duxam::testing
