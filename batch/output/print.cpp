#include "batch/output/print.hpp"

#include <algorithm>
#include <vector>

namespace duxam::batch {

void RowWidths::Widen(const SpooledRow& row) {
  for (std::size_t i = 0; i < std::size(kPrintedColumns); ++i)
    widths_[i] = std::max(widths_[i], WidthOf(kPrintedColumns[i].cell(row), decimals_));
}

void PrintRows(RowSpool& spool, const PrintFormat& print, const RowWidths& widths) {
  std::vector<OutputColumn> columns;
  for (std::size_t i = 0; i < std::size(kPrintedColumns); ++i)
    columns.push_back({kPrintedColumns[i].name, widths.Widths()[i]});
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  spool.Rewind();
  SpooledRow row;
  PrintedCells cells;
  while (spool.Next(row)) {
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kPrintedColumns[i].cell(row);
    writer.Write(cells);
  }
  writer.Finish();
}

namespace {

std::array<Cell, std::size(kChangeColumns)> CellsOf(const RowChange& change) {
  std::array<Cell, std::size(kChangeColumns)> cells;
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kChangeColumns[i].cell(change);
  return cells;
}

}  // namespace

ChangeCounts PrintChanges(const Changes& changes, const PrintFormat& print) {
  std::vector<OutputColumn> columns;
  for (const ChangeColumn& column : kChangeColumns) columns.push_back({column.name});
  // A table needs the widest cell of each column first.
  if (print.format == Format::kTable)
    changes([&](const RowChange& change) {
      const auto cells = CellsOf(change);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], print.decimals));
    });
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  ChangeCounts counts;
  changes([&](const RowChange& change) {
    writer.Write(CellsOf(change));
    (change.change == "new" ? counts.added : change.change == "changed" ? counts.changed : counts.gone) += 1;
  });
  writer.Finish();
  return counts;
}

void FillChangeCounts(JsonSummary& json, const ChangeCounts& counts) {
  json.Whole("new", counts.added);
  json.Whole("changed", counts.changed);
  json.Whole("gone", counts.gone);
}

}  // namespace duxam::batch
