// What a call did on its way, beyond its values: the trace that the batch
// host reads to explain a loan's amounts. The routines never read it.
//
// The trace is the call's policy (DuxamCall's template parameter): the
// routines tell it the steps whose values the call keeps nowhere, and the
// exported module's NoTrace does nothing with them, so that it costs
// nothing.
#pragma once

#include "interest/call_values.hpp"
#include "interest/formulas.hpp"

namespace duxam {

struct NoTrace {
  void InterestBalance(REAL) {}
  void DueTested(const formulas::DueTest&) {}
  void StopShown() {}
  void InterestBlockRan(const WorkArea&) {}
  void ChargeBlockRan() {}
  void ChargeMinimumMet() {}
};

enum class InterestMode { kNotRun, kNormal, kDayCount };

struct CallTrace {
  bool interest_block = false;  // the interest block's gates held
  REAL interest_balance = 0;    // the balance the interest routine was given
  WorkArea after_interest;      // the work area as the interest routine left it
  formulas::DueTest due{};      // day-count mode: the due test, A and B
  bool stop_shown = false;      // the diagnostic message went to the stop facility
  bool charge_block = false;    // the additional-charge block's gates held
  bool charge_minimum_met = false;

  void InterestBalance(REAL balance) { interest_balance = balance; }
  void DueTested(const formulas::DueTest& test) { due = test; }
  void StopShown() { stop_shown = true; }
  void InterestBlockRan(const WorkArea& wk) {
    interest_block = true;
    after_interest = wk;
  }
  void ChargeBlockRan() { charge_block = true; }
  void ChargeMinimumMet() { charge_minimum_met = true; }

  // The mode the interest block ran in, as the calculation type read chose.
  InterestMode Mode(const CallValues& loc) const {
    if (!interest_block) return InterestMode::kNotRun;
    return formulas::IsNormalMode(loc.TpCalcInt.View()) ? InterestMode::kNormal
                                                         : InterestMode::kDayCount;
  }
  // The balance the charge was gated on: the charge leaves it in Wk:Saldo.
  static REAL ChargeBalance(const WorkArea& wk) { return wk.Saldo; }
};

}  // namespace duxam
