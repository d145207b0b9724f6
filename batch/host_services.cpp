#include "batch/host_services.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

#include "batch/output.hpp"
#include "batch/phase_progress.hpp"
#include "batch/sqlite.hpp"
#include "hostrt.h"
#include "kvrt.h"

namespace duxam::batch {

HostServices::HostServices(PayrollStore& store, Variables variables, OnStop on_stop)
    : store_(store), variables_(std::move(variables)), on_stop_(on_stop) {
  KVRT_SET_VARIABLE_SOURCE(&HostServices::VariableSource, this);
  KVRT_SET_BALANCE_SOURCE(&HostServices::BalanceSource, this);
  RT_SET_STOP_HANDLER(&HostServices::StopHandler, this);
}

HostServices::~HostServices() {
  KVRT_SET_VARIABLE_SOURCE(nullptr, nullptr);
  KVRT_SET_BALANCE_SOURCE(nullptr, nullptr);
  RT_SET_STOP_HANDLER(nullptr, nullptr);
}

void HostServices::ThrowBalanceError() {
  if (!balance_error_) return;
  const std::exception_ptr error = std::exchange(balance_error_, nullptr);
  std::rethrow_exception(error);
}

// A variable without a row, or with NULL, has no value: the service then
// gives the caller's default.
const char* HostServices::VariableSource(const char* name, unsigned char, const char*, const char*,
                                         const char*, const char*, const char*, void* ctx) {
  auto* self = static_cast<HostServices*>(ctx);
  const auto found = self->variables_.find(std::string_view(name != nullptr ? name : ""));
  if (found == self->variables_.end() || !found->second) return nullptr;
  return found->second->c_str();
}

double HostServices::BalanceSource(const char* text1, const char* text2, unsigned char,
                                   unsigned char, unsigned char, void* ctx) {
  auto* self = static_cast<HostServices*>(ctx);
  const char* prestamo = text1 != nullptr ? text1 : "";
  const char* codigo = text2 != nullptr ? text2 : "";
  const LoanBalance* current = self->current_;
  if (current != nullptr && current->prestamo == prestamo && current->codigo == codigo)
    return current->saldo;
  return self->OtherBalance(prestamo, codigo);
}

// A module may ask for a balance other than its loan's: it comes from the
// same table, and one that is not there fails the run after the call (no
// exception may cross the module). A database that fails the look-up (a
// lost connection) fails the run as a database error, not as a bad row.
double HostServices::OtherBalance(const char* prestamo, const char* codigo) {
  try {
    if (const std::optional<LoanBalance> balance = store_.Balance(prestamo, codigo)) return balance->saldo;
    balance_error_ = std::make_exception_ptr(InputError("SLDMSP", Quoted(prestamo) + ", " + Quoted(codigo), "Saldo",
                                                        "the module asked for a balance the database does not hold"));
  } catch (const InputError&) {
    balance_error_ = std::current_exception();
  } catch (const DatabaseError&) {
    balance_error_ = std::current_exception();
  } catch (const std::exception& e) {
    balance_error_ =
        std::make_exception_ptr(InputError("SLDMSP", Quoted(prestamo) + ", " + Quoted(codigo), "Saldo", e.what()));
  }
  return 0;
}

// Nonzero goes on; zero ends: the runtime then exits with
// RT_STOP_EXIT_STATUS. Nothing of the run has reached the database by then
// (its rows are written only after the last loan), so ending needs no undo.
int HostServices::StopHandler(const char* text, void* ctx) {
  auto* self = static_cast<HostServices*>(ctx);
  ++self->stops_;
  if (self->progress_ != nullptr) self->progress_->Clear();
  // The message may carry the loan's texts: shown escaped, never raw.
  std::fprintf(stderr, "duxam-run: stop: %s\n", Escaped(text != nullptr ? text : "").c_str());
  bool go_on = true;
  switch (self->on_stop_) {
    case OnStop::kContinue: go_on = true; break;
    case OnStop::kEnd: go_on = false; break;
    case OnStop::kAsk: go_on = self->Ask() == OnStop::kContinue; break;
  }
  if (!go_on) std::fprintf(stderr, "duxam-run: run ended at the stop message; nothing was written\n");
  std::fflush(stderr);
  return go_on ? 1 : 0;
}

// A big period may stop at thousands of loans: "a" answers for the rest of
// the run.
OnStop HostServices::Ask() {
  for (;;) {
    std::fprintf(stderr, "duxam-run: go on, go on at every stop, or end the run? [g/a/e] ");
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return OnStop::kEnd;  // no answer can come: end
    if (answer == "g" || answer == "go on" || answer == "go") return OnStop::kContinue;
    if (answer == "a" || answer == "all") {
      on_stop_ = OnStop::kContinue;
      return OnStop::kContinue;
    }
    if (answer == "e" || answer == "end") return OnStop::kEnd;
  }
}

}  // namespace duxam::batch
