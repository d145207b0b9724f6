// What a run prints on standard output: its rows as the database holds
// them, or, for a dry run, how they differ from the stored ones.
#pragma once

#include <array>
#include <cstddef>

#include "batch/output.hpp"
#include "batch/payroll_store.hpp"
#include "batch/row_spool.hpp"

namespace duxam::batch {

// An amount as a REAL column gives it back: -0.0 comes back as 0.0. The
// printed rows are those the database holds.
inline double AsStored(double valor) { return valor == 0 ? 0.0 : valor; }

// The width of a cell in the table format.
std::size_t WidthOf(const Cell& cell);

// The widest cell of each printed column (Prestamo, Empleado, Fila,
// Concepto, Valor), found while the rows are spooled, so that a table is
// printed in one pass.
class RowWidths {
 public:
  void Widen(const SpooledRow& row);
  const std::array<std::size_t, 5>& Widths() const { return widths_; }

 private:
  std::array<std::size_t, 5> widths_{};
};

// Prints the spooled rows: Prestamo, Empleado, Fila, Concepto, Valor.
void PrintRows(RowSpool& spool, Format format, const RowWidths& widths);

// Counts of a comparison's changes.
struct ChangeCounts {
  std::int64_t added = 0;
  std::int64_t changed = 0;
  std::int64_t gone = 0;
};

// Prints the changes the store found: Change, Prestamo, Concepto, Old, New.
ChangeCounts PrintChanges(PayrollStore& store, Format format);

}  // namespace duxam::batch
