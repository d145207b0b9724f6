// The arithmetic of the rules, as pure functions on plain values. The
// routines call them with what they read from the records; benchmarks and
// the batch host's explanation call the same functions.
//
// REAL formulas are evaluated left to right exactly as written, each step
// stored as a REAL: the build forbids contraction into fused multiply-adds.
#pragma once

#include "host/day_number.hpp"
#include "host/types.hpp"

namespace duxam::formulas {

using host::DayNumber;
using host::LONG;
using host::REAL;

// Days of the payroll period, its first and last day included, capped by the
// payroll type's most days: a cap below the count replaces it, truncated
// toward zero (30.9 gives 30). Zero and negative caps cap too; NaN does not.
LONG PeriodDays(DayNumber first_day, DayNumber last_day, REAL max_days);

// The balance less the deduction, rounded to a whole unit: the deduction
// comes first, so 10,250.60 less 250 gives 10,001.
REAL NetBalance(REAL balance, REAL deduction);

// Days of the year basis: the actual length of the year of the period's last
// day (365 or 366) for the actual-year basis, 360 otherwise.
REAL YearBasisDays(bool actual_year, DayNumber period_last_day);

// Share of the yearly rate that the interest days earn:
// rate / 100 / basis * days, left to right.
REAL InterestFactor(REAL yearly_rate_percent, REAL basis_days, REAL interest_days);

// The interest: net balance times factor, rounded to a whole unit, and 0
// when that is not above 0.
REAL Interest(REAL net_balance, REAL factor);

// The additional charge, never rounded:
// (rate / 100 * amount * days * factor) / (divisor * 1000). A divisor of 0
// gives no charge (0) rather than a division by zero.
REAL AdditionalCharge(REAL rate_percent, REAL loan_amount, LONG days, REAL type_factor,
                      REAL type_divisor);

}  // namespace duxam::formulas
