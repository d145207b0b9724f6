// The totals of a run, counted as each loan's rows come, and the summary
// printed on standard error at its end.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/output/summary_json.hpp"
#include "batch/run/module_call.hpp"
#include "batch/run/posted_rows.hpp"
#include "batch/store/loader.hpp"

namespace duxam::batch {

struct Totals {
  Totals() = default;
  // Not copied: the codes met last point into this one's by_code.
  Totals(const Totals&) = delete;
  Totals& operator=(const Totals&) = delete;

  std::int64_t loans = 0;
  std::int64_t rows = 0;
  double interest = 0;
  double charge = 0;
  double either = 0;  // interest or charge under the code both share: not told apart
  std::int64_t either_rows = 0;
  double other = 0;  // under neither of the concept's codes
  std::int64_t other_rows = 0;
  std::map<std::string, double, std::less<>> by_code;  // every posted code
  std::int64_t loans_without_row = 0;
  std::int64_t loans_updated = 0;

  // Counts one loan's rows, of the kinds KindsOf gave.
  void Count(std::span<const PostedRow> posted, std::span<const RowKind> kinds);

 private:
  void AddToCode(std::string_view code, double valor);

  // The codes met last, each with its total in by_code (whose nodes stay
  // put): the loans of a period post the same few codes, so the map is
  // searched only for a code not among them.
  struct RecentCode {
    std::string_view code;
    double* total = nullptr;
  };
  std::array<RecentCode, 4> recent_codes_{};
  std::size_t next_recent_ = 0;  // the one a code met anew replaces
};

struct SummaryOf {
  std::string_view periodo;
  bool dry_run = false;
  bool store_loan_updates = false;
  int stops = 0;
  std::string extra;  // lines of the dry run's comparison
  std::optional<int> decimals;  // the totals shown rounded: the exact totals, rounded
  std::chrono::steady_clock::duration elapsed{};
};

void PrintSummary(const SummaryOf& run, const Totals& totals);

// The same summary's fields in --summary json (docs/duxam-run.md names
// each); the dry run's counts are FillChangeCounts's.
void FillJsonSummary(JsonSummary& json, const SummaryOf& run, const Totals& totals);

}  // namespace duxam::batch
