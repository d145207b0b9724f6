#include "host/services.hpp"

#include <algorithm>
#include <array>

#include "hostrt.h"
#include "kvrt.h"
#include "zd90.h"

namespace duxam::host {
namespace {

// A record text handed to a service by value: the field's text with a zero
// byte after it, also for a field that fills its room.
template <std::size_t Room>
class ServiceText {
 public:
  explicit ServiceText(std::string_view text) {
    const std::size_t length = std::min(text.size(), Room);
    std::copy_n(text.data(), length, bytes_.data());
    bytes_[length] = '\0';
  }
  const char* CStr() const { return bytes_.data(); }

 private:
  std::array<char, Room + 1> bytes_{};
};

}  // namespace

std::string_view ReadSystemVariable(const SystemVariable& variable) {
  const char* value = LEERVSV(variable.name, 0, variable.description, variable.type,
                              variable.default_value, nullptr, nullptr);
  return value != nullptr ? std::string_view{value} : std::string_view{};
}

REAL LoanBalance(std::string_view prestamo, std::string_view codigo) {
  const ServiceText<MSP_PRESTAMO_ROOM> loan{prestamo};
  const ServiceText<CMP_CODIGO_ROOM> concept_code{codigo};
  return O_SLDMSP(loan.CStr(), concept_code.CStr(), 0, 0, 0);
}

void Stop(const char* text) { RT_STOP(text); }

}  // namespace duxam::host
