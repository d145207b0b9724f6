/*
 * Turns spooled rows, or the changes a store reports, into five cells each for a RowWriter. Widths
 * must be set before the writer is built: rows bring theirs in a RowWidths filled beforehand,
 * while changes are walked twice for a table. Both printers end with Finish.
 */
#include "batch/print.hpp"

#include <algorithm>
#include <vector>

namespace duxam::batch {

void RowWidths::Widen(const SpooledRow& row) {
  // The same five cells, in the same order, as PrintRows writes; AsStored keeps a -0.0 from being
  // measured with a sign that is not printed.
  const std::array<Cell, 5> cells{row.prestamo, row.empleado, row.fila, row.concepto, AsStored(row.valor)};
  for (std::size_t i = 0; i < cells.size(); ++i)
    widths_[i] = std::max(widths_[i], WidthOf(cells[i], decimals_));
}

void PrintRows(RowSpool& spool, const PrintFormat& print, const RowWidths& widths) {
  std::vector<OutputColumn> columns{{"Prestamo"}, {"Empleado"}, {"Fila"}, {"Concepto"}, {"Valor"}};
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].width = widths.Widths()[i];
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  spool.Rewind();
  SpooledRow row;
  std::array<Cell, 5> cells;
  while (spool.Next(row)) {
    cells = {row.prestamo, row.empleado, row.fila, row.concepto, AsStored(row.valor)};
    writer.Write(cells);
  }
  writer.Finish();
}

namespace {

std::array<Cell, 5> CellsOf(const RowChange& change) {
  // An absent amount gives an empty cell, so it can't be taken for 0.
  const auto amount = [](const std::optional<double>& v) { return v ? Cell(*v) : Cell(); };
  return {change.change, change.prestamo, change.concepto, amount(change.old_valor),
          amount(change.new_valor)};
}

}  // namespace

ChangeCounts PrintChanges(PayrollStore& store, const PrintFormat& print) {
  std::vector<OutputColumn> columns{{"Change"}, {"Prestamo"}, {"Concepto"}, {"Old"}, {"New"}};
  // A table needs the widest cell of each column first.
  if (print.format == Format::kTable)
    store.EachChange([&](const RowChange& change) {
      const std::array<Cell, 5> cells = CellsOf(change);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], print.decimals));
    });
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  ChangeCounts counts;
  store.EachChange([&](const RowChange& change) {
    // A kind other than new or changed counts as gone: two new and one gone give added 2, changed
    // 0, gone 1.
    writer.Write(CellsOf(change));
    (change.change == "new" ? counts.added : change.change == "changed" ? counts.changed : counts.gone) += 1;
  });
  writer.Finish();
  return counts;
}

}  // namespace duxam::batch
