// The spool of a run's rows gives every row back as it was added, whatever
// the lengths of its texts, across the pieces the file is written and read
// in, and as often as it is read.
#include "batch/store/row_spool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace duxam::batch {
namespace {

struct Owned {
  std::string prestamo, empleado, concepto;
  std::int64_t fila, n;
  double valor;
};

Owned RowNumber(int i) {
  const auto letter = static_cast<char>('a' + i % 26);
  return {std::string(static_cast<std::size_t>(i % 57), letter),
          std::string(static_cast<std::size_t>(i % 21), 'E'),
          std::string(static_cast<std::size_t>(i % 5), 'C'),
          i % 7 + 1,
          i % 3 + 1,
          i % 11 == 0 ? -0.0 : i * 0.37 - 5000};
}

TEST(RowSpool, GivesBackEveryRowAsAdded) {
  constexpr int kRows = 100000;  // about 6 MB: several pieces, rows cut at their edges
  RowSpool spool;
  for (int i = 0; i < kRows; ++i) {
    const Owned r = RowNumber(i);
    spool.Add({r.prestamo, r.empleado, r.fila, r.concepto, r.n, r.valor});
  }
  EXPECT_EQ(spool.Rows(), kRows);
  for (int pass = 0; pass < 2; ++pass) {
    spool.Rewind();
    SpooledRow row;
    for (int i = 0; i < kRows; ++i) {
      ASSERT_TRUE(spool.Next(row)) << "row " << i << " of pass " << pass;
      const Owned r = RowNumber(i);
      ASSERT_EQ(row.prestamo, r.prestamo) << "row " << i;
      ASSERT_EQ(row.empleado, r.empleado) << "row " << i;
      ASSERT_EQ(row.concepto, r.concepto) << "row " << i;
      ASSERT_EQ(row.fila, r.fila) << "row " << i;
      ASSERT_EQ(row.n, r.n) << "row " << i;
      ASSERT_EQ(std::signbit(row.valor), std::signbit(r.valor)) << "row " << i;
      ASSERT_EQ(row.valor, r.valor) << "row " << i;
    }
    EXPECT_FALSE(spool.Next(row));
  }
}

// Texts given as views of nothing (a row a re-run spools has no employee):
// the sanitizer build checks that no null pointer reaches the copy.
TEST(RowSpool, TextsOfNothingComeBackEmpty) {
  RowSpool spool;
  spool.Add({{}, {}, 3, {}, 1, 2.5});
  spool.Rewind();
  SpooledRow row;
  ASSERT_TRUE(spool.Next(row));
  EXPECT_EQ(row.prestamo, "");
  EXPECT_EQ(row.empleado, "");
  EXPECT_EQ(row.concepto, "");
  EXPECT_EQ(row.fila, 3);
  EXPECT_EQ(row.valor, 2.5);
  EXPECT_FALSE(spool.Next(row));
}

TEST(RowSpool, AnEmptySpoolGivesNothing) {
  RowSpool spool;
  spool.Rewind();
  SpooledRow row;
  EXPECT_FALSE(spool.Next(row));
}

}  // namespace
}  // namespace duxam::batch
