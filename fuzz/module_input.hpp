// One fuzz input for the module: the bytes the host would have loaded before
// a call of DUXAM, and what its two services would answer.
//
// Layout of the bytes, in this order (a shorter input is taken as if padded
// with zero bytes):
//   MSP:RECORD, CPR:RECORD, CMP:RECORD, TNM:RECORD, the row buffer of
//   GLO:TAB_N, the balance (REAL, 8 bytes), one flags byte, then the texts.
// Flags: bit 0 set when MSP:TpCalcInt has a value, bit 1 when MSPDEBUGINT
// has one; a variable without a value makes LEERVSV give its default.
// Texts: the value of MSP:TpCalcInt up to the first zero byte, then that of
// MSPDEBUGINT up to the next zero byte or the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zd90.h"

namespace duxam::fuzz {

inline constexpr unsigned char kTpCalcIntGiven = 1;
inline constexpr unsigned char kDebugGiven = 2;

struct ModuleInput {
  std::array<unsigned char, MSP_RECORD_SIZE> msp{};
  std::array<unsigned char, CPR_RECORD_SIZE> cpr{};
  std::array<unsigned char, CMP_RECORD_SIZE> cmp{};
  std::array<unsigned char, TNM_RECORD_SIZE> tnm{};
  std::array<unsigned char, TAB_N_ROW_SIZE> row{};
  double balance = 0;
  std::optional<std::string> tp_calc_int;  // MSP:TpCalcInt
  std::optional<std::string> debug;        // MSPDEBUGINT
};

ModuleInput DecodeModuleInput(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> EncodeModuleInput(const ModuleInput& input);

// Loads the input into the calling thread's records and the row buffer,
// answers the services from it, empties the concept table, calls DUXAM once
// through its C interface with a stop handler that always goes on, and
// checks what must hold whatever the input. Returns one line for each broken
// rule; empty when all hold.
std::string CheckModuleCall(const ModuleInput& input);

}  // namespace duxam::fuzz
