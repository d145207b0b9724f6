#include "interest/formulas.hpp"

#include "host/rounding.hpp"

namespace duxam::formulas {

using host::RoundToUnit;
using host::TruncateToLong;
using host::WrappingAdd;
using host::WrappingSub;

LONG PeriodDays(DayNumber first_day, DayNumber last_day, REAL max_days) {
  const LONG days = WrappingAdd(WrappingSub(last_day, first_day), 1);
  if (max_days < static_cast<REAL>(days)) return TruncateToLong(max_days);
  return days;
}

REAL NetBalance(REAL balance, REAL deduction) { return RoundToUnit(balance - deduction); }

REAL YearBasisDays(bool actual_year, DayNumber period_last_day) {
  if (!actual_year) return 360;
  return static_cast<REAL>(host::DaysOfYear(host::YEAR(period_last_day)));
}

REAL InterestFactor(REAL yearly_rate_percent, REAL basis_days, REAL interest_days) {
  return yearly_rate_percent / 100 / basis_days * interest_days;
}

REAL Interest(REAL net_balance, REAL factor) {
  const REAL interest = RoundToUnit(net_balance * factor);
  return interest > 0 ? interest : 0;
}

LONG FebruaryExcessDays(DayNumber period_last_day) {
  const int day = host::DAY(period_last_day);
  if (host::MONTH(period_last_day) == 2 && day >= 28) return 30 - day;
  return 0;
}

DueTest TestDue(DayNumber last_interest_day, LONG interest_period, DayNumber period_last_day,
                LONG february_excess) {
  const LONG a = WrappingAdd(last_interest_day, interest_period);
  const LONG b = WrappingAdd(period_last_day, february_excess);
  return {a, b, last_interest_day != 0 && !(a > b)};
}

DayNumber CutOff(DayNumber period_first_day, DayNumber period_last_day, LONG period_days) {
  const DayNumber last_counted = WrappingSub(WrappingAdd(period_first_day, period_days), 1);
  return last_counted < period_last_day ? last_counted : period_last_day;
}

LONG ActualDays(DayNumber last_interest_day, DayNumber cut_off) {
  return WrappingSub(cut_off, last_interest_day);
}

LONG Days30_360(DayNumber start, DayNumber end) {
  // The years of any LONG day number differ by far less than 2^31 / 360;
  // the sum is taken wide and narrowed, which is the 32-bit wrapping sum.
  const std::int64_t years = host::YEAR(end) - host::YEAR(start);
  const std::int64_t months = host::MONTH(end) - host::MONTH(start);
  const std::int64_t days = host::DAY(end) - host::DAY(start);
  return host::WrapToLong(360 * years + 30 * months + days);
}

REAL AdditionalCharge(REAL rate_percent, REAL loan_amount, LONG days, REAL type_factor,
                      REAL type_divisor) {
  if (type_divisor == 0) return 0;
  const REAL product = rate_percent / 100 * loan_amount * static_cast<REAL>(days) * type_factor;
  const REAL divisor = type_divisor * 1000;
  return product / divisor;
}

}  // namespace duxam::formulas
