// A seeded mix of varied loans for the benchmarks: both calculation modes,
// both year bases, loans due and not due, with and without the additional
// charge, over three years of monthly periods and three payroll types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/loan_record.hpp"

namespace duxam::bench {

// A loan as the host loads it, and what the host's sources answer for it.
struct MixedLoan {
  testing::Loan records;
  std::string calculation_type;  // MSP:TpCalcInt
  double balance = 0;            // O_SLDMSP
};

// The same seed gives the same loans on every machine.
std::vector<MixedLoan> MixOfLoans(std::size_t count, std::uint64_t seed);

}  // namespace duxam::bench
