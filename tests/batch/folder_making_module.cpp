// A module other than the built one that posts one row of amount 1 per loan
// and, at its first call, makes a folder where DUXAM_TEST_MAKE_FOLDER says:
// a run whose -o FILE is that path then commits, and cannot rename its
// output over FILE.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "duxam.h"
#include "hostrt.h"
#include "zd90.h"

extern "C" void PLATFORM_CALL DUXAM(void) {
  static bool made = false;
  if (!made) {
    made = true;
    if (const char* folder = std::getenv("DUXAM_TEST_MAKE_FOLDER")) mkdir(folder, 0755);
  }
  unsigned char* row = TAB_N_BUFFER();
  std::memcpy(row + TAB_N_CONCEPTO_OFFSET, "INT", 4);
  const double amount = 1.0;
  std::memcpy(row + TAB_N_VALOR_OFFSET, &amount, sizeof amount);
  TAB_N_ADD();
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
