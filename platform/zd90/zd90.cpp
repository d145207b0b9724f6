// Stand-in for the host's data library: per-thread record buffers and the
// process-wide concept table.
#include "zd90.h"

#include <array>
#include <vector>

namespace {

template <std::size_t Size>
using Buffer = std::array<unsigned char, Size>;

// Zero-initialised at each thread's first use, as the host's buffers are.
thread_local Buffer<MSP_RECORD_SIZE> msp_record{};
thread_local Buffer<CPR_RECORD_SIZE> cpr_record{};
thread_local Buffer<CMP_RECORD_SIZE> cmp_record{};
thread_local Buffer<TNM_RECORD_SIZE> tnm_record{};

using Row = Buffer<TAB_N_ROW_SIZE>;
Row tab_n_buffer{};
std::vector<Row>& Table() {
  static std::vector<Row> rows;
  return rows;
}

}  // namespace

extern "C" {

unsigned char* PLATFORM_CALL MSP_RECORD(void) { return msp_record.data(); }
unsigned char* PLATFORM_CALL CPR_RECORD(void) { return cpr_record.data(); }
unsigned char* PLATFORM_CALL CMP_RECORD(void) { return cmp_record.data(); }
unsigned char* PLATFORM_CALL TNM_RECORD(void) { return tnm_record.data(); }

unsigned char* PLATFORM_CALL TAB_N_BUFFER(void) { return tab_n_buffer.data(); }

void PLATFORM_CALL TAB_N_ADD(void) {
  // The append reports nothing; a row that cannot be stored is lost, as the
  // module tests no outcome. No exception may cross the C boundary.
  try {
    Table().push_back(tab_n_buffer);
  } catch (...) {
  }
}

size_t PLATFORM_CALL TAB_N_COUNT(void) { return Table().size(); }

const unsigned char* PLATFORM_CALL TAB_N_ROW(size_t i) {
  return i < Table().size() ? Table()[i].data() : nullptr;
}

void PLATFORM_CALL TAB_N_FREE(void) { Table().clear(); }

}  // extern "C"
