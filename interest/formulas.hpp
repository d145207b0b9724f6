// The arithmetic of the rules, as pure functions on plain values. The
// routines call them with what they read from the records; benchmarks and
// the batch host's explanation call the same functions.
//
// REAL formulas are evaluated left to right exactly as written, each step
// stored as a REAL: the build forbids contraction into fused multiply-adds.
#pragma once

#include <string_view>

#include "host/day_number.hpp"
#include "host/text.hpp"
#include "host/types.hpp"

namespace duxam::formulas {

using host::DayCount;
using host::DayNumber;
using host::LONG;
using host::REAL;

// The entry procedure's gates. The interest block runs for a loan whose
// concept names an interest code and whose modality is "A" or "V", compared
// as it stands ("a" and "v" do not run it); the additional-charge block for
// a concept that names a charge code and a loan whose charge rate is above 0.
inline bool InterestBlockRuns(std::string_view cpt_int, std::string_view modalidad) {
  return host::IsNotBlank(cpt_int) && (host::TextEquals(modalidad, "A") || host::TextEquals(modalidad, "V"));
}
inline bool ChargeBlockRuns(std::string_view cpt_adic, REAL tasa_a) {
  return host::IsNotBlank(cpt_adic) && tasa_a > 0;
}

// Days of the payroll period, its first and last day included, capped by the
// payroll type's most days: a cap below the count replaces it, truncated
// toward zero (30.9 gives 30). Zero and negative caps cap too; NaN does not.
DayCount PeriodDays(DayNumber first_day, DayNumber last_day, REAL max_days);

// The calculation type MSP:TpCalcInt selects normal mode with "N", in either
// case and with any trailing blanks; every other text, the empty one
// included, selects day-count mode.
bool IsNormalMode(std::string_view calculation_type);

// The balance less the deduction, rounded to a whole unit: the deduction
// comes first, so 10,250.60 less 250 gives 10,001.
REAL NetBalance(REAL balance, REAL deduction);

// The year basis of a loan, chosen once from MSP:Base: the code "J" selects
// the actual length of the year; it is compared as a whole text, neither
// trimmed of leading blanks nor upper-cased, so "j" and " J" give the 360-day
// basis, as does every other code.
enum class YearBasis { k360Days, kActualYear };
YearBasis YearBasisOf(std::string_view base_code);

// Days of the year basis: 360, or the actual length of the year of the
// period's last day (365 or 366).
REAL YearBasisDays(YearBasis basis, DayNumber period_last_day);

// Share of the yearly rate that the interest days earn:
// rate / 100 / basis * days, left to right.
REAL InterestFactor(REAL yearly_rate_percent, REAL basis_days, REAL interest_days);

// The interest: net balance times factor, rounded to a whole unit, and 0
// when that is not above 0.
REAL Interest(REAL net_balance, REAL factor);

// Day-count mode.
//
// Day arithmetic is 32-bit whole-number arithmetic that wraps, as the host's
// LONG does: record contents can put dates anywhere.

// Excess days at a February month end, so that a period ending on 28 or 29
// February reaches day 30 of a 30-day month: 30 - day, else 0.
DayCount FebruaryExcessDays(DayNumber period_last_day);

// The due test: a loan is due when its last-interest day plus its interest
// period (A) is not after the period's last day plus the February excess (B).
// A loan with no date to count from (no last-interest date, and no loan date
// to default it from) is never due: counting from the calendar's first day
// would charge some seven hundred thousand days of interest.
struct DueTest {
  DayNumber a;  // last-interest day + interest period
  DayNumber b;  // period's last day + February excess
  bool due;
};
DueTest TestDue(DayNumber last_interest_day, DayCount interest_period, DayNumber period_last_day,
                DayCount february_excess);

// The cut-off: the period's last day, or the last of its first `period_days`
// days when the cap shortened the period.
DayNumber CutOff(DayNumber period_first_day, DayNumber period_last_day, DayCount period_days);

// Actual days from the last-interest day (not counted) to the cut-off
// (counted).
DayCount ActualDays(DayNumber last_interest_day, DayNumber cut_off);

// The 30/360 count from start to end: 360 a year, 30 a month, and the days of
// the month as they are (a 31st stays a 31st, February is not extended):
// 31 January to 28 February gives 27, 30 April to 31 May gives 31.
DayCount Days30_360(DayNumber start, DayNumber end);

// The interest days of a due loan, by its year basis: the 30/360 count on the
// 360-day basis, the actual days on the actual year.
DayCount InterestDays(YearBasis basis, DayNumber last_interest_day, DayNumber cut_off);

// The additional charge, never rounded:
// (rate / 100 * amount * days * factor) / (divisor * 1000). A divisor of 0
// gives no charge (0) rather than a division by zero.
REAL AdditionalCharge(REAL rate_percent, REAL loan_amount, DayCount days, REAL type_factor,
                      REAL type_divisor);

}  // namespace duxam::formulas
