// An amount as the operator reads it. Without a number of decimals: the
// shortest text that reads back as the same REAL (what CSV and JSON need, as
// they keep every bit). With `decimals` N: that same shortest decimal text,
// rounded half away from zero at N decimals and shown with exactly N
// decimals (no decimal point for N = 0), in plain notation, never with an
// exponent.
//
// The rounding works on the decimal text, not on the binary value: 2.675 is
// stored as 2.67499999999999982236431605997495353221893310546875, which
// printf("%.2f") rounds to 2.67, but its shortest text is "2.675", which
// rounds to 2.68 as the operator expects. A value that rounds to zero shows
// no minus sign (-0.004 at 2 decimals is "0.00"); infinities and NaN show as
// without decimals.
#pragma once

#include <optional>
#include <string>

namespace duxam::batch {

// Appends the amount's text to `out`; `decimals`, when given, is at least 0.
void AppendAmountText(std::string& out, double value, std::optional<int> decimals);

std::string AmountText(double value, std::optional<int> decimals);

}  // namespace duxam::batch
