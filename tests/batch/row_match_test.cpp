// A re-run's writes as the merge plans them: a stored row the run computes
// exactly (amount bit for bit, same Fila) stays, every other one is replaced,
// added or gone, whether planned after the run or as its rows come; and a
// side read ahead on its own thread gives the rows, and a failure, as the
// side itself does.
#include "batch/store/row_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace duxam::batch {
namespace {

struct Row {
  std::string loan;
  std::int64_t fila;
  std::string code;
  std::int64_t n;
  double valor;
  bool operator==(const Row&) const = default;
};

void Fill(RowSpool& spool, const std::vector<Row>& rows) {
  for (const Row& r : rows) spool.Add({r.loan, {}, r.fila, r.code, r.n, r.valor});
}

std::vector<Row> Read(SideRows& side) {
  std::vector<Row> rows;
  SpooledRow row;
  while (side.Next(row))
    rows.push_back({std::string(row.prestamo), row.fila, std::string(row.concepto), row.n, row.valor});
  return rows;
}

// Loan L2's rows, stored and computed, beside loans L1 and L3 whose rows
// are computed exactly as stored.
struct PlanCase {
  const char* name;
  std::vector<Row> stored, run;
  WriteCounts counts;  // beside L1's and L3's 3 rows unchanged
  std::vector<std::int64_t> removed_filas, written_filas;
};

class PlanWritesTest : public testing::TestWithParam<PlanCase> {};

// The Filas of a plan's rows to remove or write, all of loan L2.
std::vector<std::int64_t> L2FilasOf(RowSpool& spool) {
  std::vector<std::int64_t> filas;
  const auto side = SpooledSide(spool);
  for (const Row& r : Read(*side)) {
    EXPECT_EQ(r.loan, "L2");
    filas.push_back(r.fila);
  }
  return filas;
}

TEST_P(PlanWritesTest, LeavesOnlyTheRowsComputedBitForBitAtTheirFila) {
  const PlanCase& c = GetParam();
  const std::vector<Row> l1{{"L1", 1, "INT", 1, 100}, {"L1", 2, "ADIC", 1, 2.5}};
  const std::vector<Row> l3{{"L3", 1, "INT", 1, -0.0}};
  RowSpool stored, run, removed, written;
  Fill(stored, l1);
  Fill(stored, c.stored);
  Fill(stored, l3);
  Fill(run, l1);
  Fill(run, c.run);
  Fill(run, l3);
  const auto stored_side = SpooledSide(stored);
  const auto run_side = SpooledSide(run);
  const WriteCounts counts = PlanWrites(*stored_side, *run_side, removed, written);
  EXPECT_EQ(counts.unchanged, c.counts.unchanged + 3);
  EXPECT_EQ(counts.replaced, c.counts.replaced);
  EXPECT_EQ(counts.added, c.counts.added);
  EXPECT_EQ(counts.gone, c.counts.gone);
  EXPECT_EQ(L2FilasOf(removed), c.removed_filas);
  EXPECT_EQ(L2FilasOf(written), c.written_filas);
}

// The same plan made as the run's rows come, one at a time, while the
// stored side is merged on the plan's thread.
TEST_P(PlanWritesTest, PlannedAsTheRowsComeTheSame) {
  const PlanCase& c = GetParam();
  RowSpool stored;
  Fill(stored, c.stored);
  Fill(stored, {{"L3", 1, "INT", 1, 4}});
  PlannedWrites plan(SpooledSide(stored));
  for (const Row& r : c.run) plan.Add({r.loan, {}, r.fila, r.code, r.n, r.valor});
  plan.Add({"L3", {}, 1, "INT", 1, 4});
  const WriteCounts counts = plan.Finish().counts;
  EXPECT_EQ(counts.unchanged, c.counts.unchanged + 1);
  EXPECT_EQ(counts.replaced, c.counts.replaced);
  EXPECT_EQ(counts.added, c.counts.added);
  EXPECT_EQ(counts.gone, c.counts.gone);
  EXPECT_EQ(L2FilasOf(plan.Removed()), c.removed_filas);
  EXPECT_EQ(L2FilasOf(plan.Written()), c.written_filas);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlanWritesTest,
    testing::Values(
        PlanCase{"the_same", {{"L2", 1, "INT", 1, 7}}, {{"L2", 1, "INT", 1, 7}}, {1, 0, 0, 0}, {}, {}},
        // Equal as numbers, not as stored bits.
        PlanCase{"zero_against_minus_zero", {{"L2", 1, "INT", 1, 0.0}}, {{"L2", 1, "INT", 1, -0.0}},
                 {0, 1, 0, 0}, {1}, {1}},
        PlanCase{"changed", {{"L2", 1, "INT", 1, 7}}, {{"L2", 1, "INT", 1, 7.5}}, {0, 1, 0, 0}, {1}, {1}},
        // The same amounts under their codes, at each other's Fila.
        PlanCase{"swapped_filas",
                 {{"L2", 1, "ADIC", 1, 5}, {"L2", 2, "INT", 1, 7}},
                 {{"L2", 1, "INT", 1, 7}, {"L2", 2, "ADIC", 1, 5}},
                 {0, 2, 0, 0}, {1, 2}, {2, 1}},
        PlanCase{"one_new", {{"L2", 1, "INT", 1, 7}}, {{"L2", 1, "INT", 1, 7}, {"L2", 2, "ADIC", 1, 5}},
                 {1, 0, 1, 0}, {}, {2}},
        PlanCase{"one_gone", {{"L2", 1, "INT", 1, 7}, {"L2", 2, "ADIC", 1, 5}}, {{"L2", 1, "INT", 1, 7}},
                 {1, 0, 0, 1}, {2}, {}},
        // The second row of one code changed, the first left.
        PlanCase{"second_of_a_code",
                 {{"L2", 1, "INT", 1, 7}, {"L2", 2, "INT", 2, 8}},
                 {{"L2", 1, "INT", 1, 7}, {"L2", 2, "INT", 2, 9}},
                 {1, 1, 0, 0}, {2}, {2}},
        PlanCase{"loan_stored_only", {{"L2", 1, "INT", 1, 7}}, {}, {0, 0, 0, 1}, {1}, {}},
        PlanCase{"loan_computed_only", {}, {{"L2", 1, "INT", 1, 7}}, {0, 0, 1, 0}, {}, {1}}),
    [](const testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

// Rows of texts of many lengths, more than a few batches of them.
std::vector<Row> ManyRows(int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({"L" + std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i), i % 3 + 1,
                    std::string(static_cast<std::size_t>(i % 5), 'C'), i % 2 + 1, i * 0.25 - 7});
  return rows;
}

// A side that fails after its rows.
class FailingSide final : public SideRows {
 public:
  FailingSide(RowSpool& spool) : side_(SpooledSide(spool)) {}
  bool Next(SpooledRow& row) override {
    if (side_->Next(row)) return true;
    throw std::runtime_error("the database went away");
  }

 private:
  std::unique_ptr<SideRows> side_;
};

TEST(ReadAhead, GivesEveryRowOfTheSideInItsOrder) {
  const std::vector<Row> rows = ManyRows(20000);
  RowSpool spool;
  Fill(spool, rows);
  const auto ahead = ReadAhead(SpooledSide(spool));
  EXPECT_EQ(Read(*ahead), rows);
  SpooledRow row;
  EXPECT_FALSE(ahead->Next(row));  // and stays at its end
}

TEST(ReadAhead, ThrowsTheSidesFailureAfterTheRowsBeforeIt) {
  const std::vector<Row> rows = ManyRows(9000);
  RowSpool spool;
  Fill(spool, rows);
  const auto ahead = ReadAhead(std::make_unique<FailingSide>(spool));
  SpooledRow row;
  for (const Row& r : rows) {
    ASSERT_TRUE(ahead->Next(row));
    ASSERT_EQ(row.prestamo, r.loan);
  }
  EXPECT_THROW(
      {
        try {
          ahead->Next(row);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the database went away");
          throw;
        }
      },
      std::runtime_error);
}

// A merge that stops early (its other side out of order) drops the side
// unread: its thread stops instead of waiting for a reader forever.
TEST(ReadAhead, ASideLeftUnreadStops) {
  RowSpool spool;
  Fill(spool, ManyRows(50000));
  for (const int read : {0, 1, 4096, 4097}) {
    const auto ahead = ReadAhead(SpooledSide(spool));
    SpooledRow row;
    for (int i = 0; i < read; ++i) ASSERT_TRUE(ahead->Next(row));
  }
}

// ManyRows in the loans' byte order, as both sides of a plan come.
std::vector<Row> ManyRowsInLoanOrder(int count) {
  std::vector<Row> rows = ManyRows(count);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.loan < b.loan; });
  return rows;
}

// A plan of more rows than wait between its two threads: the run's rows
// wait for the merge, none is lost.
TEST(PlannedWrites, ManyRowsComputedAsStoredAreAllUnchanged) {
  const std::vector<Row> rows = ManyRowsInLoanOrder(60000);
  RowSpool stored;
  Fill(stored, rows);
  PlannedWrites plan(SpooledSide(stored));
  for (const Row& r : rows) plan.Add({r.loan, {}, r.fila, r.code, r.n, r.valor});
  const PlannedWrites::Plan& done = plan.Finish();
  EXPECT_FALSE(done.stored_empty);
  EXPECT_EQ(done.counts.unchanged, 60000);
  EXPECT_EQ(done.counts.replaced + done.counts.added + done.counts.gone, 0);
  EXPECT_EQ(plan.Removed().Rows() + plan.Written().Rows(), 0);
}

// No stored row (a first run), or a stored side that fails: the merge
// ends early, and the run's rows after it are taken without waiting.
TEST(PlannedWrites, AMergeEndedEarlyTakesTheRestOfTheRowsWithoutWaiting) {
  const std::vector<Row> rows = ManyRowsInLoanOrder(60000);
  RowSpool none, stored;
  Fill(stored, ManyRowsInLoanOrder(9000));
  PlannedWrites first_run(SpooledSide(none));
  PlannedWrites failing(std::make_unique<FailingSide>(stored));
  for (const Row& r : rows) {
    first_run.Add({r.loan, {}, r.fila, r.code, r.n, r.valor});
    failing.Add({r.loan, {}, r.fila, r.code, r.n, r.valor});
  }
  EXPECT_TRUE(first_run.Finish().stored_empty);
  EXPECT_THROW(
      {
        try {
          failing.Finish();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the database went away");
          throw;
        }
      },
      std::runtime_error);
}

// A run that fails in its loans' pass drops its plan at any point: the
// plan's threads stop.
TEST(PlannedWrites, APlanDroppedUnfinishedStops) {
  const std::vector<Row> rows = ManyRowsInLoanOrder(50000);
  RowSpool stored;
  Fill(stored, rows);
  for (const std::size_t given : {std::size_t{0}, std::size_t{1}, std::size_t{40000}}) {
    PlannedWrites plan(SpooledSide(stored));
    for (std::size_t i = 0; i < given; ++i)
      plan.Add({rows[i].loan, {}, rows[i].fila, rows[i].code, rows[i].n, rows[i].valor});
  }
}

}  // namespace
}  // namespace duxam::batch
