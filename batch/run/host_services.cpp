#include "batch/run/host_services.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string_view>
#include <utility>

#include "batch/output/output.hpp"
#include "batch/output/phase_progress.hpp"
#include "batch/resource.hpp"
#include "batch/store/database_error.hpp"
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

void HostServices::ThrowCallFailure() {
  if (!failure_) return;
  const std::exception_ptr error = std::exchange(failure_, nullptr);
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

// What fails in a service the module called is kept, the first of a call,
// and thrown after the call: no exception may cross the module.
template <typename Service>
void HostServices::KeepFailure(Service service) noexcept {
  try {
    service();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
  }
}

// A module may ask for a balance other than its loan's: it comes from the
// same table, and one that is not there fails the run after the call (no
// exception may cross the module). A database that fails the look-up (a
// lost connection) fails the run as a database error, not as a bad row,
// and running out of memory or descriptors as the process's failure.
double HostServices::OtherBalance(const char* prestamo, const char* codigo) {
  double saldo = 0;
  KeepFailure([&] {
    try {
      const std::optional<LoanBalance> balance = store_.Balance(prestamo, codigo);
      if (!balance)
        throw InputError("SLDMSP", Quoted(prestamo) + ", " + Quoted(codigo), "Saldo",
                         "the module asked for a balance the database does not hold");
      saldo = balance->saldo;
    } catch (const InputError&) {
      throw;
    } catch (const DatabaseError&) {
      throw;
    } catch (const ResourceError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw InputError("SLDMSP", Quoted(prestamo) + ", " + Quoted(codigo), "Saldo", e.what());
    }
  });
  return saldo;
}

// Nonzero goes on; zero ends: the runtime then exits with
// RT_STOP_EXIT_STATUS. Nothing of the run has reached the database by then
// (its rows are written only after the last loan), so ending needs no undo.
// A failure of the handler itself (out of memory) goes on, to fail the run
// after the call.
int HostServices::StopHandler(const char* text, void* ctx) {
  auto* self = static_cast<HostServices*>(ctx);
  bool go_on = true;
  self->KeepFailure([&] { go_on = self->Stop(text != nullptr ? text : ""); });
  return go_on ? 1 : 0;
}

bool HostServices::Stop(const char* text) {
  ++stops_;
  if (progress_ != nullptr) progress_->Clear();
  // The message may carry the loan's texts: shown escaped, never raw.
  std::fprintf(stderr, "duxam-run: stop: %s\n", Escaped(text).c_str());
  bool go_on = true;
  switch (on_stop_) {
    case OnStop::kContinue: go_on = true; break;
    case OnStop::kEnd: go_on = false; break;
    case OnStop::kAsk: go_on = Ask() == OnStop::kContinue; break;
  }
  if (!go_on) std::fprintf(stderr, "duxam-run: run ended at the stop message; nothing was written\n");
  std::fflush(stderr);
  return go_on;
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
