// The loans left out by runs that go on past bad loans (--keep-going): the
// rule of which loans a period has left out now, over the record's runs.
#include <map>
#include <set>

#include "batch/store/payroll_store.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {

std::vector<LeftOutLoan> PayrollStore::LeftOutBy(std::int64_t run) {
  if (SchemaVersion() < kSchemaLeftOut) return {};
  return ReadLeftOut(run);
}

std::vector<LeftOutLoan> PayrollStore::LeftOutOfScope(const RunRecord& run, std::string_view periodo) {
  if (!run.reverts) return run.left_out.value_or(0) > 0 ? LeftOutBy(run.run) : std::vector<LeftOutLoan>{};
  std::optional<RunRecord> undone;
  EachRun(periodo, [&](const RunRecord& r) {
    if (r.run == *run.reverts) undone = r;
  });
  return undone ? LeftOutOfScope(*undone, periodo) : std::vector<LeftOutLoan>{};
}

std::vector<LeftOutLoan> PayrollStore::LeftOutNow(std::string_view periodo) {
  return LeftOutAfter(periodo, std::nullopt);
}

std::vector<LeftOutLoan> PayrollStore::LeftOutAfter(std::string_view periodo, std::optional<std::int64_t> after) {
  if (SchemaVersion() < kSchemaLeftOut) return {};
  std::vector<RunRecord> runs;
  EachRun(periodo, [&](const RunRecord& r) {
    if (!after || r.run <= *after) runs.push_back(r);
  });
  return LeftOutOfRuns(runs);
}

std::map<std::string, std::int64_t, std::less<>> PayrollStore::LeftOutNowByPeriod() {
  std::map<std::string, std::int64_t, std::less<>> counts;
  if (SchemaVersion() < kSchemaLeftOut) return counts;
  std::map<std::string, std::vector<RunRecord>, std::less<>> runs;
  std::set<std::string, std::less<>> leaving_out;  // the periods with a run that left loans out
  EachRun(std::nullopt, [&](const RunRecord& r) {
    if (r.run == 0 || !r.periodo) return;
    runs[*r.periodo].push_back(r);
    if (r.left_out.value_or(0) > 0) leaving_out.insert(*r.periodo);
  });
  // Only a period that some run left loans out of can have any now: the
  // others cost no read of LOANS_LEFT_OUT.
  for (const std::string& periodo : leaving_out)
    counts[periodo] = static_cast<std::int64_t>(LeftOutOfRuns(runs[periodo]).size());
  return counts;
}

std::vector<LeftOutLoan> PayrollStore::LeftOutOfRuns(const std::vector<RunRecord>& newest_first) {
  // Newest first: a revert comes after the run it undoes, so whether it is
  // undone itself is known when it is met.
  std::vector<const RunRecord*> runs;
  std::set<std::int64_t> undone;
  for (const RunRecord& r : newest_first) {
    if (r.run == 0) continue;
    if (undone.contains(r.run)) continue;
    if (r.reverts) undone.insert(*r.reverts);
    else runs.push_back(&r);
  }
  // Oldest first: a run of every loan computed all but its own left out; a
  // run of named loans, those it names but its own left out.
  std::map<std::string, LeftOutLoan> now;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const RunRecord& r = **it;
    if (undone.contains(r.run)) continue;
    if (r.loans) {
      for (const std::string& loan : *r.loans) now.erase(loan);
    } else {
      now.clear();
    }
    if (r.left_out.value_or(0) == 0) continue;
    for (LeftOutLoan& loan : ReadLeftOut(r.run))
      if (loan.prestamo) now.insert_or_assign(*loan.prestamo, std::move(loan));
  }
  std::vector<LeftOutLoan> loans;
  for (auto& [prestamo, loan] : now) loans.push_back(std::move(loan));
  return loans;
}

}  // namespace duxam::batch
