// How two sets of a period's rows are matched, written once for the dry run
// (the run's rows against the stored ones) and for --diff (any two sides):
// a row is matched by loan, concept code and N, its place among that
// loan's rows of the same code (a loan can post two rows under one code).
// Both sides come in key order, loan by loan in the byte order of the loan
// numbers, and are merged a loan at a time: memory holds one loan's rows,
// however long the period.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "batch/store/payroll_store.hpp"
#include "batch/store/row_change.hpp"
#include "batch/store/row_spool.hpp"

namespace duxam::batch {

// The rows of one side, in key order, each with its N; texts valid until
// the next call.
class SideRows {
 public:
  virtual ~SideRows() = default;
  virtual bool Next(SpooledRow& row) = 0;
  // The run that wrote the row Next gave last, where the side knows it
  // (PeriodRowStream::Run).
  virtual std::optional<std::int64_t> Run() const { return std::nullopt; }
};

// The spooled rows of a run (or of a revert), from the first: they are
// spooled loan by loan with their N.
std::unique_ptr<SideRows> SpooledSide(RowSpool& spool);
// The period's rows as the store holds them now (`at` none) or as they
// stood just after run `at`, limited as the store is, each numbered with
// its N; `alone` when no other side of the store is read meanwhile
// (PayrollStore::PeriodRows).
std::unique_ptr<SideRows> StoredSide(PayrollStore& store, std::string_view periodo, std::optional<std::int64_t> at,
                                     bool employees, bool alone);
// A store's stream of stored rows (ReadPeriodRows) as a side.
std::unique_ptr<SideRows> StoredSide(std::unique_ptr<PeriodRowStream> rows);

// `side` read on a thread of its own, a batch of rows ahead of the reader:
// the database's reading goes on while the rows read are merged. Only for
// a side read alone, whose store nothing else uses until it is gone; its
// failure is thrown by the Next that reaches it. Memory holds a few
// batches, however long the period.
std::unique_ptr<SideRows> ReadAhead(std::unique_ptr<SideRows> side);

// The kinds of a matched row: of the new side only, changed, of the old
// side only, the same. Listed in this order within a loan and code, each
// kind by N, as their names sort.
inline constexpr std::string_view kNewRow = "new";
inline constexpr std::string_view kChangedRow = "changed";
inline constexpr std::string_view kGoneRow = "gone";
inline constexpr std::string_view kSameRow = "same";

// Merges the two sides and gives each row that differs to `each`, ordered
// by loan, code and kind, then N; with `unchanged`, the rows that are the
// same too. Each change is valid for the call.
void EachMatch(SideRows& old_side, SideRows& new_side, bool unchanged,
               const std::function<void(const RowChange&)>& each);

// A re-run's writes, found by one merge of the stored rows with the run's
// (the match above): a stored row the run computes exactly (the amount bit
// for bit, at the same Fila) is left; each other matched or gone stored row
// goes to `removed` (its loan, Fila, code and amount), each other row of the
// run to `written`.
WriteCounts PlanWrites(SideRows& stored, SideRows& run, RowSpool& removed, RowSpool& written);

// The stored side, its first row read ahead: whether it holds none, said
// before the merge.
class PeekedSide final : public SideRows {
 public:
  explicit PeekedSide(std::unique_ptr<SideRows> side) : side_(std::move(side)) { held_ = side_->Next(first_); }
  bool Empty() const { return !held_; }
  bool Next(SpooledRow& row) override {
    if (!held_) return side_->Next(row);
    held_ = false;
    row = first_;
    return true;
  }

 private:
  std::unique_ptr<SideRows> side_;
  SpooledRow first_;
  bool held_ = false;
};

// A re-run's writes planned (PlanWrites) while its loans pass: the run's
// rows given as they are spooled, merged on a thread of its own with the
// stored side, which is read ahead on another; memory holds a few batches
// of rows. Finish takes the plan once the last row was given, and must
// come before the store writes: the stored side is read on a connection of
// its own (PayrollStore::PlanBesideLoans), gone once Finish returns. A plan
// dropped unfinished stops its threads.
class PlannedWrites {
 public:
  struct Plan {
    bool stored_empty = false;  // no stored row: the counts are left 0
    WriteCounts counts;
    // The first stored row's run, in key order, that is none of those
    // recorded (given to the plan): the record was edited.
    std::optional<std::int64_t> unrecorded_run;
  };
  // `recorded`: the runs of RUNS, each stored row's run checked to be one
  // of them (where the side knows its runs).
  explicit PlannedWrites(std::unique_ptr<SideRows> stored, std::unordered_set<std::int64_t> recorded = {});
  ~PlannedWrites();
  PlannedWrites(const PlannedWrites&) = delete;
  PlannedWrites& operator=(const PlannedWrites&) = delete;

  // The run's next row, in the order they are spooled.
  void Add(const SpooledRow& row);
  // The plan, the merge's failure thrown; as often as asked.
  const Plan& Finish();
  // The stored rows to remove, and the run's rows to write (PlanWrites).
  RowSpool& Removed();
  RowSpool& Written();

 private:
  struct Merge;
  std::unique_ptr<Merge> merge_;
};

// The changes of the spooled rows against the period's stored rows (those
// of the loans the store is limited to), as often as asked: each asking
// merges the two again.
Changes ChangesAgainstStored(PayrollStore& store, std::string_view periodo, RowSpool& spool);

}  // namespace duxam::batch
