// The module's calls into the host's service library and runtime.
#pragma once

#include <string_view>

#include "host/types.hpp"

namespace duxam::host {

// The arguments of a system-variable read; the option is 0 and the two last
// texts are left out in every read the module makes.
struct SystemVariable {
  const char* name;
  const char* description;
  const char* type;
  const char* default_value;
};

// LEERVSV: the variable's value as the service returns it.
std::string_view ReadSystemVariable(const SystemVariable& variable);

// O_SLDMSP for a loan: the texts up to their zero bytes, untrimmed, with the
// options 0, 0, 0. The result is used as the loan's outstanding balance.
REAL LoanBalance(std::string_view prestamo, std::string_view codigo);

// The runtime's stop facility: shows the text and returns when the user goes
// on; when the user ends the application it does not return.
void Stop(const char* text);

}  // namespace duxam::host
