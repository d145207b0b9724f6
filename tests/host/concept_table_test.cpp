#include "host/concept_table.hpp"

#include <gtest/gtest.h>

#include <array>

#include "support/host_fixture.hpp"

namespace duxam::host {
namespace {

using duxam::testing::ClearHostState;
using duxam::testing::ConceptTable;

class ConceptTablePosting : public ::testing::Test {
 protected:
  void SetUp() override { ClearHostState(); }
};

TEST_F(ConceptTablePosting, CodeIsCutToFourCharacters) {
  struct Case {
    std::string_view code, posted;
  };
  const Case cases[] = {{"I", "I"}, {"I01", "I01"}, {"INT1", "INT1"}, {"INT12", "INT1"},
                        {"ADICIONAL-99", "ADIC"}, {" I  ", " I  "}};
  for (const Case& c : cases) PostRow(c.code, 1.0);
  const auto rows = ConceptTable();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].concepto, cases[i].posted);
}

// The code's characters and one zero byte are all that is written: the
// field's bytes after the zero byte keep what the buffer held, for codes of
// every length (a longer code is cut to four).
TEST_F(ConceptTablePosting, CodeAndItsZeroByteAloneAreWritten) {
  struct Case {
    std::string_view code;
    std::array<unsigned char, TAB_N_CONCEPTO_ROOM> field;
  };
  const Case cases[] = {
      {"A", {'A', 0, 0xA2, 0xA3, 0xA4}},
      {"AB", {'A', 'B', 0, 0xA3, 0xA4}},
      {"ABC", {'A', 'B', 'C', 0, 0xA4}},
      {"ABCD", {'A', 'B', 'C', 'D', 0}},
      {"ABCDE", {'A', 'B', 'C', 'D', 0}},
  };
  for (const Case& c : cases) {
    ClearHostState();
    unsigned char* buffer = TAB_N_BUFFER();
    for (std::size_t i = 0; i < TAB_N_ROW_SIZE; ++i) buffer[i] = static_cast<unsigned char>(0xA0 + i);
    PostRow(c.code, 1.0);
    const auto rows = ConceptTable();
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < c.field.size(); ++i)
      EXPECT_EQ(rows[0].bytes[TAB_N_CONCEPTO_OFFSET + i], c.field[i]) << c.code << ", byte " << i;
  }
}

// The amount is stored as it is, all 8 bytes at the odd offset 13; the
// buffer's other fields go into every row unchanged.
TEST_F(ConceptTablePosting, OtherBytesOfTheBufferAreKept) {
  unsigned char* buffer = TAB_N_BUFFER();
  for (std::size_t i = 0; i < TAB_N_ROW_SIZE; ++i) buffer[i] = static_cast<unsigned char>(0xA0 + i);
  const auto before = std::vector<unsigned char>(buffer, buffer + TAB_N_ROW_SIZE);

  PostRow("I01", 100.0);
  PostRow("ADIC", 9.6000000000000014);

  const auto rows = ConceptTable();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].concepto, "I01");
  EXPECT_EQ(rows[0].valor, 100.0);
  EXPECT_EQ(rows[1].concepto, "ADIC");
  EXPECT_EQ(rows[1].valor, 9.6000000000000014);
  for (const auto& row : rows) {
    for (std::size_t i = 5; i < TAB_N_ROW_SIZE; ++i) {
      if (i >= 13 && i < 21) continue;
      EXPECT_EQ(row.bytes[i], before[i]) << "byte " << i;
    }
  }
  // The buffer holds the last row posted.
  EXPECT_EQ(duxam::testing::GetReal(buffer, 13), 9.6000000000000014);
}

}  // namespace
}  // namespace duxam::host
