/*
 * Writes code and amount into the shared row buffer first, since the append that follows takes its
 * bytes.
 */
#include "host/concept_table.hpp"

#include "host/record_fields.hpp"
#include "zd90.h"

namespace duxam::host {

void PostRow(std::string_view concept_code, REAL amount) {
  unsigned char* row = TAB_N_BUFFER();
  SetCString(row, TAB_N_CONCEPTO_OFFSET, TAB_N_CONCEPTO_ROOM, concept_code);
  WriteReal(row, TAB_N_VALOR_OFFSET, amount);
  TAB_N_ADD();
}

}  // namespace duxam::host
