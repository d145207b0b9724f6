// A module other than the built one that asks for a balance other than its
// loan's: that of the loan it was called for before, which the batch host
// must look up in the database during the call. Posts nothing.
#include <cstring>
#include <string>

#include "duxam.h"
#include "hostrt.h"
#include "kvrt.h"
#include "zd90.h"

namespace {
std::string CString(const unsigned char* record, int offset, int room) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  return std::string(text, strnlen(text, static_cast<std::size_t>(room)));
}
}  // namespace

extern "C" void PLATFORM_CALL DUXAM(void) {
  static std::string previous_prestamo, previous_codigo;
  if (!previous_prestamo.empty()) O_SLDMSP(previous_prestamo.c_str(), previous_codigo.c_str(), 0, 0, 0);
  previous_prestamo = CString(MSP_RECORD(), MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM);
  previous_codigo = CString(CMP_RECORD(), CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM);
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
