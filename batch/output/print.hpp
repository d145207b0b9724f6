// What a run prints on standard output: its rows as the database holds
// them, or, for a dry run, how they differ from the stored ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "batch/output/output.hpp"
#include "batch/output/summary_json.hpp"
#include "batch/store/row_change.hpp"
#include "batch/store/row_spool.hpp"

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

// The columns a run's rows are printed in, each with its cell of a row.
struct PrintedColumn {
  std::string_view name;
  Cell (*cell)(const SpooledRow& row);
};
inline constexpr PrintedColumn kPrintedColumns[] = {
    {"Prestamo", [](const SpooledRow& r) { return Cell(r.prestamo); }},
    {"Empleado", [](const SpooledRow& r) { return Cell(r.empleado); }},
    {"Fila", [](const SpooledRow& r) { return Cell(r.fila); }},
    {"Concepto", [](const SpooledRow& r) { return Cell(r.concepto); }},
    {"Valor", [](const SpooledRow& r) { return Cell(AsStored(r.valor)); }}};
using PrintedCells = std::array<Cell, std::size(kPrintedColumns)>;

// The widest cell of each printed column, found while the rows are
// spooled, so that a table is printed in one pass.
class RowWidths {
 public:
  explicit RowWidths(Decimals decimals = {}) : decimals_(decimals) {}
  void Widen(const SpooledRow& row);
  const std::array<std::size_t, std::size(kPrintedColumns)>& Widths() const { return widths_; }

 private:
  Decimals decimals_;
  std::array<std::size_t, std::size(kPrintedColumns)> widths_{};
};

// Prints the spooled rows in the columns of kPrintedColumns.
void PrintRows(RowSpool& spool, const PrintFormat& print, const RowWidths& widths);

// A run's rows formatted as PrintRows prints them, while the loans pass: on
// a thread of their own, into an unnamed file of the temporary space, so
// that printing them once the last loan has passed is a copy of that file.
// For every format but the table, whose columns are as wide as the widest
// cell of the whole run. Memory holds a few batches of rows, however long
// the run; formatted rows dropped unprinted stop their thread.
class FormattedRows {
 public:
  FormattedRows(Format format, Decimals decimals);
  ~FormattedRows();
  FormattedRows(const FormattedRows&) = delete;
  FormattedRows& operator=(const FormattedRows&) = delete;

  // The run's next row, in the order they are spooled.
  void Add(const SpooledRow& row);
  // Once the last row was added: their text handed to `out` (a failure as
  // RowWriter's), the formatting's own failure (the temporary space's)
  // thrown first.
  void Print(Destination out);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// The columns a dry run's changes are printed in, each with its cell of a
// change.
struct ChangeColumn {
  std::string_view name;
  Cell (*cell)(const RowChange& change);
};
inline Cell AmountCell(const std::optional<double>& v) { return v ? Cell(*v) : Cell(); }
inline constexpr ChangeColumn kChangeColumns[] = {
    {"Change", [](const RowChange& c) { return Cell(c.change); }},
    {"Prestamo", [](const RowChange& c) { return Cell(c.prestamo); }},
    {"Concepto", [](const RowChange& c) { return Cell(c.concepto); }},
    {"Old", [](const RowChange& c) { return AmountCell(c.old_valor); }},
    {"New", [](const RowChange& c) { return AmountCell(c.new_valor); }}};

// Counts of a comparison's changes.
struct ChangeCounts {
  std::int64_t added = 0;
  std::int64_t changed = 0;
  std::int64_t gone = 0;
};

// Prints the changes it is given, in the columns of kChangeColumns.
ChangeCounts PrintChanges(const Changes& changes, const PrintFormat& print);

// The counts as --summary json gives them: new, changed, gone.
void FillChangeCounts(JsonSummary& json, const ChangeCounts& counts);

}  // namespace duxam::batch
