// --runs: the run record on standard output, newest run first: a short
// table that fits the terminal, or every column in CSV, JSON and JSON
// Lines; --runs N: one run whole.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "batch/display_width.hpp"
#include "batch/output/output.hpp"
#include "batch/output/print.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/open_store.hpp"

namespace duxam::batch {
namespace {

// Every column of RUNS that the listing shows (Reverts is in the Action).
constexpr std::string_view kRunColumns[] = {
    "Run",     "Periodo",       "Action",  "Started",    "Finished",    "User",          "Host",
    "Note",    "Version",       "Module",  "Module_SHA256", "Options",  "Loans_Read",    "Rows_Posted",
    "Rows_Replaced", "Interest", "Charge", "Total",      "Loans",         "Left_Out",    "Rows_Unchanged",
    "Rows_New",      "Rows_Gone"};
using RunCells = std::array<Cell, std::size(kRunColumns)>;

// The loans of a run limited to them, as a JSON array of texts.
std::string LoansJson(const std::vector<std::string>& loans) {
  return nlohmann::json(loans).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The cells of one run; `loans` holds the JSON text of its loans while they
// are written.
RunCells CellsOf(const RunRecord& r, std::string& loans) {
  const auto text = [](const std::optional<std::string>& v) { return v ? Cell(std::string_view(*v)) : Cell(); };
  const auto whole = [](const std::optional<std::int64_t>& v) { return v ? Cell(*v) : Cell(); };
  const auto amount = [](const std::optional<double>& v) { return v ? Cell(AsStored(*v)) : Cell(); };
  loans = r.loans ? LoansJson(*r.loans) : std::string();
  return {r.run,           text(r.periodo),       std::string_view(r.action), text(r.started),
          text(r.finished), text(r.user),         text(r.host),               text(r.note),
          text(r.version),  text(r.module),       text(r.module_sha256),      text(r.options),
          whole(r.loans_read), whole(r.rows_posted), whole(r.rows_replaced), amount(r.interest),
          amount(r.charge), amount(r.total),      r.loans ? Cell(JsonText{loans}) : Cell(),
          whole(r.left_out), whole(r.rows_unchanged), whole(r.rows_new), whole(r.rows_gone)};
}

std::vector<OutputColumn> FullColumns() {
  std::vector<OutputColumn> columns;
  for (const std::string_view name : kRunColumns) columns.push_back({name});
  return columns;
}

// The columns the short table has room for: where standard output is a
// terminal, its width (TIOCGWINSZ, else COLUMNS) when wider than 80;
// otherwise 80.
std::size_t TableColumns(const Destination& out) {
  constexpr std::size_t kNarrowest = 80;
  const int fd = fileno(out.stream);
  if (isatty(fd) != 1) return kNarrowest;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return std::max<std::size_t>(kNarrowest, size.ws_col);
  std::size_t columns = 0;
  if (const char* given = std::getenv("COLUMNS")) {
    const std::string_view text(given);
    std::from_chars(text.data(), text.data() + text.size(), columns);
  }
  return std::max(kNarrowest, columns);
}

// The short table's columns; the columns later added to RUNS stay out of it.
enum ShortColumn : std::size_t { kRun, kPeriodo, kAction, kFinished, kUser, kPosted, kReplaced, kTotal, kNote, kShort };
constexpr std::string_view kShortNames[kShort] = {"Run",  "Periodo",  "Action", "Finished", "User",
                                                  "Posted", "Replaced", "Total", "Note"};
constexpr std::size_t kShortGap = 1;  // a blank between columns: 80 columns hold them all

// A run's texts as the short table shows them, before any is cut.
struct ShortRow {
  std::int64_t run = 0;
  std::string periodo, action, finished, user, note;
  std::optional<std::int64_t> posted, replaced;
  std::optional<double> total;
};

// "revert of run 3" shows as "revert 3", "before the record" as "before":
// the table keeps the number, which a cut would lose.
std::string ShortAction(const std::string& action) {
  if (action == "before the record") return "before";
  std::string shown = action;
  if (const std::size_t at = shown.find(" of run "); at != std::string::npos) shown.replace(at, 8, " ");
  return shown;
}

// "2026-01-31T09:15:02Z" as "2026-01-31 09:15" (UTC); another text as it is.
std::string ShortTime(const std::optional<std::string>& iso) {
  if (!iso) return {};
  if (iso->size() < 16 || (*iso)[10] != 'T') return *iso;
  return iso->substr(0, 10) + " " + iso->substr(11, 5);
}

ShortRow ShortOf(const RunRecord& r) {
  return {r.run,   r.periodo.value_or(""), ShortAction(r.action), ShortTime(r.finished), r.user.value_or(""),
          r.note.value_or(""), r.rows_posted, r.rows_replaced, r.total};
}

// The texts that give way when the table would be wider than its room, in
// the order they give it, each down to its header's width: the note first,
// then the user, the action and the period. Numbers and times are never cut.
constexpr ShortColumn kGivingWay[] = {kNote, kUser, kAction, kPeriodo};

std::array<std::size_t, kShort> ShortWidths(const std::vector<ShortRow>& rows, Decimals decimals,
                                            std::size_t room) {
  std::array<std::size_t, kShort> widths{};
  for (std::size_t i = 0; i < kShort; ++i) widths[i] = kShortNames[i].size();
  const auto widen = [&widths](ShortColumn column, std::size_t width) {
    widths[column] = std::max(widths[column], width);
  };
  for (const ShortRow& row : rows) {
    widen(kRun, WidthOf(Cell(row.run), decimals));
    widen(kPeriodo, DisplayWidth(row.periodo));
    widen(kAction, DisplayWidth(row.action));
    widen(kFinished, DisplayWidth(row.finished));
    widen(kUser, DisplayWidth(row.user));
    if (row.posted) widen(kPosted, WidthOf(Cell(*row.posted), decimals));
    if (row.replaced) widen(kReplaced, WidthOf(Cell(*row.replaced), decimals));
    if (row.total) widen(kTotal, WidthOf(Cell(AsStored(*row.total)), decimals));
    widen(kNote, DisplayWidth(row.note));
  }
  std::size_t total = (kShort - 1) * kShortGap;
  for (const std::size_t width : widths) total += width;
  for (const ShortColumn column : kGivingWay) {
    if (total <= room) break;
    const std::size_t floor = kShortNames[column].size();
    const std::size_t give = std::min(total - room, widths[column] - floor);
    widths[column] -= give;
    total -= give;
  }
  return widths;
}

void PrintShortTable(const std::vector<RunRecord>& runs, const RunOptions& options, const Destination& out) {
  // The total to the cent unless --decimals says.
  const Decimals decimals = options.decimals.value_or(2);
  std::vector<ShortRow> rows;
  for (const RunRecord& run : runs) rows.push_back(ShortOf(run));
  const auto widths = ShortWidths(rows, decimals, TableColumns(out));
  std::vector<OutputColumn> columns;
  for (std::size_t i = 0; i < kShort; ++i) columns.push_back({kShortNames[i], widths[i]});
  RowWriter writer(out, Format::kTable, std::move(columns), decimals, kShortGap);
  const auto number = [](const std::optional<std::int64_t>& v) { return v ? Cell(*v) : Cell(); };
  for (const ShortRow& row : rows) {
    const std::string periodo = CutToWidth(row.periodo, widths[kPeriodo]);
    const std::string action = CutToWidth(row.action, widths[kAction]);
    const std::string user = CutToWidth(row.user, widths[kUser]);
    const std::string note = CutToWidth(row.note, widths[kNote]);
    const std::array<Cell, kShort> cells{row.run,
                                         std::string_view(periodo),
                                         std::string_view(action),
                                         std::string_view(row.finished),
                                         std::string_view(user),
                                         number(row.posted),
                                         number(row.replaced),
                                         row.total ? Cell(AsStored(*row.total)) : Cell(),
                                         std::string_view(note)};
    writer.Write(cells);
  }
  writer.Finish();
}

// One run whole: in the table format a field a line, its name then its
// value (a run's loans as their JSON array); otherwise the listing's one
// row (JSON: the one object, not an array).
void PrintOneRun(const RunRecord& run, const RunOptions& options, const Destination& out) {
  std::string loans;
  const RunCells cells = CellsOf(run, loans);
  if (options.format != Format::kTable) {
    RowWriter writer(out, options.format == Format::kJson ? Format::kJsonl : options.format, FullColumns(),
                     options.decimals);
    writer.Write(cells);
    writer.Finish();
    return;
  }
  std::size_t widest = 0;
  for (const std::string_view name : kRunColumns) widest = std::max(widest, name.size());
  std::string lines;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string line = std::string(kRunColumns[i]) + std::string(widest + 2 - kRunColumns[i].size(), ' ') +
                       Escaped(CellText(cells[i], options.decimals));
    line.erase(line.find_last_not_of(' ') + 1);
    lines += line + "\n";
  }
  if (std::fwrite(lines.data(), 1, lines.size(), out.stream) != lines.size())
    throw OutputError("cannot write " + std::string(out.name));
}

// The run's number is not recorded: the message names the nearest that are.
[[noreturn]] void NoSuchRun(PayrollStore& db, std::int64_t number) {
  std::optional<std::int64_t> below, above;
  db.EachRun(std::nullopt, [&](const RunRecord& run) {
    if (run.run < number && (!below || run.run > *below)) below = run.run;
    if (run.run > number && (!above || run.run < *above)) above = run.run;
  });
  std::string nearest = below && above ? "the nearest recorded are runs " + std::to_string(*below) + " and " +
                                             std::to_string(*above)
                        : below ? "the latest recorded is run " + std::to_string(*below)
                        : above ? "the first recorded is run " + std::to_string(*above)
                                : "no run is recorded";
  throw InputError("RUNS", std::to_string(number), "Run", "no such run is recorded; " + nearest);
}

}  // namespace

void ListRuns(const RunOptions& options) {
  ListRuns(*OpenStore(options.database, Access::kReadOnly, StoreOptionsOf(options)), options);
}

void ListRuns(PayrollStore& db, const RunOptions& options) {
  db.BeginRun(false);
  const std::optional<std::string_view> periodo =
      options.periodo.empty() ? std::nullopt : std::optional<std::string_view>(options.periodo);
  // A period with no run and no CPR row is a mistyped name: refused as a
  // run refuses it, with the nearest names (a run's own period may since
  // have left CPR: its runs are still listed).
  if (periodo && !db.LatestRun(*periodo)) db.Period(*periodo);
  RunOutput output(options.output);
  if (options.run_number) {
    std::optional<RunRecord> found;
    db.EachRun(std::nullopt, [&](const RunRecord& run) {
      if (run.run == *options.run_number) found = run;
    });
    if (!found) NoSuchRun(db, *options.run_number);
    PrintOneRun(*found, options, output.destination());
  } else if (options.format == Format::kTable) {
    // The table's widths need every run first; the record is small.
    std::vector<RunRecord> runs;
    db.EachRun(periodo, [&](const RunRecord& run) { runs.push_back(run); });
    PrintShortTable(runs, options, output.destination());
  } else {
    RowWriter writer(output.destination(), options.format, FullColumns(), options.decimals);
    std::string loans;
    db.EachRun(periodo, [&](const RunRecord& run) { writer.Write(CellsOf(run, loans)); });
    writer.Finish();
  }
  output.Finish();
  output.Publish();
}

}  // namespace duxam::batch
