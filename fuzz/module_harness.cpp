/*
 * Turns fuzz bytes into a ModuleInput and back, runs DUXAM once on such an input and reports which
 * rules the call broke. CheckModuleCall loads the host's records and row buffer, installs three
 * callbacks that share one Observed on its stack, and makes the call. The input stays untouched,
 * so CheckRecords and CheckRows can compare the state after the call with the bytes before it,
 * while CheckServices judges what the callbacks noted. Decoding and encoding must keep the same
 * field order, or a written seed would load as a different input.
 */
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "duxam.h"
#include "fuzz/byte_reader.hpp"
#include "fuzz/findings.hpp"
#include "fuzz/module_input.hpp"
#include "hostrt.h"
#include "kvrt.h"

namespace duxam::fuzz {
namespace {

template <std::size_t N>
void Append(std::vector<std::uint8_t>& out, const std::array<unsigned char, N>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// What the module asked of the host during one call.
struct Observed {
  // Must be set before the call and outlive it, because the callbacks take their answers from
  // here.
  const ModuleInput* input = nullptr;
  std::vector<std::string> variable_names;
  std::size_t balance_calls = 0;
  std::size_t stops = 0;
  std::string answer;  // kept valid until the next variable read
};

const char* PLATFORM_CALL VariableSource(const char* name, unsigned char, const char*,
                                         const char*, const char*, const char*, const char*,
                                         void* ctx) {
  auto* seen = static_cast<Observed*>(ctx);
  const std::string_view asked = name != nullptr ? name : "";
  // Noted before the name is matched, so that CheckServices also sees names that get no answer; a
  // null name counts as an empty one.
  seen->variable_names.emplace_back(asked);
  const std::optional<std::string>* value = nullptr;
  if (asked == "MSP:TpCalcInt") value = &seen->input->tp_calc_int;
  if (asked == "MSPDEBUGINT") value = &seen->input->debug;
  // An absent value gives null, but a present empty text gives a pointer to an empty string, so
  // the two cases stay apart.
  if (value == nullptr || !value->has_value()) return nullptr;
  seen->answer = **value;
  return seen->answer.c_str();
}

// The arguments are ignored: every call within one run gets the same balance, and only the number
// of calls is kept.
double PLATFORM_CALL BalanceSource(const char*, const char*, unsigned char, unsigned char,
                                   unsigned char, void* ctx) {
  auto* seen = static_cast<Observed*>(ctx);
  ++seen->balance_calls;
  return seen->input->balance;
}

int PLATFORM_CALL GoOn(const char*, void* ctx) {
  ++static_cast<Observed*>(ctx)->stops;
  return 1;
}

using Bytes = std::span<const unsigned char>;

// Compares the half-open range [from, to); equal bounds compare nothing and give true. Bounds are
// not checked, so callers must keep them in order and inside both spans.
bool SameBytes(Bytes a, Bytes b, std::size_t from, std::size_t to) {
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                    a.begin() + static_cast<std::ptrdiff_t>(to),
                    b.begin() + static_cast<std::ptrdiff_t>(from));
}

// A concept code as a posted row must carry it: the field's text up to its
// zero byte, never past its room, cut to 4 characters.
std::string_view PostedCode(Bytes record, std::size_t offset, std::size_t room) {
  const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
  // Fuzzed fields may have no zero byte, so the search stops at the room. "ADICIONAL" gives
  // "ADIC", while "INT1" stays whole. The view points into the record and must not outlive it.
  const std::size_t length = strnlen(begin, room);
  return {begin, std::min<std::size_t>(length, TAB_N_CONCEPTO_ROOM - 1)};
}

void CheckRecords(const ModuleInput& in, Findings& f) {
  const Bytes msp{MSP_RECORD(), MSP_RECORD_SIZE};
  constexpr std::size_t kPerIEnd = MSP_PER_I_OFFSET + ZD90_LONG_SIZE;
  constexpr std::size_t kFUltIntEnd = MSP_F_ULT_INT_OFFSET + ZD90_DATE_SIZE;
  // The middle range compared below runs from the end of MSP:Per_I to the start of MSP:F_Ult_Int,
  // and would run backwards if the fields stood the other way round.
  static_assert(kPerIEnd <= MSP_F_ULT_INT_OFFSET);
  f.Expect(SameBytes(msp, in.msp, 0, MSP_PER_I_OFFSET) &&
               SameBytes(msp, in.msp, kPerIEnd, MSP_F_ULT_INT_OFFSET) &&
               SameBytes(msp, in.msp, kFUltIntEnd, MSP_RECORD_SIZE),
           "MSP:RECORD changed outside MSP:F_Ult_Int and MSP:Per_I");
  // Tested on the input, since the call may already have filled the field in the record. One
  // nonzero byte is enough to require that all of them stay.
  const bool per_i_was_zero = std::all_of(in.msp.begin() + MSP_PER_I_OFFSET, in.msp.begin() + kPerIEnd,
                                          [](unsigned char b) { return b == 0; });
  f.Expect(per_i_was_zero || SameBytes(msp, in.msp, MSP_PER_I_OFFSET, kPerIEnd),
           "MSP:Per_I changed although it was not 0");
  f.Expect(std::memcmp(CPR_RECORD(), in.cpr.data(), CPR_RECORD_SIZE) == 0, "CPR:RECORD changed");
  f.Expect(std::memcmp(CMP_RECORD(), in.cmp.data(), CMP_RECORD_SIZE) == 0, "CMP:RECORD changed");
  f.Expect(std::memcmp(TNM_RECORD(), in.tnm.data(), TNM_RECORD_SIZE) == 0, "TNM:RECORD changed");
}

void CheckRows(const ModuleInput& in, Findings& f) {
  const std::size_t count = TAB_N_COUNT();
  f.Expect(count <= 2, std::to_string(count) + " rows added, at most 2 allowed");
  // Both codes come from the input rather than the live record, so a call that altered CMP:RECORD
  // could not shift what is expected here.
  const std::string_view interest_code = PostedCode(in.cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM);
  const std::string_view charge_code = PostedCode(in.cmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM);

  for (std::size_t i = 0; i < count; ++i) {
    const Bytes row{TAB_N_ROW(i), TAB_N_ROW_SIZE};
    const std::string name = "row " + std::to_string(i) + ": ";
    const auto* text = reinterpret_cast<const char*>(row.data() + TAB_N_CONCEPTO_OFFSET);
    const std::size_t length = strnlen(text, TAB_N_CONCEPTO_ROOM);
    f.Expect(length < TAB_N_CONCEPTO_ROOM, name + "TAB_N:Concepto holds more than 4 characters");
    const std::string_view code{text, length};
    if (count == 2) {
      f.Expect(code == (i == 0 ? interest_code : charge_code),
               name + "TAB_N:Concepto is not the " + (i == 0 ? "interest" : "charge") + " code");
    } else {
      // A lone row may be the interest or the charge, and nothing here works out which was due, so
      // either code passes.
      f.Expect(code == interest_code || code == charge_code,
               name + "TAB_N:Concepto is neither concept code");
    }
    // The code and its zero byte are all the append writes: the field's
    // other bytes are the buffer's before it, the host's or the first row's.
    const Bytes before = i == 0 ? Bytes{in.row} : Bytes{TAB_N_ROW(i - 1), TAB_N_ROW_SIZE};
    // Without a zero byte, length equals the room and length + 1 would start the range past its
    // end; the first test avoids that and leaves the report to the length check above. For "INT"
    // in a room of 5, only byte 4 is compared.
    f.Expect(length >= TAB_N_CONCEPTO_ROOM ||
                 SameBytes(row, before, TAB_N_CONCEPTO_OFFSET + length + 1,
                           TAB_N_CONCEPTO_OFFSET + TAB_N_CONCEPTO_ROOM),
             name + "TAB_N:Concepto after its zero byte differs from the buffer's");
    double valor;
    std::memcpy(&valor, row.data() + TAB_N_VALOR_OFFSET, sizeof valor);
    // Written so that NaN, for which the comparison is false, is reported along with zero and
    // negative amounts.
    f.Expect(valor > 0, name + "TAB_N:Valor is not greater than zero");
    f.Expect(SameBytes(row, in.row, TAB_N_CONCEPTO_ROOM, TAB_N_VALOR_OFFSET) &&
                 SameBytes(row, in.row, TAB_N_VALOR_OFFSET + ZD90_REAL_SIZE, TAB_N_ROW_SIZE),
             name + "bytes outside TAB_N:Concepto and TAB_N:Valor differ from the buffer's");
  }
  // The buffer holds the last row posted, or what it held when none was.
  const unsigned char* expected = count > 0 ? TAB_N_ROW(count - 1) : in.row.data();
  f.Expect(std::memcmp(TAB_N_BUFFER(), expected, TAB_N_ROW_SIZE) == 0,
           "the row buffer does not hold the last row posted");
}

void CheckServices(const Observed& seen, Findings& f) {
  // These are upper limits only: a call that asks for nothing and stops nowhere passes.
  f.Expect(seen.variable_names.size() <= 2,
           std::to_string(seen.variable_names.size()) + " LEERVSV calls, at most 2 allowed");
  for (const std::string& name : seen.variable_names)
    f.Expect(name == "MSP:TpCalcInt" || name == "MSPDEBUGINT", "LEERVSV asked for \"" + name + "\"");
  f.Expect(seen.balance_calls <= 2,
           std::to_string(seen.balance_calls) + " O_SLDMSP calls, at most 2 allowed");
  f.Expect(seen.stops <= 1, std::to_string(seen.stops) + " stop messages, at most 1 allowed");
}

}  // namespace

ModuleInput DecodeModuleInput(const std::uint8_t* data, std::size_t size) {
  ByteReader reader{data, size};
  ModuleInput input;
  reader.Fill(input.msp);
  reader.Fill(input.cpr);
  reader.Fill(input.cmp);
  reader.Fill(input.tnm);
  reader.Fill(input.row);
  // Read as raw bytes, so any bit pattern can become the balance, NaN and infinities included.
  std::array<unsigned char, sizeof input.balance> balance;
  reader.Fill(balance);
  std::memcpy(&input.balance, balance.data(), sizeof input.balance);
  const unsigned char flags = reader.Next();
  // Both texts are read whatever the flags say, so the second starts at the same byte whether or
  // not the first counts as given.
  std::string tp_calc_int{reader.UpToZero()};
  std::string debug{reader.UpToZero()};
  if ((flags & kTpCalcIntGiven) != 0) input.tp_calc_int = std::move(tp_calc_int);
  if ((flags & kDebugGiven) != 0) input.debug = std::move(debug);
  return input;
}

// DecodeModuleInput restores the input as long as neither text holds a zero byte, which would end
// that text early. With "N" given and no debug value, the tail is flags 1, 'N' and a zero byte.
std::vector<std::uint8_t> EncodeModuleInput(const ModuleInput& input) {
  std::vector<std::uint8_t> out;
  Append(out, input.msp);
  Append(out, input.cpr);
  Append(out, input.cmp);
  Append(out, input.tnm);
  Append(out, input.row);
  std::array<unsigned char, sizeof input.balance> balance;
  std::memcpy(balance.data(), &input.balance, sizeof input.balance);
  Append(out, balance);
  out.push_back(static_cast<std::uint8_t>((input.tp_calc_int ? kTpCalcIntGiven : 0) |
                                          (input.debug ? kDebugGiven : 0)));
  const std::string tp_calc_int = input.tp_calc_int.value_or("");
  out.insert(out.end(), tp_calc_int.begin(), tp_calc_int.end());
  // Written even when the first text is absent, because the decoder needs it to find the second.
  // The last text needs none: the end of the input closes it.
  out.push_back(0);
  const std::string debug = input.debug.value_or("");
  out.insert(out.end(), debug.begin(), debug.end());
  return out;
}

std::string CheckModuleCall(const ModuleInput& input) {
  std::memcpy(MSP_RECORD(), input.msp.data(), MSP_RECORD_SIZE);
  std::memcpy(CPR_RECORD(), input.cpr.data(), CPR_RECORD_SIZE);
  std::memcpy(CMP_RECORD(), input.cmp.data(), CMP_RECORD_SIZE);
  std::memcpy(TNM_RECORD(), input.tnm.data(), TNM_RECORD_SIZE);
  std::memcpy(TAB_N_BUFFER(), input.row.data(), TAB_N_ROW_SIZE);
  // Rows left by an earlier call on this thread would otherwise be counted and checked as this
  // call's own.
  TAB_N_FREE();

  Observed seen;
  seen.input = &input;
  KVRT_SET_VARIABLE_SOURCE(&VariableSource, &seen);
  KVRT_SET_BALANCE_SOURCE(&BalanceSource, &seen);
  RT_SET_STOP_HANDLER(&GoOn, &seen);
  DUXAM();
  // Taken out before returning, since the host would otherwise keep pointers to seen, which dies
  // with this function.
  KVRT_SET_VARIABLE_SOURCE(nullptr, nullptr);
  KVRT_SET_BALANCE_SOURCE(nullptr, nullptr);
  RT_SET_STOP_HANDLER(nullptr, nullptr);

  Findings findings;
  CheckRecords(input, findings);
  CheckRows(input, findings);
  CheckServices(seen, findings);
  return findings.Text();
}

}  // namespace duxam::fuzz
