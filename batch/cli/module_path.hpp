// Where duxam-run finds the module when --module does not say.
#pragma once

#include <string>

namespace duxam::batch {

// The module beside duxam-run's own file: where an installed prefix keeps it
// (LIBDIR/duxam/ beside bin/), else where the build tree puts it. Both are
// found relative to the program, so a moved prefix or build tree still
// works. When neither is there, the installed place, for the message.
std::string DefaultModulePath();

}  // namespace duxam::batch
