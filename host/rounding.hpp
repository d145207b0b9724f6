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

// The rule, computed fast: the REAL itself rounded half away from zero,
// except where its decimal can differ from it, which goes the decimal way.
REAL RoundToUnit(REAL value);

// The rule as it reads: the decimal is written out as text and rounded.
// RoundToUnit gives the same for every REAL; this is its reference, for the
// values the fast way leaves to it and for the checks that prove the two
// agree.
REAL RoundToUnitByDecimal(REAL value);

}  // namespace duxam::host
