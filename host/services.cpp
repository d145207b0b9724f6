#include "host/services.hpp"

#include "host/text.hpp"
#include "hostrt.h"
#include "kvrt.h"
#include "zd90.h"

namespace duxam::host {

std::string_view ReadSystemVariable(const SystemVariable& variable) {
  const char* value = LEERVSV(variable.name, 0, variable.description, variable.type,
                              variable.default_value, nullptr, nullptr);
  return value != nullptr ? std::string_view{value} : std::string_view{};
}

REAL LoanBalance(std::string_view prestamo, std::string_view codigo) {
  // Each text is handed over with a zero byte after it, also when it fills
  // its field's whole room.
  const CString<MSP_PRESTAMO_ROOM + 1> loan{prestamo};
  const CString<CMP_CODIGO_ROOM + 1> concept_code{codigo};
  return O_SLDMSP(loan.CStr(), concept_code.CStr(), 0, 0, 0);
}

void Stop(const char* text) { RT_STOP(text); }

}  // namespace duxam::host
