#include "batch/store/row_match.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "batch/resource.hpp"
#include "batch/store/row_pipe.hpp"

namespace duxam::batch {
namespace {

class SpooledRows final : public SideRows {
 public:
  explicit SpooledRows(RowSpool& spool) : spool_(spool) { spool_.Rewind(); }
  bool Next(SpooledRow& row) override { return spool_.Next(row); }

 private:
  RowSpool& spool_;
};

// The stored rows come by loan and Fila; each is numbered along its loan's
// rows of its code.
class StoredRows final : public SideRows {
 public:
  explicit StoredRows(std::unique_ptr<PeriodRowStream> rows) : rows_(std::move(rows)) {}
  std::optional<std::int64_t> Run() const override { return rows_->Run(); }
  bool Next(SpooledRow& row) override {
    if (!rows_->Next(row)) return false;
    if (row.prestamo != loan_) {
      loan_.assign(row.prestamo);
      used_ = 0;
    }
    row.n = ++Count(row.concepto);
    return true;
  }

 private:
  // The rows of the code seen so far in the loan; the codes' room is kept
  // from loan to loan.
  std::int64_t& Count(std::string_view code) {
    for (std::size_t i = 0; i < used_; ++i)
      if (codes_[i].first == code) return codes_[i].second;
    if (used_ == codes_.size()) codes_.emplace_back();
    codes_[used_].first.assign(code);
    codes_[used_].second = 0;
    return codes_[used_++].second;
  }

  std::unique_ptr<PeriodRowStream> rows_;
  std::string loan_;
  std::vector<std::pair<std::string, std::int64_t>> codes_;
  std::size_t used_ = 0;
};

// The rows of a side read ahead (ReadAhead) on a thread of its own: it
// stops once the reader drops the side.
class ReadAheadRows final : public SideRows {
 public:
  explicit ReadAheadRows(std::unique_ptr<SideRows> side) : side_(std::move(side)) {
    thread_ = StartThread("the thread reading the stored rows", [this] { Read(); });
  }
  ~ReadAheadRows() override {
    rows_.Stop();
    thread_.join();
  }
  ReadAheadRows(const ReadAheadRows&) = delete;
  ReadAheadRows& operator=(const ReadAheadRows&) = delete;
  bool Next(SpooledRow& row) override { return rows_.Next(row); }

 private:
  static constexpr std::size_t kBatchesAhead = 2;

  void Read() {
    try {
      SpooledRow row;
      while (side_->Next(row))
        if (!rows_.Put(row)) return;
      rows_.End();
    } catch (...) {
      rows_.End(std::current_exception());
    }
  }

  std::unique_ptr<SideRows> side_;
  RowPipe rows_{kBatchesAhead};
  std::thread thread_;  // last: it starts once the rest is made
};

// One row of a loan on one side, kept while the loan's rows are matched.
struct LoanRow {
  std::string concepto;
  std::int64_t n = 0;
  std::int64_t fila = 0;
  double valor = 0;
};

// A loan's rows of one side, their room kept from loan to loan.
struct LoanRows {
  std::vector<LoanRow> rows;
  std::size_t used = 0;
  void Add(const SpooledRow& row) {
    if (used == rows.size()) rows.emplace_back();
    LoanRow& kept = rows[used++];
    kept.concepto.assign(row.concepto);
    kept.n = row.n;
    kept.fila = row.fila;
    kept.valor = row.valor;
  }
  // By code, then N: the order both sides are matched in.
  void Sort() {
    std::sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(used), [](const LoanRow& a, const LoanRow& b) {
      return std::tie(a.concepto, a.n) < std::tie(b.concepto, b.n);
    });
  }
};

// One side read ahead by a row: its next loan's first row, when there is one.
class Head {
 public:
  Head(SideRows& side, std::string_view name) : side_(side), name_(name) { Advance(); }
  bool has() const { return has_; }
  std::string_view loan() const { return row_.prestamo; }
  // The rows of `loan` into `into`, this side's next loan's first row read.
  void Take(const std::string& loan, LoanRows& into) {
    into.used = 0;
    while (has_ && row_.prestamo == loan) {
      into.Add(row_);
      Advance();
    }
    if (has_ && row_.prestamo < std::string_view(loan))
      throw std::runtime_error("the " + std::string(name_) + " rows of loan '" + std::string(row_.prestamo) +
                               "' came after those of loan '" + loan +
                               "': the loans are not in the byte order of their numbers, which the comparison "
                               "needs");
  }

 private:
  void Advance() { has_ = side_.Next(row_); }
  SideRows& side_;
  std::string_view name_;
  SpooledRow row_;
  bool has_ = false;
};

// Amounts are the same as the databases compare them: NaN is NaN.
bool SameAmount(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Matched {
  std::string_view kind;
  const LoanRow* row;  // its code and N: the new side's, else the old side's
  std::optional<double> old_valor, new_valor;
  std::optional<std::int64_t> old_fila, new_fila;
};

}  // namespace

std::unique_ptr<SideRows> SpooledSide(RowSpool& spool) { return std::make_unique<SpooledRows>(spool); }

std::unique_ptr<SideRows> ReadAhead(std::unique_ptr<SideRows> side) {
  return std::make_unique<ReadAheadRows>(std::move(side));
}

std::unique_ptr<SideRows> StoredSide(PayrollStore& store, std::string_view periodo, std::optional<std::int64_t> at,
                                     bool employees, bool alone) {
  return std::make_unique<StoredRows>(store.PeriodRows(periodo, at, employees, alone));
}

std::unique_ptr<SideRows> StoredSide(std::unique_ptr<PeriodRowStream> rows) {
  return std::make_unique<StoredRows>(std::move(rows));
}

namespace {

// Both sides walked a loan at a time, in the loans' order: `each_loan`
// gets each loan with its rows on both sides (either may hold none).
template <typename Each>
void EachLoan(SideRows& old_side, SideRows& new_side, Each each_loan) {
  Head olds(old_side, "old"), news(new_side, "new");
  LoanRows old_rows, new_rows;
  std::string loan;
  while (olds.has() || news.has()) {
    const bool old_first = olds.has() && (!news.has() || olds.loan() < news.loan());
    loan.assign(old_first ? olds.loan() : news.loan());
    olds.Take(loan, old_rows);
    news.Take(loan, new_rows);
    each_loan(loan, old_rows, new_rows);
  }
}

// One loan's rows of both sides matched, each match given to `each` in
// the order EachMatch says.
void MatchLoan(const std::string& loan, LoanRows& old_rows, LoanRows& new_rows, bool unchanged,
               std::vector<Matched>& matched, const std::function<void(const RowChange&)>& each) {
  old_rows.Sort();
  new_rows.Sort();
  matched.clear();
  std::size_t o = 0, n = 0;
  while (o < old_rows.used || n < new_rows.used) {
    const LoanRow* a = o < old_rows.used ? &old_rows.rows[o] : nullptr;
    const LoanRow* b = n < new_rows.used ? &new_rows.rows[n] : nullptr;
    const int order = a == nullptr   ? 1
                      : b == nullptr ? -1
                                     : (std::tie(a->concepto, a->n) < std::tie(b->concepto, b->n)   ? -1
                                        : std::tie(b->concepto, b->n) < std::tie(a->concepto, a->n) ? 1
                                                                                                    : 0);
    if (order < 0) {
      matched.push_back({kGoneRow, a, a->valor, std::nullopt, a->fila, std::nullopt});
      ++o;
    } else if (order > 0) {
      matched.push_back({kNewRow, b, std::nullopt, b->valor, std::nullopt, b->fila});
      ++n;
    } else {
      const bool same = SameAmount(a->valor, b->valor);
      if (!same || unchanged)
        matched.push_back({same ? kSameRow : kChangedRow, b, a->valor, b->valor, a->fila, b->fila});
      ++o;
      ++n;
    }
  }
  std::sort(matched.begin(), matched.end(), [](const Matched& x, const Matched& y) {
    return std::tie(x.row->concepto, x.kind, x.row->n) < std::tie(y.row->concepto, y.kind, y.row->n);
  });
  for (const Matched& m : matched)
    each({m.kind, loan, m.row->concepto, m.old_valor, m.new_valor, m.old_fila, m.new_fila});
}

}  // namespace

void EachMatch(SideRows& old_side, SideRows& new_side, bool unchanged,
               const std::function<void(const RowChange&)>& each) {
  std::vector<Matched> matched;
  EachLoan(old_side, new_side, [&](const std::string& loan, LoanRows& old_rows, LoanRows& new_rows) {
    MatchLoan(loan, old_rows, new_rows, unchanged, matched, each);
  });
}

namespace {

// The same amount as the row stores it: its bits, so that a run writes a
// row whose amount differs in any way (0 against -0, a NaN's payload).
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A loan whose rows come on both sides as the same rows in the same order
// (code, N, Fila and the amount's bits) leaves them all in place, as their
// match would say row by row: most loans of a re-run, spared the match.
bool SameRows(const LoanRows& a, const LoanRows& b) {
  if (a.used != b.used) return false;
  for (std::size_t i = 0; i < a.used; ++i) {
    const LoanRow& x = a.rows[i];
    const LoanRow& y = b.rows[i];
    if (x.n != y.n || x.fila != y.fila || !SameBits(x.valor, y.valor) || x.concepto != y.concepto) return false;
  }
  return true;
}

}  // namespace

WriteCounts PlanWrites(SideRows& stored, SideRows& run, RowSpool& removed, RowSpool& written) {
  WriteCounts counts;
  std::vector<Matched> matched;
  const std::function<void(const RowChange&)> write = [&](const RowChange& c) {
    if (c.change == kSameRow && SameBits(*c.old_valor, *c.new_valor) && c.old_fila == c.new_fila) {
      ++counts.unchanged;
      return;
    }
    if (c.old_valor) removed.Add({c.prestamo, {}, *c.old_fila, c.concepto, 0, *c.old_valor});
    if (c.new_valor) written.Add({c.prestamo, {}, *c.new_fila, c.concepto, 0, *c.new_valor});
    if (c.change == kNewRow) ++counts.added;
    else if (c.change == kGoneRow) ++counts.gone;
    else ++counts.replaced;
  };
  EachLoan(stored, run, [&](const std::string& loan, LoanRows& old_rows, LoanRows& new_rows) {
    if (SameRows(old_rows, new_rows)) {
      counts.unchanged += static_cast<std::int64_t>(old_rows.used);
      return;
    }
    MatchLoan(loan, old_rows, new_rows, true, matched, write);
  });
  return counts;
}

namespace {

// The rows given to a plan, as the merge reads them.
class PipedRows final : public SideRows {
 public:
  explicit PipedRows(RowPipe& pipe) : pipe_(pipe) {}
  bool Next(SpooledRow& row) override { return pipe_.Next(row); }

 private:
  RowPipe& pipe_;
};

// A stored side whose rows' runs are checked as they are read: the first
// that is not recorded is kept.
class RunsChecked final : public SideRows {
 public:
  RunsChecked(std::unique_ptr<SideRows> side, const std::unordered_set<std::int64_t>& recorded,
              std::optional<std::int64_t>& unrecorded)
      : side_(std::move(side)), recorded_(recorded), unrecorded_(unrecorded) {}
  bool Next(SpooledRow& row) override {
    if (!side_->Next(row)) return false;
    if (!unrecorded_)
      if (const auto run = side_->Run(); run && !recorded_.contains(*run)) unrecorded_ = run;
    return true;
  }

 private:
  std::unique_ptr<SideRows> side_;
  const std::unordered_set<std::int64_t>& recorded_;
  std::optional<std::int64_t>& unrecorded_;
};

}  // namespace

struct PlannedWrites::Merge {
  static constexpr std::size_t kBatchesAhead = 8;  // the loans' pass waits for no merge that keeps up
  RowSpool removed{RowSpool::Made::kAtFirstRow}, written{RowSpool::Made::kAtFirstRow};
  std::unordered_set<std::int64_t> recorded;
  Plan plan;
  std::exception_ptr failure;
  std::optional<RowsToThread> run;  // last: its thread uses the rest

  // The merge's thread; the stored side (and its connection) is gone
  // before the thread ends.
  void Run(std::unique_ptr<SideRows> stored, RowPipe& pipe) {
    try {
      // The runs are checked on the reading thread, ahead of the merge.
      PeekedSide side(ReadAhead(std::make_unique<RunsChecked>(std::move(stored), recorded, plan.unrecorded_run)));
      if (side.Empty()) {
        plan.stored_empty = true;
      } else {
        PipedRows rows(pipe);
        plan.counts = PlanWrites(side, rows, removed, written);
      }
    } catch (const RowsAbandoned&) {
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

PlannedWrites::PlannedWrites(std::unique_ptr<SideRows> stored, std::unordered_set<std::int64_t> recorded)
    : merge_(std::make_unique<Merge>()) {
  merge_->recorded = std::move(recorded);
  // A std::function is copied: the side is handed over through a shared pointer.
  auto side = std::make_shared<std::unique_ptr<SideRows>>(std::move(stored));
  merge_->run.emplace("the thread comparing the run's rows", Merge::kBatchesAhead,
                      [merge = merge_.get(), side](RowPipe& pipe) { merge->Run(std::move(*side), pipe); });
}

PlannedWrites::~PlannedWrites() { merge_->run.reset(); }

void PlannedWrites::Add(const SpooledRow& row) { merge_->run->Add(row); }

const PlannedWrites::Plan& PlannedWrites::Finish() {
  merge_->run->Finish();
  if (merge_->failure) std::rethrow_exception(merge_->failure);
  return merge_->plan;
}

RowSpool& PlannedWrites::Removed() { return merge_->removed; }
RowSpool& PlannedWrites::Written() { return merge_->written; }

Changes ChangesAgainstStored(PayrollStore& store, std::string_view periodo, RowSpool& spool) {
  return [&store, periodo = std::string(periodo), &spool](const std::function<void(const RowChange&)>& each) {
    const auto stored = StoredSide(store, periodo, std::nullopt, false, false);
    const auto run = SpooledSide(spool);
    EachMatch(*stored, *run, false, each);
  };
}

}  // namespace duxam::batch
