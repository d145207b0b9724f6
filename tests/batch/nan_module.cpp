// A module other than the built one that posts one row of amount NaN per
// loan: the batch host must refuse what the payroll database cannot hold,
// whoever computed it.
#include <cstring>
#include <limits>

#include "duxam.h"
#include "hostrt.h"
#include "zd90.h"

extern "C" void PLATFORM_CALL DUXAM(void) {
  unsigned char* row = TAB_N_BUFFER();
  std::memcpy(row + TAB_N_CONCEPTO_OFFSET, "NAN", 4);
  const double amount = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(row + TAB_N_VALOR_OFFSET, &amount, sizeof amount);
  TAB_N_ADD();
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
