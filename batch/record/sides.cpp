// --show and --diff: the sides of a period read, matched and printed.
#include "batch/record/sides.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "batch/display_width.hpp"
#include "batch/output/amount_text.hpp"
#include "batch/output/print.hpp"
#include "batch/output/summary_json.hpp"
#include "batch/run/module_call.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/open_store.hpp"
#include "batch/store/row_match.hpp"
#include "batch/store/row_spool.hpp"

namespace duxam::batch {
namespace {

// Run numbers a refusal lists at most: the oldest and the newest.
constexpr std::size_t kListedRuns = 12;

// "0, 1, 2", or "0, 1, ..., 40, 41 (30 runs)" for many.
std::string RunList(const std::vector<std::int64_t>& runs) {
  std::string list;
  const auto add = [&list](std::int64_t run) { list += (list.empty() ? "" : ", ") + std::to_string(run); };
  if (runs.size() <= kListedRuns) {
    for (const std::int64_t run : runs) add(run);
    return list;
  }
  for (std::size_t i = 0; i < kListedRuns / 2; ++i) add(runs[i]);
  list += ", ...";
  for (std::size_t i = runs.size() - kListedRuns / 2; i < runs.size(); ++i) add(runs[i]);
  return list + " (" + std::to_string(runs.size()) + " runs)";
}

// The run of a side PERIOD@N, once it names one of the period's runs (or
// run 0, the state before the record); else InputError naming them.
std::int64_t CheckedRun(PayrollStore& store, const Side& side) {
  std::vector<std::int64_t> runs;
  store.EachRun(side.periodo, [&](const RunRecord& run) {
    if (run.run == 0 || run.periodo == side.periodo) runs.push_back(run.run);
  });
  std::sort(runs.begin(), runs.end());
  // Digits too many for a run number name no run either.
  std::int64_t run = -1;
  if (side.run.size() <= 18) run = std::stoll(side.run);
  if (!std::binary_search(runs.begin(), runs.end(), run)) {
    const bool before_record = store.SchemaVersion() == kSchemaBeforeRecord;
    throw InputError("RUNS", side.run, "Run",
                     "no run of period " + Quoted(side.periodo) + " (" + Quoted(side.given) +
                         "): the period's runs are " + RunList(runs) +
                         (before_record ? "; the database keeps no run record yet, so only @0 exists"
                                        : "; @0 is the period before the record"));
  }
  return run;
}

// A side, ready to be read as often as asked: its period checked, its run
// found, its rows computed for @new.
class ReadySide {
 public:
  ReadySide(PayrollStore& store, const Side& side) : store_(store), side_(side) {
    tipo_nomina_ = store_.Period(side.periodo).tipo_nomina;
    if (side.at == Side::At::kRun) run_ = CheckedRun(store, side);
  }
  void Compute(const LoadedModule& module, const RunOptions& options) {
    if (side_.at != Side::At::kNew) return;
    RunOptions computed = options;
    computed.periodo = side_.periodo;
    spool_ = std::make_unique<RowSpool>();
    ComputeRows(store_, module, computed, *spool_, widths_);
  }
  const Side& side() const { return side_; }
  const std::string& tipo_nomina() const { return tipo_nomina_; }
  bool computed() const { return spool_ != nullptr; }
  const RowWidths& widths() const { return widths_; }
  // `alone` when no other side is read meanwhile.
  std::unique_ptr<SideRows> Rows(bool employees, bool alone) {
    if (spool_) return SpooledSide(*spool_);
    return StoredSide(store_, side_.periodo, run_, employees, alone);
  }
  // What the summary says the side is.
  std::string Described() const {
    switch (side_.at) {
      case Side::At::kStored: return "as stored";
      case Side::At::kRun:
        return *run_ == 0 ? "as it stood before the record" : "as it stood after run " + std::to_string(*run_);
      case Side::At::kNew: return "as a run would compute it now";
    }
    return "";
  }

 private:
  PayrollStore& store_;
  Side side_;
  std::string tipo_nomina_;  // the period's payroll type
  std::optional<std::int64_t> run_;
  std::unique_ptr<RowSpool> spool_;
  RowWidths widths_;
};

// The command's one read: the store opened as a dry run opens it, its
// schema checked, the sides checked, limited to the options' loans, and the
// sides @new computed (the module loaded first, only for them).
struct SidesRead {
  SidesRead(const RunOptions& options, const std::vector<Side>& given) {
    if (AnyComputed(given)) module.emplace(options.module_path);
    store = OpenStore(options.database, Access::kReadOnly, StoreOptionsOf(options));
    store->BeginRun(false);
    store->CheckSchema();
    for (const Side& side : given) sides.emplace_back(*store, side);
    for (const std::string& loan : options.loans) CheckLoan(loan);
    if (!options.loans.empty()) store->LimitToLoans(options.loans);
    for (ReadySide& side : sides)
      if (module) side.Compute(*module, options);
  }
  std::optional<LoadedModule> module;
  std::unique_ptr<PayrollStore> store;
  std::vector<ReadySide> sides;

 private:
  // A --loan is refused as a run refuses it unless it is a loan of the
  // payroll type of a side's period, with the first side's nearest loans.
  void CheckLoan(const std::string& prestamo) {
    for (const ReadySide& side : sides)
      if (store->FindLoan(side.tipo_nomina(), prestamo)) return;
    throw UnknownLoan(*store, sides.front().tipo_nomina(), prestamo, true);
  }
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The columns --diff prints: a dry run's, and the change of the amount.
struct DiffColumn {
  std::string_view name;
  Cell (*cell)(const RowChange& change, const double& difference);
};
inline constexpr DiffColumn kDiffColumns[] = {
    {"Change", [](const RowChange& c, const double&) { return Cell(c.change); }},
    {"Prestamo", [](const RowChange& c, const double&) { return Cell(c.prestamo); }},
    {"Concepto", [](const RowChange& c, const double&) { return Cell(c.concepto); }},
    {"Old", [](const RowChange& c, const double&) { return AmountCell(c.old_valor); }},
    {"New", [](const RowChange& c, const double&) { return AmountCell(c.new_valor); }},
    {"Difference", [](const RowChange&, const double& d) { return Cell(d); }}};

// The change of a row's amount: a row of one side only changes by all of it.
double DifferenceOf(const RowChange& change) {
  return AsStored(change.new_valor.value_or(0) - change.old_valor.value_or(0));
}

struct DiffCounts {
  std::map<std::string_view, std::int64_t> kinds;
  std::map<std::string, std::pair<double, double>, std::less<>> codes;  // each side's total
  std::int64_t Differing() const {
    std::int64_t n = 0;
    for (const auto& [kind, count] : kinds) n += kind == kSameRow ? 0 : count;
    return n;
  }
};

// The loans left out (PayrollStore::LeftOutNow): --show's summary line of
// them, without its line break, empty where there are none. Those left out
// now for PERIOD, those left out as the period stood after run N for
// PERIOD@N; none for @new, which a bad loan fails. Of --loan's loans only,
// when it names some.
std::string LeftOutLine(PayrollStore& store, const Side& side, const std::vector<std::string>& named) {
  if (side.at == Side::At::kNew) return {};
  const bool now = side.at == Side::At::kStored;
  // A side @N names a run number CheckedRun found.
  std::vector<LeftOutLoan> loans =
      now ? store.LeftOutNow(side.periodo) : store.LeftOutAfter(side.periodo, std::stoll(side.run));
  if (!named.empty())
    std::erase_if(loans, [&](const LeftOutLoan& loan) {
      return std::find(named.begin(), named.end(), loan.prestamo) == named.end();
    });
  if (loans.empty()) return {};
  char label[32];
  std::snprintf(label, sizeof label, "  %-18s ", now ? "left out now" : "left out then");
  return label + LoansCounted(loans.size()) + ": " + LeftOutListed(loans);
}

// --summary json of a --diff: the count of each kind of row and, for each
// code, its total on each side and the change.
void FillDiffSummary(JsonSummary& json, DiffCounts& counts, Decimals decimals) {
  for (const std::string_view kind : {kNewRow, kChangedRow, kGoneRow, kSameRow})
    json.Whole(kind, counts.kinds[kind]);
  JsonSummary codes(decimals);
  for (const auto& [code, totals] : counts.codes) {
    JsonSummary sides(decimals);
    sides.Amount("old", AsStored(totals.first));
    sides.Amount("new", AsStored(totals.second));
    sides.Amount("change", AsStored(totals.second - totals.first));
    codes.Object(code, sides);
  }
  json.Object("codes", codes);
}

}  // namespace

bool AnyComputed(const std::vector<Side>& sides) {
  return std::any_of(sides.begin(), sides.end(), [](const Side& s) { return s.at == Side::At::kNew; });
}

Side ParseSide(std::string_view text) {
  Side side;
  side.given = side.periodo = std::string(text);
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return side;
  const std::string_view after = text.substr(at + 1);
  const bool digits = !after.empty() && std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (after != "new" && !digits) return side;
  side.periodo = std::string(text.substr(0, at));
  side.at = digits ? Side::At::kRun : Side::At::kNew;
  if (digits) side.run = std::string(after);
  return side;
}

void ShowSide(const RunOptions& options, const Side& given) {
  const auto start = std::chrono::steady_clock::now();
  SidesRead read(options, {given});
  ReadySide& side = read.sides.front();
  RowWidths widths = side.widths();
  // A table needs the widest cell of each column first.
  if (options.format == Format::kTable && !side.computed()) {
    const auto rows = side.Rows(true, true);
    SpooledRow row;
    while (rows->Next(row)) widths.Widen(row);
  }
  std::vector<OutputColumn> columns;
  for (std::size_t i = 0; i < std::size(kPrintedColumns); ++i)
    columns.push_back({kPrintedColumns[i].name, widths.Widths()[i]});
  RunOutput output(options.output);
  RowWriter writer(output.destination(), options.format, std::move(columns), options.decimals);
  std::int64_t count = 0;
  std::map<std::string, double, std::less<>> codes;
  const auto rows = side.Rows(true, true);
  SpooledRow row;
  PrintedCells cells;
  while (rows->Next(row)) {
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kPrintedColumns[i].cell(row);
    writer.Write(cells);
    ++count;
    auto code = codes.find(row.concepto);
    if (code == codes.end()) code = codes.emplace(std::string(row.concepto), 0.0).first;
    code->second += row.valor;
  }
  writer.Finish();
  output.Finish();
  output.Publish();
  if (options.summary != nullptr) {
    options.summary->Whole("rows", count);
    JsonSummary totals(options.decimals);
    for (const auto& [code, total] : codes) totals.Amount(code, total);
    options.summary->Object("codes", totals);
    return;
  }
  if (options.quiet) return;
  std::fprintf(stderr, "duxam-run: period %s %s (%s; nothing written)\n", Quoted(given.periodo).c_str(),
               side.Described().c_str(), Quoted(given.given).c_str());
  std::fprintf(stderr, "  rows               %lld\n", static_cast<long long>(count));
  for (const auto& [code, total] : codes)
    std::fprintf(stderr, "  code %-13s %s\n", Quoted(code).c_str(), AmountText(total, options.decimals).c_str());
  if (const std::string left_out = LeftOutLine(*read.store, given, options.loans); !left_out.empty())
    std::fprintf(stderr, "%s\n", left_out.c_str());
  std::fprintf(stderr, "  elapsed            %.3f s\n", Seconds(start));
}

bool DiffSides(const RunOptions& options, const Side& old_given, const Side& new_given, bool all) {
  const auto start = std::chrono::steady_clock::now();
  SidesRead read(options, {old_given, new_given});
  const auto each_row = [&](const std::function<void(const RowChange&, double)>& each) {
    const auto old_rows = read.sides[0].Rows(false, false);
    const auto new_rows = read.sides[1].Rows(false, false);
    EachMatch(*old_rows, *new_rows, true, [&](const RowChange& change) { each(change, DifferenceOf(change)); });
  };
  const auto shown = [all](const RowChange& change) { return all || change.change != kSameRow; };
  const auto cells_of = [](const RowChange& change, const double& difference) {
    std::array<Cell, std::size(kDiffColumns)> cells;
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kDiffColumns[i].cell(change, difference);
    return cells;
  };
  std::vector<OutputColumn> columns;
  for (const DiffColumn& column : kDiffColumns) columns.push_back({column.name});
  if (options.format == Format::kTable)
    each_row([&](const RowChange& change, double difference) {
      if (!shown(change)) return;
      const auto cells = cells_of(change, difference);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], options.decimals));
    });
  RunOutput output(options.output);
  RowWriter writer(output.destination(), options.format, std::move(columns), options.decimals);
  DiffCounts counts;
  each_row([&](const RowChange& change, double difference) {
    ++counts.kinds[change.change];
    auto code = counts.codes.find(change.concepto);
    if (code == counts.codes.end()) code = counts.codes.emplace(std::string(change.concepto), std::pair{0.0, 0.0}).first;
    code->second.first += change.old_valor.value_or(0);
    code->second.second += change.new_valor.value_or(0);
    if (shown(change)) writer.Write(cells_of(change, difference));
  });
  writer.Finish();
  output.Finish();
  output.Publish();
  if (options.summary != nullptr) FillDiffSummary(*options.summary, counts, options.decimals);
  else if (!options.quiet) {
    const auto amount = [&options](double total) { return AmountText(AsStored(total), options.decimals); };
    std::fprintf(stderr, "duxam-run: %s (%s) against %s (%s); nothing written\n", Quoted(old_given.given).c_str(),
                 read.sides[0].Described().c_str(), Quoted(new_given.given).c_str(),
                 read.sides[1].Described().c_str());
    for (const std::string_view kind : {kNewRow, kChangedRow, kGoneRow, kSameRow})
      std::fprintf(stderr, "  rows %-13s %lld\n", std::string(kind).c_str(),
                   static_cast<long long>(counts.kinds[kind]));
    for (const auto& [code, totals] : counts.codes)
      std::fprintf(stderr, "  code %-13s %s against %s: change %s\n", Quoted(code).c_str(),
                   amount(totals.first).c_str(), amount(totals.second).c_str(),
                   amount(totals.second - totals.first).c_str());
    std::fprintf(stderr, "  elapsed            %.3f s\n", Seconds(start));
  }
  return counts.Differing() > 0;
}

}  // namespace duxam::batch
