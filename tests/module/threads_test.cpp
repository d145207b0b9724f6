// Each thread works on its own instance of the records: two threads with
// different loans, calls serialised, each see their own records.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Threads load their records at the same time and take a host lock only
// around the call and the concept table, as a host that serialises calls
// does: each call still reads its own thread's loan. Under ThreadSanitizer
// this also shows that nothing else of the module or its records is shared.
TEST_F(Threads, ConcurrentThreadsWithSerialisedCallsReadTheirOwnRecords) {
  variables["MSP:TpCalcInt"] = "N";
  balance = 5'000;
  // 30 days at r % a year on the 360-day basis: 5,000 x r / 1,200.
  const std::array<double, 4> rates = {12, 24, 36, 48};
  const std::array<double, 4> expected = {50, 100, 150, 200};
  std::array<double, 4> posted{};
  std::mutex host_lock;

  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    threads.emplace_back([&, i] {
      LoadLoan(("T" + std::to_string(i)).c_str());
      PutReal(MSP_RECORD(), MSP_TASA_I_OFFSET, rates[i]);
      const std::lock_guard<std::mutex> lock(host_lock);
      const std::size_t before = TAB_N_COUNT();
      CallDuxam();
      if (TAB_N_COUNT() == before + 1) posted[i] = GetReal(TAB_N_ROW(before), TAB_N_VALOR_OFFSET);
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(posted, expected);
  EXPECT_EQ(balance_calls.size(), rates.size());
}

}  // namespace
}  // namespace duxam::testing
