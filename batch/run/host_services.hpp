// The batch host's side of the platform: what the service library answers
// (system variables, balances) and what the stop facility does, installed
// for as long as the object lives.
#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>

#include "batch/store/loader.hpp"
#include "batch/store/payroll_store.hpp"

namespace duxam::batch {

class PhaseProgress;

// What the host does at the module's diagnostic stop message.
enum class OnStop {
  kContinue,  // show the message and go on
  kEnd,       // show the message and end the run: nothing is written
  kAsk,       // show the message and ask the user on the terminal: go on,
              // end, or go on at every later stop without asking
};

class HostServices {
 public:
  using Variables = SystemVariables;

  HostServices(PayrollStore& store, Variables variables, OnStop on_stop);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // The balance the service answers for the loan about to be computed;
  // nullptr between calls.
  void SetCurrentBalance(const LoanBalance* balance) { current_ = balance; }

  // Throws what failed in a service during the last call, and forgets it:
  // the InputError of a balance the database does not hold, the
  // DatabaseError of a look-up the database could not answer, or the
  // process's running out of memory (std::bad_alloc, ResourceError).
  void ThrowCallFailure();

  // The progress line to take off the terminal before a stop message.
  void SetProgress(PhaseProgress* progress) { progress_ = progress; }

  int Stops() const { return stops_; }

 private:
  static const char* VariableSource(const char* name, unsigned char option, const char* description,
                                    const char* type, const char* default_value, const char* text6,
                                    const char* text7, void* ctx);
  static double BalanceSource(const char* text1, const char* text2, unsigned char option3,
                              unsigned char option4, unsigned char option5, void* ctx);
  static int StopHandler(const char* text, void* ctx);
  bool Stop(const char* text);  // true: go on
  template <typename Service>
  void KeepFailure(Service service) noexcept;
  double OtherBalance(const char* prestamo, const char* codigo);
  // The user's answer: go on (kContinue), end (kEnd), or go on now and at
  // every later stop (kContinue, and no more asking).
  OnStop Ask();

  PayrollStore& store_;
  Variables variables_;
  OnStop on_stop_;
  const LoanBalance* current_ = nullptr;
  std::exception_ptr failure_;  // of a service during the call (ThrowCallFailure)
  PhaseProgress* progress_ = nullptr;
  int stops_ = 0;
};

}  // namespace duxam::batch
