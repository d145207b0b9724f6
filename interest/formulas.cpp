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

REAL AdditionalCharge(REAL rate_percent, REAL loan_amount, LONG days, REAL type_factor,
                      REAL type_divisor) {
  if (type_divisor == 0) return 0;
  const REAL product = rate_percent / 100 * loan_amount * static_cast<REAL>(days) * type_factor;
  const REAL divisor = type_divisor * 1000;
  return product / divisor;
}

}  // namespace duxam::formulas
