#include "batch/payroll_store.hpp"

namespace duxam::batch {
namespace {

// Day, month, year of a DATE field as one number that orders like the dates.
long Ordered(const DateField& date) {
  return date.Year() * 10'000L + date.Month() * 100L + date.Day();
}

// The host's own policy, not the records' limit: the module would compute a
// period that ends before it begins (its day arithmetic takes any dates),
// but such a period is a mistake in the payroll. A period without one of
// its dates is left to the module, as it has always been.
void CheckPeriodOrder(const PayrollPeriod& period) {
  if (period.f_ini.IsEmpty() || period.f_fin.IsEmpty()) return;
  if (Ordered(period.f_ini) > Ordered(period.f_fin))
    throw InputError("CPR", Quoted(period.periodo), "F_Ini",
                     *IsoDate(period.f_ini) + " is after F_Fin " + *IsoDate(period.f_fin) +
                         ": the period ends before it begins");
}

}  // namespace

RunInput ReadRunInput(PayrollStore& store, std::string_view periodo) {
  store.CheckSchema();
  RunInput input;
  input.period = store.Period(periodo);
  CheckPeriodOrder(input.period);
  input.type = store.Type(input.period);
  input.variables = store.Variables(input.type.tipo_nomina);
  return input;
}

}  // namespace duxam::batch
