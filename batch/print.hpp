// What a run prints on standard output: its rows as the database holds
// them, or, for a dry run, how they differ from the stored ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "batch/output.hpp"
#include "batch/payroll_store.hpp"
#include "batch/row_spool.hpp"

namespace duxam::batch {

// An amount as a REAL column gives it back: -0.0 comes back as 0.0. The
// printed rows are those the database holds.
inline double AsStored(double valor) { return valor == 0 ? 0.0 : valor; }

// How the rows are printed: where, in which format, amounts rounded or not.
struct PrintFormat {
  Destination out;
  Format format = Format::kTable;
  Decimals decimals;
};

// The widest cell of each printed column (Prestamo, Empleado, Fila,
// Concepto, Valor), found while the rows are spooled, so that a table is
// printed in one pass.
class RowWidths {
 public:
  explicit RowWidths(Decimals decimals = {}) : decimals_(decimals) {}
  void Widen(const SpooledRow& row);
  const std::array<std::size_t, 5>& Widths() const { return widths_; }

 private:
  Decimals decimals_;
  std::array<std::size_t, 5> widths_{};
};

// Prints the spooled rows: Prestamo, Empleado, Fila, Concepto, Valor.
void PrintRows(RowSpool& spool, const PrintFormat& print, const RowWidths& widths);

// Counts of a comparison's changes.
struct ChangeCounts {
  std::int64_t added = 0;
  std::int64_t changed = 0;
  std::int64_t gone = 0;
};

// Prints the changes the store found: Change, Prestamo, Concepto, Old, New.
ChangeCounts PrintChanges(PayrollStore& store, const PrintFormat& print);

}  // namespace duxam::batch
