// The replay file: what the real module did for each loan of a period, in
// the loans' key order (MSP.Prestamo, byte by byte), written once by
// bench/prepare_replay and read by the replay module
// (bench/replay_module.cpp), which does it again computing nothing.
//
//   kMagic                     the file's first 8 bytes
//   then, for each loan:
//     1 byte n, n bytes        MSP:Prestamo, without its zero byte
//     kLoanFieldsSize bytes    MSP:F_Ult_Int (DATE) then MSP:Per_I (LONG) as
//                              the call left them, in the record's layout
//     1 byte count             its rows, in the order they were posted:
//       1 byte n, n bytes      TAB_N:Concepto, without its zero byte
//       8 bytes                TAB_N:Valor, the double's bytes as the row
//                              holds them
//
// Every length is below its field's room, so a byte holds it. The amounts
// are the machine's own double bytes: a file is read on the machine (or one
// of the same byte order) that wrote it.
#pragma once

#include <cstddef>

#include "zd90.h"

namespace duxam::bench::replay {

inline constexpr char kMagic[8] = {'D', 'U', 'X', 'R', 'P', 'L', '0', '1'};
inline constexpr std::size_t kMagicSize = sizeof kMagic;

// Where each loan field lies in a loan's fields.
inline constexpr std::size_t kFUltIntAt = 0;
inline constexpr std::size_t kPerIAt = ZD90_DATE_SIZE;
inline constexpr std::size_t kLoanFieldsSize = ZD90_DATE_SIZE + ZD90_LONG_SIZE;

inline constexpr std::size_t kAmountSize = ZD90_REAL_SIZE;
// The most rows one loan may have: a count is one byte.
inline constexpr std::size_t kMostRows = 255;

static_assert(MSP_PRESTAMO_ROOM <= 256 && TAB_N_CONCEPTO_ROOM <= 256, "a length is one byte");

// The variable naming the file the replay module reads.
inline constexpr const char* kRowsVariable = "DUXAM_REPLAY_ROWS";

}  // namespace duxam::bench::replay
