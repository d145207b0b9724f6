#include "interest/duxam_call.hpp"

namespace duxam {

void DuxamCall::InteresDias() { DiasPeriodo(); }

}  // namespace duxam
