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

enum class InterestMode { kNotRun, kNormal, kDayCount };

// What a call did on its way, beyond its values: read by the batch host to
// explain a loan's amounts, never by the routines themselves.
struct CallTrace {
  bool interest_block = false;  // the interest block's gates held
  InterestMode mode = InterestMode::kNotRun;
  REAL interest_balance = 0;    // the balance the interest routine was given
  WorkArea after_interest;      // the work area as the interest routine left it
  bool due_tested = false;      // day-count mode: the due test was made
  LONG due_a = 0;               // last-interest day number + interest period
  LONG due_b = 0;               // period's last day number + February excess
  bool due = false;
  bool stop_shown = false;      // the diagnostic message went to the stop facility
  bool charge_block = false;    // the additional-charge block's gates held
  bool charge_minimum_met = false;
  REAL charge_balance = 0;      // the balance the charge was gated on
};

class DuxamCall {
 public:
  // The entry procedure: the interest block, then the additional-charge
  // block, each posting its amount when it is greater than zero.
  void Run() noexcept;

  const CallValues& Loc() const { return Loc_; }
  const WorkArea& Wk() const { return Wk_; }
  const CallTrace& Trace() const { return trace_; }

 private:
  void TipoCalculo();
  void InteresNormal();
  void InteresDias();
  void PrestamoNoVencido();
  void CargoAdicional();
  void DiasPeriodo();

  CallValues Loc_;
  WorkArea Wk_;
  CallTrace trace_;
};

}  // namespace duxam
