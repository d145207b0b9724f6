// One running call of the entry procedure DUXAM: its values, its work area
// and its routines.
//
// The routines are operations of the running call, as the host's own
// procedures are: no arguments, no result, effects only on the call's
// values, the work area, the calling thread's records and the concept table.
// A call allocates nothing and takes no lock.
//
// A call looks up the calling thread's four records once, when it is made:
// on the thread that runs it, after the host has loaded the records, just
// before Run. Its routines read and write them through these views, and
// nothing keeps them once the call is gone. A thread's instances stay where
// they are while it runs a call, and the period is not written during one,
// so this is what looking them up at the start of each routine would find.
//
// Trace is told the steps a call keeps no value of (interest/call_trace.hpp):
// NoTrace for the exported module, CallTrace for the batch host's
// explanation. Both are built in the core.
#pragma once

#include "interest/call_trace.hpp"
#include "host/records.hpp"
#include "interest/call_values.hpp"

namespace duxam {

template <typename Trace>
class DuxamCall {
 public:
  // The entry procedure: the interest block, then the additional-charge
  // block, each posting its amount when it is greater than zero.
  void Run() noexcept;

  const CallValues& Loc() const { return Loc_; }
  const WorkArea& Wk() const { return Wk_; }
  const Trace& Traced() const { return trace_; }

 private:
  void TipoCalculo();
  void InteresNormal();
  void InteresDias();
  void PrestamoNoVencido();
  void CargoAdicional();
  void DiasPeriodo();

  host::MSP MSP_;
  const host::CPR CPR_;
  const host::CMP CMP_;
  const host::TNM TNM_;
  CallValues Loc_;
  WorkArea Wk_;
  [[no_unique_address]] Trace trace_;
};

}  // namespace duxam
