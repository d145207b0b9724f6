// Prints the bits of the module's REAL results for a fixed, seeded set of
// inputs, one case a line. The same program built for each target must print
// the same lines: the amounts a payroll posts cannot depend on the machine
// (tools/compare-real-results compares the Linux and the Windows build).
//
// Inputs are drawn from the raw bits of a 64-bit Mersenne Twister, whose
// sequence the standard fixes, rather than through a distribution, whose
// results it leaves to the library.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>

#include "host/rounding.hpp"
#include "interest/formulas.hpp"

namespace {

using duxam::host::REAL;
namespace formulas = duxam::formulas;

std::mt19937_64 draw{20261222};

// An amount in cents up to ten million, or now and then any bit pattern at
// all (NaN, infinities, subnormals), as a record may hold.
REAL Amount() {
  const std::uint64_t bits = draw();
  if (bits % 16 == 0) return std::bit_cast<REAL>(draw());
  return static_cast<REAL>(static_cast<std::int64_t>(draw() % 2'000'000'000) - 1'000'000'000) / 100.0;
}

// A rate in hundredths of a percent up to 60 %.
REAL Rate() { return static_cast<REAL>(draw() % 6'000) / 100.0; }

std::uint64_t Bits(REAL value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

int main() {
  constexpr int kCases = 20'000;
  for (int i = 0; i < kCases; ++i) {
    const REAL balance = Amount();
    const REAL deduction = Amount();
    const REAL rate = Rate();
    const bool actual_year = draw() % 2 == 0;
    const REAL basis = actual_year ? static_cast<REAL>(365 + draw() % 2) : 360.0;
    const REAL days = static_cast<REAL>(static_cast<std::int64_t>(draw() % 800) - 40);
    const REAL net = formulas::NetBalance(balance, deduction);
    const REAL factor = formulas::InterestFactor(rate, basis, days);
    const REAL interest = formulas::Interest(net, factor);
    // Each draw in a statement of its own: the order in which a call's
    // arguments are evaluated differs between compilers and targets.
    const REAL charge_rate = Rate();
    const REAL loan_amount = Amount();
    const REAL type_factor = Amount();
    const REAL type_divisor = Amount();
    const REAL charge = formulas::AdditionalCharge(
        charge_rate, loan_amount, duxam::host::DayCount{static_cast<duxam::host::LONG>(days)},
        type_factor, type_divisor);
    const REAL rounded = duxam::host::RoundToUnit(Amount() * factor);
    std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
                Bits(net), Bits(factor), Bits(interest), Bits(charge), Bits(rounded));
  }
  return 0;
}
