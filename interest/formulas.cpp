/*
 * Turns record values into day counts and amounts without keeping state between calls. Both
 * interest modes take the net balance, the year basis, the factor and the interest in turn, and
 * differ in the interest days. Day-count mode first tests whether the loan is due, then counts up
 * to a cut-off. The capped period days feed normal interest, that cut-off and the additional
 * charge.
 */
#include "interest/formulas.hpp"

#include "host/rounding.hpp"

namespace duxam::formulas {

using host::RoundToUnit;
using host::TruncateToLong;

DayCount PeriodDays(DayNumber first_day, DayNumber last_day, REAL max_days) {
  const DayCount days = last_day - first_day + DayCount{1};
  if (max_days < days.AsReal()) return DayCount{TruncateToLong(max_days)};
  return days;
}

bool IsNormalMode(std::string_view calculation_type) {
  return host::MatchesSwitch(calculation_type, "N");
}

REAL NetBalance(REAL balance, REAL deduction) { return RoundToUnit(balance - deduction); }

YearBasis YearBasisOf(std::string_view base_code) {
  return host::TextEquals(base_code, "J") ? YearBasis::kActualYear : YearBasis::k360Days;
}

REAL YearBasisDays(YearBasis basis, DayNumber period_last_day) {
  switch (basis) {
    // Only the year of the period's last day counts: interest days running from December 2023 into
    // January 2024 are all divided by 366.
    case YearBasis::kActualYear: return host::DaysOfYear(host::YEAR(period_last_day)).AsReal();
    case YearBasis::k360Days: break;
  }
  return 360;
}

REAL InterestFactor(REAL yearly_rate_percent, REAL basis_days, REAL interest_days) {
  return yearly_rate_percent / 100 / basis_days * interest_days;
}

REAL Interest(REAL net_balance, REAL factor) {
  const REAL interest = RoundToUnit(net_balance * factor);
  return interest > 0 ? interest : 0;
}

DayCount FebruaryExcessDays(DayNumber period_last_day) {
  const host::CivilDate last = host::CivilDateOf(period_last_day);
  if (last.month == 2 && last.day >= 28) return DayCount{30 - last.day};
  return DayCount{0};
}

DueTest TestDue(DayNumber last_interest_day, DayCount interest_period, DayNumber period_last_day,
                DayCount february_excess) {
  const DayNumber a = last_interest_day + interest_period;
  const DayNumber b = period_last_day + february_excess;
  // Equal days count as due: in a common year 31 January plus 30 days is 2 March, the same as 28
  // February plus 2 excess days.
  return {a, b, last_interest_day != host::kNoDate && !(a > b)};
}

DayNumber CutOff(DayNumber period_first_day, DayNumber period_last_day, DayCount period_days) {
  // A 31-day period capped at 30 gives first + 30 - 1, its 30th day; a cap of 0 gives the day
  // before the period.
  const DayNumber last_counted = period_first_day + period_days - DayCount{1};
  return last_counted < period_last_day ? last_counted : period_last_day;
}

DayCount ActualDays(DayNumber last_interest_day, DayNumber cut_off) { return cut_off - last_interest_day; }

DayCount Days30_360(DayNumber start, DayNumber end) {
  // The years of any LONG day number differ by far less than 2^31 / 360;
  // the sum is taken wide and narrowed, which is the 32-bit wrapping sum.
  const host::CivilDate from = host::CivilDateOf(start);
  const host::CivilDate to = host::CivilDateOf(end);
  const std::int64_t years = to.year - from.year;
  const std::int64_t months = to.month - from.month;
  const std::int64_t days = to.day - from.day;
  // Negative parts offset the year: 15 December to 10 January is 360 - 330 - 5 = 25.
  return DayCount{host::WrapToLong(360 * years + 30 * months + days)};
}

DayCount InterestDays(YearBasis basis, DayNumber last_interest_day, DayNumber cut_off) {
  switch (basis) {
    case YearBasis::kActualYear: return ActualDays(last_interest_day, cut_off);
    case YearBasis::k360Days: break;
  }
  return Days30_360(last_interest_day, cut_off);
}

REAL AdditionalCharge(REAL rate_percent, REAL loan_amount, DayCount days, REAL type_factor,
                      REAL type_divisor) {
  if (type_divisor == 0) return 0;
  const REAL product = rate_percent / 100 * loan_amount * days.AsReal() * type_factor;
  // A rate of 2 on 1,000,000 for 30 days, factor 1 and divisor 30, gives 600,000 / 30,000 = 20.
  const REAL divisor = type_divisor * 1000;
  return product / divisor;
}

}  // namespace duxam::formulas
