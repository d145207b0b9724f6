#include "batch/payroll_store.hpp"

namespace duxam::batch {

RunInput ReadRunInput(PayrollStore& store, std::string_view periodo) {
  store.CheckSchema();
  RunInput input;
  input.period = store.Period(periodo);
  input.type = store.Type(input.period);
  input.variables = store.Variables(input.type.tipo_nomina);
  return input;
}

}  // namespace duxam::batch
