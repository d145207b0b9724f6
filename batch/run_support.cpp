/*
 * Reads the input that a run's loans share, calls the module for one loan on an emptied row area,
 * and turns module rows and query rows into values and output. ReadRunInput comes first, as
 * CallModule takes its result.
 */
#include "batch/run_support.hpp"

#include <cstring>
#include <vector>

#include "host/record_fields.hpp"
#include "zd90.h"

namespace duxam::batch {

// Each read depends on the one before: the period leads to its type, and the type's tipo_nomina to
// the variables.
RunInput ReadRunInput(PayrollDatabase& db, std::string_view periodo) {
  db.CheckSchema();
  RunInput input;
  input.period = db.Period(periodo);
  input.type = db.Type(input.period);
  input.variables = db.SystemVariables(input.type.tipo_nomina);
  return input;
}

void CallModule(const LoanInput& loan, const RunInput& input, HostServices& host,
                const std::function<void()>& call) {
  LoadRecords(loan.loan, loan.loan_concept, input.period, input.type);
  // Rows carry the buffer's other bytes: zeros, the same for every loan.
  std::memset(TAB_N_BUFFER(), 0, TAB_N_ROW_SIZE);
  TAB_N_FREE();
  // The host gets the balance by address, so `loan` must outlive the call. The address is
  // withdrawn before ThrowBalanceError, which may leave by an exception.
  host.SetCurrentBalance(&loan.balance);
  call();
  host.SetCurrentBalance(nullptr);
  host.ThrowBalanceError();
}

// concepto is a view: use or copy it before the bytes it points to change.
PostedRow RowOf(const unsigned char* row) {
  return {host::ReadCString(row, TAB_N_CONCEPTO_OFFSET, TAB_N_CONCEPTO_ROOM),
          host::ReadReal(row, TAB_N_VALOR_OFFSET)};
}

namespace {

Cell CellOf(const FieldValue& v) {
  switch (v.kind) {
    case FieldKind::kInteger: return v.integer;
    case FieldKind::kReal: return v.real;
    case FieldKind::kText:
    case FieldKind::kBlob: return v.bytes;
    case FieldKind::kNull: return std::monostate{};
  }
  return std::monostate{};
}

}  // namespace

std::size_t WidthOf(const Cell& cell) {
  NumberText room;
  return CellText(cell, room).size();
}

void PrintQuery(Statement& query, Format format, const std::function<void(const Statement&)>& each,
                std::vector<std::size_t> widths) {
  const int n = query.ColumnCount();
  std::vector<OutputColumn> columns(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    columns[static_cast<std::size_t>(i)].name = query.ColumnName(i);
    // `widths` may be shorter than the columns; the rest keep their default width.
    if (static_cast<std::size_t>(i) < widths.size()) columns[static_cast<std::size_t>(i)].width = widths[static_cast<std::size_t>(i)];
  }
  std::vector<Cell> cells(static_cast<std::size_t>(n));
  // The query runs twice here, and Reset rewinds it with its bindings kept. `each` is called in
  // the second pass only; other formats need just one.
  if (format == Format::kTable && widths.empty()) {
    while (query.Step())
      for (int i = 0; i < n; ++i) {
        auto& width = columns[static_cast<std::size_t>(i)].width;
        width = std::max(width, WidthOf(CellOf(query.Column(i))));
      }
    query.Reset();
  }
  RowWriter writer(stdout, format, std::move(columns));
  while (query.Step()) {
    // Cells may point into the current row, so they are written before the next Step.
    for (int i = 0; i < n; ++i) cells[static_cast<std::size_t>(i)] = CellOf(query.Column(i));
    writer.Write(cells);
    if (each) each(query);
  }
  writer.Finish();
}

}  // namespace duxam::batch
