// Rounding to a whole unit: the one rounding rule of the module.
//
// The REAL is first taken as the decimal of 15 significant digits that is
// nearest to it (what a REAL shows when printed), and that decimal is then
// rounded half away from zero to a multiple of 1. Reading the decimal first
// is what makes 0.49999999999999994 (shown as 0.500000000000000) round to 1
// and 100.49999999999997 round to 101, as the amounts on a payslip read.
// NaN and infinities come back unchanged; a result of zero is +0.
#pragma once

#include "host/types.hpp"

namespace duxam::host {

REAL RoundToUnit(REAL value);

}  // namespace duxam::host
