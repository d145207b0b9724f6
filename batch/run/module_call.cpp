/*
 * Loads a module from its path and carries one loan through a call. CallModule fills the shared
 * records, clears the concept table and runs the callable it is given; RowOf and FilledFields then
 * read the results from that same shared storage, so they must run before the next loan is loaded.
 */
#include "batch/run/module_call.hpp"

#include <dlfcn.h>

#include <cstring>

#include "batch/resource.hpp"
#include "batch/run/records.hpp"
#include "duxam.h"
#include "host/record_fields.hpp"
#include "zd90.h"

namespace duxam::batch {

LoadedModule::LoadedModule(const std::string& path) {
  // RTLD_NOW resolves the module's symbols at once, so a missing one fails here and not in the
  // middle of a run.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const std::string said = dlerror();
    // A module that could be loaded, but for the process's limits.
    if (const auto resource = ResourceOfMessage(said))
      throw ResourceError(*resource, path + ": cannot load the module");
    throw ModuleError("cannot load the module: " + said);
  }
  proc_ = reinterpret_cast<DUXAM_PROC>(dlsym(handle, "DUXAM"));
  if (proc_ == nullptr) throw ModuleError(path + ": the module exports no DUXAM");
}

void LoadedModule::Call() const { proc_(); }

void CallModule(const LoanInput& loan, const RunInput& input, HostServices& host,
                const std::function<void()>& call) {
  LoadRecords(loan.loan, loan.loan_concept, input.period, input.type);
  // Rows carry the buffer's other bytes: zeros, the same for every loan.
  std::memset(TAB_N_BUFFER(), 0, TAB_N_ROW_SIZE);
  TAB_N_FREE();
  host.SetCurrentBalance(&loan.balance);
  call();
  host.SetCurrentBalance(nullptr);
  // Thrown after the balance is reset, so the host no longer points into this loan when the error
  // leaves.
  host.ThrowCallFailure();
}

PostedRow RowOf(const unsigned char* row) {
  return {host::ReadCString(row, TAB_N_CONCEPTO_OFFSET, TAB_N_CONCEPTO_ROOM),
          host::ReadReal(row, TAB_N_VALOR_OFFSET)};
}

std::optional<FilledLoanFields> FilledFields(const Loan& loan) {
  const LoanUpdate update = ReadLoanUpdate();
  if (update.f_ult_int == loan.f_ult_int && update.per_i == loan.per_i) return std::nullopt;
  const std::optional<std::string> date = IsoDate(update.f_ult_int);
  // An empty date is valid and becomes none; only a filled field that is no real date is refused.
  if (!date && !update.f_ult_int.IsEmpty())
    throw std::runtime_error("the module left MSP:F_Ult_Int of loan " + Quoted(loan.prestamo) +
                             " holding no real date");
  return FilledLoanFields{date, update.per_i};
}

}  // namespace duxam::batch
