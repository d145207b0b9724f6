// A module that does nothing: loaded in the real module's place, it leaves
// the batch host's own cost (reading, validating, loading the records,
// writing) as the whole cost of a run. It registers as the real one does.
#include "duxam.h"
#include "hostrt.h"

extern "C" void PLATFORM_CALL DUXAM(void) {}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
