// Stand-in for the host's service library: hands each call to the source the
// host installed.
#include "kvrt.h"

namespace {

struct VariableSource {
  KVRT_VARIABLE_SOURCE fn = nullptr;
  void* ctx = nullptr;
};
struct BalanceSource {
  KVRT_BALANCE_SOURCE fn = nullptr;
  void* ctx = nullptr;
};

// Set by the host before it calls the module, never during a call.
VariableSource variable_source;
BalanceSource balance_source;

}  // namespace

extern "C" {

const char* PLATFORM_CALL LEERVSV(const char* name, unsigned char option,
                                  const char* description, const char* type,
                                  const char* default_value, const char* text6,
                                  const char* text7) {
  if (variable_source.fn != nullptr) {
    const char* value =
        variable_source.fn(name, option, description, type, default_value,
                           text6, text7, variable_source.ctx);
    if (value != nullptr) return value;
  }
  return default_value != nullptr ? default_value : "";
}

double PLATFORM_CALL O_SLDMSP(const char* text1, const char* text2,
                              unsigned char option3, unsigned char option4,
                              unsigned char option5) {
  if (balance_source.fn == nullptr) return 0.0;
  return balance_source.fn(text1, text2, option3, option4, option5,
                           balance_source.ctx);
}

void PLATFORM_CALL KVRT_SET_VARIABLE_SOURCE(KVRT_VARIABLE_SOURCE fn,
                                            void* ctx) {
  variable_source = {fn, fn != nullptr ? ctx : nullptr};
}

void PLATFORM_CALL KVRT_SET_BALANCE_SOURCE(KVRT_BALANCE_SOURCE fn, void* ctx) {
  balance_source = {fn, fn != nullptr ? ctx : nullptr};
}

}  // extern "C"
