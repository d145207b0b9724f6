// One running call of the entry procedure DUXAM: its values, its work area
// and its routines.
//
// The routines are operations of the running call, as the host's own
// procedures are: no arguments, no result, effects only on the call's
// values, the work area, the calling thread's records and the concept table.
// A call allocates nothing and takes no lock.
#pragma once

#include "interest/call_values.hpp"

namespace duxam {

class DuxamCall {
 public:
  // The entry procedure: the interest block, then the additional-charge
  // block, each posting its amount when it is greater than zero.
  void Run() noexcept;

  const CallValues& Loc() const { return Loc_; }
  const WorkArea& Wk() const { return Wk_; }

 private:
  void TipoCalculo();
  void InteresNormal();
  void InteresDias();
  void CargoAdicional();
  void DiasPeriodo();

  CallValues Loc_;
  WorkArea Wk_;
};

}  // namespace duxam
