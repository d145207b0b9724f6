/*
 * Adds the posted rows of each loan to running totals by kind and by code, then reports them as
 * text on standard error or as JSON fields. Count takes one loan's rows at a time and passes each
 * to AddToCode, which keeps by_code and a small ring of pointers into it. The two report functions
 * only read the totals. The loans read and the loans updated are reported here but counted by the
 * caller.
 */
#include "batch/run/run_totals.hpp"

#include <algorithm>
#include <cstdio>

#include "batch/output/amount_text.hpp"
#include "batch/output/output.hpp"

namespace duxam::batch {

void Totals::AddToCode(std::string_view code, double valor) {
  // A null total marks a slot not yet used; without that test an empty code would match an unused
  // slot, whose code is empty too.
  for (const RecentCode& recent : recent_codes_)
    if (recent.total != nullptr && recent.code == code) {
      *recent.total += valor;
      return;
    }
  auto found = by_code.find(code);
  if (found != by_code.end())
    found->second += valor;
  else
    found = by_code.emplace(std::string(code), valor).first;
  // The view kept is of the map's own key, not of `code`, whose bytes need not outlast this call.
  recent_codes_[next_recent_] = {found->first, &found->second};
  // Slots are refilled in turn, and a hit does not move the position: after four different codes a
  // fifth takes slot 0, and the next one slot 1.
  next_recent_ = (next_recent_ + 1) % recent_codes_.size();
}

// `kinds` must hold an entry for each posted row, in the same order. Call it for a loan without
// rows as well, since an empty span is what raises loans_without_row.
void Totals::Count(std::span<const PostedRow> posted, std::span<const RowKind> kinds) {
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const double valor = posted[i].valor;
    // Each row goes to one kind here and to its code below, so the kinds and the codes are two
    // divisions of the same amounts. Nothing is rounded while adding.
    switch (kinds[i]) {
      case RowKind::kInterest: interest += valor; break;
      case RowKind::kCharge: charge += valor; break;
      case RowKind::kEither: either += valor; ++either_rows; break;
      case RowKind::kOther: other += valor; ++other_rows; break;
    }
    AddToCode(posted[i].concepto, valor);
  }
  rows += static_cast<std::int64_t>(posted.size());
  loans_without_row += posted.empty() ? 1 : 0;
}

void PrintSummary(const SummaryOf& run, const Totals& totals) {
  // Rounding happens only on the way out, so the printed parts may not add up exactly to a printed
  // total.
  const auto amount = [&run](double total) { return AmountText(total, run.decimals); };
  const double seconds = std::chrono::duration<double>(run.elapsed).count();
  std::fprintf(stderr, "duxam-run: period %s%s\n", Quoted(run.periodo).c_str(),
               run.dry_run ? " (dry run: nothing written)" : "");
  std::fprintf(stderr, "  loans read         %lld\n", static_cast<long long>(totals.loans));
  std::fprintf(stderr, "  rows %-13s %lld\n", run.dry_run ? "computed" : "posted",
               static_cast<long long>(totals.rows));
  std::fprintf(stderr, "  total interest     %s\n", amount(totals.interest).c_str());
  std::fprintf(stderr, "  total charge       %s\n", amount(totals.charge).c_str());
  if (totals.either_rows > 0)
    std::fprintf(stderr, "  interest or charge, same code  %s (%lld rows)\n", amount(totals.either).c_str(),
                 static_cast<long long>(totals.either_rows));
  if (totals.other_rows > 0)
    std::fprintf(stderr, "  other codes        %s (%lld rows)\n", amount(totals.other).c_str(),
                 static_cast<long long>(totals.other_rows));
  for (const auto& [code, total] : totals.by_code)
    std::fprintf(stderr, "  code %-13s %s\n", Quoted(code).c_str(), amount(total).c_str());
  std::fprintf(stderr, "  loans with no row  %lld\n", static_cast<long long>(totals.loans_without_row));
  if (run.store_loan_updates)
    std::fprintf(stderr, "  loans updated      %lld\n", static_cast<long long>(totals.loans_updated));
  if (run.stops > 0) std::fprintf(stderr, "  stop messages      %d\n", run.stops);
  if (!run.extra.empty()) std::fputs(run.extra.c_str(), stderr);
  std::fprintf(stderr, "  elapsed            %.3f s\n", seconds);
}

}  // namespace duxam::batch

namespace duxam::batch {

// The fields for shared and other codes appear only when such rows exist, so a reader must allow
// for their absence. stop_messages is written even at 0, unlike its line in the text summary.
void FillJsonSummary(JsonSummary& json, const SummaryOf& run, const Totals& totals) {
  json.Whole("loans_read", totals.loans);
  json.Whole("rows_posted", totals.rows);
  json.Amount("interest", totals.interest);
  json.Amount("charge", totals.charge);
  if (totals.either_rows > 0) {
    json.Amount("interest_or_charge", totals.either);
    json.Whole("interest_or_charge_rows", totals.either_rows);
  }
  if (totals.other_rows > 0) {
    json.Amount("other_codes", totals.other);
    json.Whole("other_codes_rows", totals.other_rows);
  }
  // The codes get an object of their own, so a code cannot clash with a field name of the summary.
  JsonSummary codes(run.decimals);
  for (const auto& [code, total] : totals.by_code) codes.Amount(code, total);
  json.Object("codes", codes);
  json.Whole("loans_without_row", totals.loans_without_row);
  if (run.store_loan_updates) json.Whole("loans_updated", totals.loans_updated);
  json.Whole("stop_messages", run.stops);
}

}  // namespace duxam::batch
