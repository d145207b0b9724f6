#include "batch/run_totals.hpp"

#include <algorithm>
#include <cstdio>

#include "batch/output.hpp"
#include "zd90.h"

namespace duxam::batch {
namespace {

// The code a row carries when the module posts a concept code: what the
// row's CSTRING field holds of it.
std::string_view PostedCode(std::string_view code) {
  return code.substr(0, std::min<std::size_t>(code.size(), TAB_N_CONCEPTO_ROOM - 1));
}

}  // namespace

// The module posts the interest row first: of two rows, the first is
// interest; a single row is interest when it carries the interest code.
void Totals::Count(const LoanConcept& loan_concept, std::span<const PostedRow> posted) {
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const bool is_interest =
        posted.size() == 2 ? i == 0 : posted[i].concepto == PostedCode(loan_concept.cpt_int);
    (is_interest ? interest : charge) += posted[i].valor;
  }
  rows += static_cast<std::int64_t>(posted.size());
  loans_without_row += posted.empty() ? 1 : 0;
}

void PrintSummary(const SummaryOf& run, const Totals& totals) {
  const double seconds = std::chrono::duration<double>(run.elapsed).count();
  std::fprintf(stderr, "duxam-run: period %s%s\n", Quoted(run.periodo).c_str(),
               run.dry_run ? " (dry run: nothing written)" : "");
  std::fprintf(stderr, "  loans read         %lld\n", static_cast<long long>(totals.loans));
  std::fprintf(stderr, "  rows %-13s %lld\n", run.dry_run ? "computed" : "posted",
               static_cast<long long>(totals.rows));
  std::fprintf(stderr, "  total interest     %s\n", FormatAmount(totals.interest).c_str());
  std::fprintf(stderr, "  total charge       %s\n", FormatAmount(totals.charge).c_str());
  std::fprintf(stderr, "  loans with no row  %lld\n", static_cast<long long>(totals.loans_without_row));
  if (run.store_loan_updates)
    std::fprintf(stderr, "  loans updated      %lld\n", static_cast<long long>(totals.loans_updated));
  if (run.stops > 0) std::fprintf(stderr, "  stop messages      %d\n", run.stops);
  if (!run.extra.empty()) std::fputs(run.extra.c_str(), stderr);
  std::fprintf(stderr, "  elapsed            %.3f s\n", seconds);
}

}  // namespace duxam::batch
