// What a comparison finds (batch/store/row_match.hpp): how the run's rows
// differ from the stored ones, or one side's rows from another's.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace duxam::batch {

// One difference between the run's rows and the stored ones. A row is
// matched by loan, concept code and its place among that loan's rows of
// the same code.
struct RowChange {
  std::string_view change;  // "new", "changed" or "gone"; "same" where the unchanged rows are asked for too
  std::string_view prestamo;
  std::string_view concepto;
  std::optional<double> old_valor;  // none for a new row
  std::optional<double> new_valor;  // none for a gone row
};

// The changes of a comparison, each given to `each` in their order (by
// loan, code and change), as often as asked.
using Changes = std::function<void(const std::function<void(const RowChange&)>& each)>;

}  // namespace duxam::batch
