// A call of DUXAM allocates nothing: this test binary replaces malloc and the
// global operator new with counting versions and counts around calls.
//
// A thread's first use of its records may allocate them, and the concept
// table grows only while its capacity is short, so each case is counted
// after a warm-up call on the same thread with the table's capacity in place
// (TAB_N_FREE keeps it). The sources and the stop handler here allocate
// nothing themselves, so any count comes from the call.
//
// The sanitizers own malloc: under them the replacement is left out and the
// tests are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_fixture.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define DUXAM_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUXAM_SANITIZED_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

#if !defined(DUXAM_SANITIZED_MALLOC)
namespace {

void Count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The replacements hand on to glibc's allocator under its exported internal
// names. They must be exported whatever the build's default visibility: the
// shared libraries, the module among them, find the program's symbols before
// the C library's. Not inlined, so that the compiler does not pair a
// replaced operator new with a free it cannot see through.
#define REPLACEMENT __attribute__((visibility("default"), noinline))

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

REPLACEMENT void* malloc(std::size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}
REPLACEMENT void* calloc(std::size_t count, std::size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}
REPLACEMENT void* realloc(void* block, std::size_t size) noexcept {
  Count();
  return __libc_realloc(block, size);
}
REPLACEMENT void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
REPLACEMENT void* memalign(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
REPLACEMENT int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  Count();
  *block = __libc_memalign(alignment, size);
  return *block != nullptr ? 0 : ENOMEM;
}
}  // extern "C"

// Counted through malloc: the global operator new of every library of the
// process ends here.
REPLACEMENT void* operator new(std::size_t size) {
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc{};
}
REPLACEMENT void* operator new[](std::size_t size) { return operator new(size); }
REPLACEMENT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
REPLACEMENT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
REPLACEMENT void operator delete(void* block) noexcept { std::free(block); }
REPLACEMENT void operator delete[](void* block) noexcept { std::free(block); }
REPLACEMENT void operator delete(void* block, std::size_t) noexcept { std::free(block); }
REPLACEMENT void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

namespace duxam::testing {
namespace {

// Counts the allocations made while `work` runs on this thread.
template <typename Work>
std::size_t AllocationsDuring(Work&& work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

// Sources that answer from fixed texts and count what they were asked,
// without allocating.
struct Answers {
  const char* calculation_type = "N";
  const char* debug_switch = "0";
  double balance = 0;
  int stops = 0;
};
Answers answers;

const char* PLATFORM_CALL Variable(const char* name, unsigned char, const char*, const char*,
                                   const char*, const char*, const char*, void*) {
  return std::string_view{name} == "MSP:TpCalcInt" ? answers.calculation_type
                                                   : answers.debug_switch;
}
double PLATFORM_CALL Balance(const char*, const char*, unsigned char, unsigned char, unsigned char,
                             void*) {
  return answers.balance;
}
int PLATFORM_CALL GoOn(const char*, void*) {
  ++answers.stops;
  return 1;
}

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(DUXAM_SANITIZED_MALLOC)
    GTEST_SKIP() << "the sanitizers own malloc: allocations cannot be counted in this build";
#endif
    ClearHostState();
    answers = {};
    KVRT_SET_VARIABLE_SOURCE(&Variable, nullptr);
    KVRT_SET_BALANCE_SOURCE(&Balance, nullptr);
    RT_SET_STOP_HANDLER(&GoOn, nullptr);
    // The table's capacity for more rows than one call posts.
    for (int i = 0; i < 4; ++i) TAB_N_ADD();
    TAB_N_FREE();
  }
  void TearDown() override { RemoveHostSources(); }

  static unsigned char* msp() { return MSP_RECORD(); }
  static unsigned char* cpr() { return CPR_RECORD(); }
  static unsigned char* cmp() { return CMP_RECORD(); }
  static unsigned char* tnm() { return TNM_RECORD(); }
};

// Without this, a replacement that the libraries never reach would pass
// every case below.
TEST_F(Allocation, CountsWhatASharedLibraryAllocates) {
  const std::size_t counted = AllocationsDuring([] {
    for (int i = 0; i < 64; ++i) TAB_N_ADD();  // past the capacity: the table grows
  });
  EXPECT_GT(counted, 0u);
}

// One loan per path through the call; every text field fills its room, so
// the longest texts are copied and compared.
struct Loan {
  const char* name;
  const char* calculation_type;
  const char* base;
  const char* debug_switch;
  int last_interest_day;  // of January 2026; 0 for no date
  int per_i;
  std::size_t rows;
  int stops;
};

TEST_F(Allocation, ACallAllocatesNothing) {
  const Loan loans[] = {
      {"normal, 360-day basis", "N", "", "0", 0, 0, 2, 0},
      {"normal, actual year", "n   ", "J", "0", 0, 0, 2, 0},
      {"day count, 30/360, fields filled", "D", "", "0", 0, 0, 2, 0},
      {"day count, actual days", "D", "J", "0", 31, 28, 2, 0},
      {"day count, not due, quiet", "D", "", "0", 31, 40, 1, 0},
      {"day count, not due, message shown", "D", "J", "s", 31, 40, 1, 1},
  };
  for (const Loan& loan : loans) {
    SCOPED_TRACE(loan.name);
    ClearHostState();
    PutText(msp(), MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM, "EMPLEADO-0123456789X");
    PutText(msp(), MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM, std::string(MSP_PRESTAMO_ROOM - 1, 'P'));
    PutText(msp(), MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM, "A");
    PutText(msp(), MSP_BASE_OFFSET, MSP_BASE_ROOM, loan.base);
    PutReal(msp(), MSP_TASA_I_OFFSET, 12);
    PutReal(msp(), MSP_VALOR_OFFSET, 10'000);
    PutReal(msp(), MSP_TASA_A_OFFSET, 3);
    PutDate(msp(), MSP_F_PRESTAMO_OFFSET, 2025, 12, 15);
    if (loan.last_interest_day > 0) PutDate(msp(), MSP_F_ULT_INT_OFFSET, 2026, 1, loan.last_interest_day);
    PutLong(msp(), MSP_PER_I_OFFSET, loan.per_i);
    PutDate(cpr(), CPR_F_INI_OFFSET, 2026, 2, 1);
    PutDate(cpr(), CPR_F_FIN_OFFSET, 2026, 2, 28);
    PutText(cmp(), CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM, "CODIGO-01");
    PutText(cmp(), CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM, "INTE");
    PutText(cmp(), CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM, "ADICIONAL-01");
    PutReal(tnm(), TNM_MAX_DIAS_OFFSET, 30);
    PutReal(tnm(), TNM_FACTOR_OFFSET, 2);
    PutReal(tnm(), TNM_DIVISOR_OFFSET, 1);
    answers.calculation_type = loan.calculation_type;
    answers.debug_switch = loan.debug_switch;
    answers.balance = 10'000;
    const std::vector<unsigned char> loan_record(msp(), msp() + MSP_RECORD_SIZE);

    Module().Call();  // the warm-up, on this thread
    TAB_N_FREE();
    answers.stops = 0;
    std::memcpy(msp(), loan_record.data(), MSP_RECORD_SIZE);  // the defaults again

    EXPECT_EQ(AllocationsDuring([] { Module().Call(); }), 0u);
    EXPECT_EQ(TAB_N_COUNT(), loan.rows);  // the call took the path it was meant to
    EXPECT_EQ(answers.stops, loan.stops);
  }
}

}  // namespace
}  // namespace duxam::testing
