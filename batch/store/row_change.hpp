// What a comparison finds (batch/store/row_match.hpp): how the run's rows
// differ from the stored ones, or one side's rows from another's.
#pragma once

#include <cstdint>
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
  // The rows' places among their loan's rows (Fila), as each side holds
  // them: what a re-run needs to leave a row in place or write it.
  std::optional<std::int64_t> old_fila;  // none for a new row
  std::optional<std::int64_t> new_fila;  // none for a gone row
};

// What a run's writes do to the period's stored rows (those of the loans
// it computes): rows left as they were, replaced by a changed one, written
// where none was stored, removed.
struct WriteCounts {
  std::int64_t unchanged = 0, replaced = 0, added = 0, gone = 0;
};

// The changes of a comparison, each given to `each` in their order (by
// loan, code and change), as often as asked.
using Changes = std::function<void(const std::function<void(const RowChange&)>& each)>;

}  // namespace duxam::batch
