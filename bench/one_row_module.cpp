// A module that posts one fixed row per loan and computes nothing: loaded in
// the real module's place, it makes the batch host write and print a row for
// every loan, as a real run does, so that a run of the real module against it
// shows the module's own share. It registers as the real one does.
#include "duxam.h"
#include "hostrt.h"
#include "zd90.h"

#include <cstring>

extern "C" void PLATFORM_CALL DUXAM(void) {
  unsigned char* row = TAB_N_BUFFER();
  std::memcpy(row + TAB_N_CONCEPTO_OFFSET, "INT", 4);
  const double amount = 1;
  std::memcpy(row + TAB_N_VALOR_OFFSET, &amount, sizeof amount);
  TAB_N_ADD();
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
