// The policy of --periods and of the nearest names, over the backend's
// primitives: which facts, how they meet, which names are near.
#include "batch/store/period_list.hpp"

#include <map>

#include "batch/nearest_name.hpp"
#include "batch/store/payroll_store.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {

std::string DidYouMean(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + Quoted(names[i]);
  return "; did you mean " + list + "?";
}

// Each fact is one grouped query over its whole table, met with the
// periods by name here: as many queries whatever the number of periods.
// The loans left out now are one read of RUNS, and the loans left out by
// the runs of those periods only that some run left loans out of.
std::vector<PeriodFacts> PayrollStore::ListPeriods() {
  CheckSchema();
  std::vector<PeriodFacts> periods;
  Each(StoreStatement::kPeriods, [&](Row row) {
    PeriodFacts& period = periods.emplace_back();
    period.periodo = TextOf(row[0]);
    period.tipo_nomina = TextOf(row[1]);
    period.f_ini = TextOf(row[2]);
    period.f_fin = TextOf(row[3]);
  });
  const auto counts = [](std::map<std::string, std::int64_t, std::less<>>& to) {
    return [&to](Row row) {
      if (const auto key = TextOf(row[0])) to[*key] = WholeOf(row[1]).value_or(0);
    };
  };
  std::map<std::string, std::int64_t, std::less<>> loans, rows;
  Each(StoreStatement::kLoansByType, counts(loans));
  Each(StoreStatement::kRowsByPeriod, counts(rows));
  std::map<std::string, PeriodFacts, std::less<>> runs;  // only the run's facts filled
  if (SchemaVersion() != kSchemaBeforeRecord)
    Each(StoreStatement::kLatestRunByPeriod, [&](Row row) {
      if (const auto key = TextOf(row[0])) {
        PeriodFacts& run = runs[*key];
        run.last_run = WholeOf(row[1]);
        run.finished = TextOf(row[2]);
        run.user = TextOf(row[3]);
      }
    });
  const bool keeps_left_out = SchemaVersion() == kSchemaVersion;
  const auto left_out = LeftOutNowByPeriod();
  const auto count = [](const auto& of, const std::optional<std::string>& key) -> std::int64_t {
    if (!key) return 0;
    const auto found = of.find(*key);
    return found == of.end() ? 0 : found->second;
  };
  for (PeriodFacts& period : periods) {
    period.loans = count(loans, period.tipo_nomina);
    period.rows = count(rows, period.periodo);
    if (keeps_left_out) period.left_out = count(left_out, period.periodo);
    if (!period.periodo) continue;
    if (const auto run = runs.find(*period.periodo); run != runs.end()) {
      period.last_run = run->second.last_run;
      period.finished = run->second.finished;
      period.user = run->second.user;
    }
  }
  return periods;
}

std::vector<std::string> PayrollStore::NearestPeriods(std::string_view periodo) {
  NearestNames nearest(periodo, kNearestShown);
  Each(StoreStatement::kPeriods, [&](Row row) {
    if (row[0].kind == FieldKind::kText) nearest.Offer(row[0].bytes);
  });
  return nearest.Names();
}

std::vector<std::string> PayrollStore::NearestLoans(std::string_view tipo_nomina, std::string_view prestamo) {
  NearestNames nearest(prestamo, kNearestShown);
  EachLoanNumber(tipo_nomina, [&](std::string_view known) { nearest.Offer(known); });
  return nearest.Names();
}

}  // namespace duxam::batch
