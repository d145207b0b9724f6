// --periods: every period of the database on standard output, with what
// it holds, its latest recorded run and the loans it has left out now.
#include <algorithm>
#include <array>
#include <vector>

#include "batch/output/output.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/open_store.hpp"

namespace duxam::batch {
namespace {

// The columns, each with its cell of a period.
struct PeriodColumn {
  std::string_view name;
  // A plain function pointer is enough, as the lambdas below capture nothing.
  Cell (*cell)(const PeriodFacts& period);
};
// The cell is made from a view of the period's own string, so the period should outlive it; an
// absent value gives an empty cell.
Cell TextCell(const std::optional<std::string>& v) { return v ? Cell(std::string_view(*v)) : Cell(); }
// Header, width and cell of a column share its index here, and PeriodCells takes its size from
// this table, so a column is added or moved in one place. An absent Left_Out gives an empty cell,
// which tells it apart from 0.
constexpr PeriodColumn kPeriodColumns[] = {
    {"Periodo", [](const PeriodFacts& p) { return TextCell(p.periodo); }},
    {"Tipo_Nomina", [](const PeriodFacts& p) { return TextCell(p.tipo_nomina); }},
    {"F_Ini", [](const PeriodFacts& p) { return TextCell(p.f_ini); }},
    {"F_Fin", [](const PeriodFacts& p) { return TextCell(p.f_fin); }},
    {"Loans", [](const PeriodFacts& p) { return Cell(p.loans); }},
    {"Rows", [](const PeriodFacts& p) { return Cell(p.rows); }},
    {"Last_Run", [](const PeriodFacts& p) { return p.last_run ? Cell(*p.last_run) : Cell(); }},
    {"Finished", [](const PeriodFacts& p) { return TextCell(p.finished); }},
    {"User", [](const PeriodFacts& p) { return TextCell(p.user); }},
    {"Left_Out", [](const PeriodFacts& p) { return p.left_out ? Cell(*p.left_out) : Cell(); }},
};
using PeriodCells = std::array<Cell, std::size(kPeriodColumns)>;

PeriodCells CellsOf(const PeriodFacts& period) {
  PeriodCells cells;
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kPeriodColumns[i].cell(period);
  return cells;
}

}  // namespace

// The temporary store lives until the full expression ends, so it outlasts the call it is passed
// to.
void ListPeriods(const RunOptions& options) {
  ListPeriods(*OpenStore(options.database, Access::kReadOnly, StoreOptionsOf(options)), options);
}

void ListPeriods(PayrollStore& db, const RunOptions& options) {
  db.BeginRun(false);
  // Kept whole because a table goes through the periods twice, first to measure and then to write.
  const std::vector<PeriodFacts> periods = db.ListPeriods();
  std::vector<OutputColumn> columns;
  for (const PeriodColumn& column : kPeriodColumns) columns.push_back({column.name});
  if (options.format == Format::kTable)
    for (const PeriodFacts& period : periods) {
      const PeriodCells cells = CellsOf(period);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], options.decimals));
    }
  // The order matters from here: the writer finishes its rows before the output is finished, and
  // Publish comes last, reached only if nothing before it has thrown.
  RunOutput output(options.output);
  RowWriter writer(output.destination(), options.format, std::move(columns), options.decimals);
  for (const PeriodFacts& period : periods) writer.Write(CellsOf(period));
  writer.Finish();
  output.Finish();
  output.Publish();
}

}  // namespace duxam::batch
