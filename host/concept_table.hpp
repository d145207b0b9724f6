// Posting a row to the host's concept table GLO:TAB_N.
//
// Only TAB_N:Concepto and TAB_N:Valor of the process-wide row buffer are set;
// every other byte of the new row is what the buffer held, so a second
// posting in one call carries what the first left. The buffer is not cleared
// and the outcome of the append is not looked at.
#pragma once

#include <string_view>

#include "host/types.hpp"

namespace duxam::host {

// TAB_N:Concepto takes the code up to its zero byte, cut to its first four
// characters, and a zero byte: the field's bytes after it are not touched.
// TAB_N:Valor takes the amount unchanged.
void PostRow(std::string_view concept_code, REAL amount);

}  // namespace duxam::host
