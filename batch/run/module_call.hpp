// The module call of one loan: the module loaded by path as a host loads it,
// the loan loaded into the records, the call, and what the call did (the
// rows it posted, the loan fields it filled).
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "batch/run/host_services.hpp"
#include "batch/store/payroll_store.hpp"
#include "duxam.h"

namespace duxam::batch {

// Thrown when the module cannot be loaded.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The module, loaded by path, then DUXAM by name. It stays loaded for the
// life of the process.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  void Call() const;

 private:
  DUXAM_PROC proc_ = nullptr;
};

// Loads the loan into the records, empties the concept table and its row
// buffer, makes the loan's balance the one the service answers, and calls.
void CallModule(const LoanInput& loan, const RunInput& input, HostServices& host,
                const std::function<void()>& call);

// A row of GLO:TAB_N.
struct PostedRow {
  std::string_view concepto;
  double valor;
};
PostedRow RowOf(const unsigned char* row);

// The loan fields the module filled, as MSP's columns hold them, when they
// differ from the loan's; nullopt when the call left them as they were.
struct FilledLoanFields {
  std::optional<std::string> f_ult_int;  // ISO date, or none for no date
  std::int32_t per_i = 0;
};
std::optional<FilledLoanFields> FilledFields(const Loan& loan);

}  // namespace duxam::batch
