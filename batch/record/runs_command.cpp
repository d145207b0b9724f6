// --runs: the run record on standard output, newest run first.
#include <algorithm>
#include <vector>

#include "batch/output/output.hpp"
#include "batch/output/print.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/open_store.hpp"

namespace duxam::batch {
namespace {

constexpr std::size_t kRunColumns = 20;

// The cells of one run; `loans` holds the text of its loans while they are
// written.
std::array<Cell, kRunColumns> CellsOf(const RunRecord& r, std::string& loans) {
  const auto text = [](const std::optional<std::string>& v) { return v ? Cell(std::string_view(*v)) : Cell(); };
  const auto whole = [](const std::optional<std::int64_t>& v) { return v ? Cell(*v) : Cell(); };
  const auto amount = [](const std::optional<double>& v) { return v ? Cell(AsStored(*v)) : Cell(); };
  loans.clear();
  if (r.loans)
    for (const std::string& loan : *r.loans) loans += (loans.empty() ? "" : " ") + loan;
  return {r.run,           text(r.periodo),       std::string_view(r.action), text(r.started),
          text(r.finished), text(r.user),         text(r.host),               text(r.note),
          text(r.version),  text(r.module),       text(r.module_sha256),      text(r.options),
          whole(r.loans_read), whole(r.rows_posted), whole(r.rows_replaced), amount(r.interest),
          amount(r.charge), amount(r.total),      r.loans ? Cell(std::string_view(loans)) : Cell(),
          whole(r.left_out)};
}

}  // namespace

void ListRuns(const RunOptions& options) {
  ListRuns(*OpenStore(options.database, Access::kReadOnly, StoreOptionsOf(options)), options);
}

void ListRuns(PayrollStore& db, const RunOptions& options) {
  db.BeginRun(false);
  std::vector<RunRecord> runs;
  db.EachRun(options.periodo.empty() ? std::nullopt : std::optional<std::string_view>(options.periodo),
             [&](const RunRecord& run) { runs.push_back(run); });
  std::vector<OutputColumn> columns{
      {"Run"},     {"Periodo"}, {"Action"},  {"Started"},       {"Finished"},    {"User"},
      {"Host"},    {"Note"},    {"Version"}, {"Module"},        {"Module_SHA256"}, {"Options"},
      {"Loans_Read"}, {"Rows_Posted"}, {"Rows_Replaced"}, {"Interest"}, {"Charge"}, {"Total"},
      {"Loans"}, {"Left_Out"}};
  std::string loans;
  if (options.format == Format::kTable)
    for (const RunRecord& run : runs) {
      const auto cells = CellsOf(run, loans);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], options.decimals));
    }
  RunOutput output(options.output);
  RowWriter writer(output.destination(), options.format, std::move(columns), options.decimals);
  for (const RunRecord& run : runs) writer.Write(CellsOf(run, loans));
  writer.Finish();
  output.Finish();
  output.Publish();
}

}  // namespace duxam::batch
