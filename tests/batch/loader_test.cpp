// The schema and the loader: a loan read from a new database lands, field by
// field, at the offsets of the records.
#include <gtest/gtest.h>

#include "batch/run/records.hpp"
#include "batch/store/sqlite/sqlite_store.hpp"
#include "support/host_fixture.hpp"

namespace duxam::batch {
namespace {

using testing::Date;
using testing::GetDate;
using testing::GetLong;
using testing::GetReal;

std::string CString(const unsigned char* record, std::size_t offset, std::size_t room) {
  const auto* text = reinterpret_cast<const char*>(record + offset);
  return {text, strnlen(text, room)};
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.CreateSchema();
    db.Connection().Execute(R"sql(
      INSERT INTO TNM VALUES ('Q', 2.5, 1.25, 15.5);
      INSERT INTO CPR VALUES ('2026-01A', 'Q', '2026-01-01', '2026-01-15');
      INSERT INTO CMP VALUES ('PERSONAL', 'INT1', 25.25, 'ADICIONAL123', 5000.5);
      INSERT INTO MSP VALUES ('P-0001', 'E-77', 'PERSONAL', 'Q', '2025-03-15', 10000.75, 'V',
                              12.5, 31, '2025-12-31', 3.25, 'J');
      INSERT INTO SLDMSP VALUES ('P-0001', 'PERSONAL', 965.7);
    )sql");
  }

  SqliteStore db{":memory:", Access::kCreate};
};

TEST_F(LoaderTest, SchemaHasEveryTableAndColumnTheProgramReads) { EXPECT_NO_THROW(db.CheckSchema()); }

TEST_F(LoaderTest, EveryFieldLandsAtItsOffset) {
  const PayrollPeriod period = db.Period("2026-01A");
  const PayrollType type = db.Type(period);
  auto loans = db.Loans(type.tipo_nomina);
  LoanInput in;
  ASSERT_TRUE(loans->Next(in));
  EXPECT_EQ(in.balance.saldo, 965.7);
  LoadRecords(in.loan, in.loan_concept, period, type);

  const unsigned char* msp = MSP_RECORD();
  EXPECT_EQ(CString(msp, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM), "E-77");
  EXPECT_EQ(CString(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM), "P-0001");
  EXPECT_EQ(GetDate(msp, MSP_F_PRESTAMO_OFFSET), Date(2025, 3, 15));
  EXPECT_EQ(GetReal(msp, MSP_VALOR_OFFSET), 10000.75);
  EXPECT_EQ(CString(msp, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM), "V");
  EXPECT_EQ(GetReal(msp, MSP_TASA_I_OFFSET), 12.5);
  EXPECT_EQ(GetLong(msp, MSP_PER_I_OFFSET), 31);
  EXPECT_EQ(GetDate(msp, MSP_F_ULT_INT_OFFSET), Date(2025, 12, 31));
  EXPECT_EQ(GetReal(msp, MSP_TASA_A_OFFSET), 3.25);
  EXPECT_EQ(CString(msp, MSP_BASE_OFFSET, MSP_BASE_ROOM), "J");

  const unsigned char* cpr = CPR_RECORD();
  EXPECT_EQ(GetDate(cpr, CPR_F_INI_OFFSET), Date(2026, 1, 1));
  EXPECT_EQ(GetDate(cpr, CPR_F_FIN_OFFSET), Date(2026, 1, 15));

  const unsigned char* cmp = CMP_RECORD();
  EXPECT_EQ(CString(cmp, CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM), "PERSONAL");
  EXPECT_EQ(CString(cmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM), "INT1");
  EXPECT_EQ(GetReal(cmp, CMP_DESCUENTO_OFFSET), 25.25);
  EXPECT_EQ(CString(cmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM), "ADICIONAL123");
  EXPECT_EQ(GetReal(cmp, CMP_MONTO_MIN_OFFSET), 5000.5);

  const unsigned char* tnm = TNM_RECORD();
  EXPECT_EQ(GetReal(tnm, TNM_DIVISOR_OFFSET), 2.5);
  EXPECT_EQ(GetReal(tnm, TNM_FACTOR_OFFSET), 1.25);
  EXPECT_EQ(GetReal(tnm, TNM_MAX_DIAS_OFFSET), 15.5);

  EXPECT_FALSE(loans->Next(in));
}

// A text that fills its room exactly, zero byte included, loads whole; the
// field's room ends with that zero byte.
TEST_F(LoaderTest, TextsThatFillTheirRoomLoadWhole) {
  db.Connection().Execute(R"sql(
    UPDATE MSP SET Prestamo = printf('%.56c', 'P'), Empleado = printf('%.20c', 'E'),
                   Base = printf('%.70c', 'B'), F_Prestamo = NULL, F_Ult_Int = NULL;
    UPDATE SLDMSP SET Prestamo = printf('%.56c', 'P');
  )sql");
  const PayrollPeriod period = db.Period("2026-01A");
  const auto in = db.FindLoan("Q", std::string(56, 'P'));
  ASSERT_TRUE(in.has_value());
  LoadRecords(in->loan, in->loan_concept, period, db.Type(period));
  const unsigned char* msp = MSP_RECORD();
  EXPECT_EQ(CString(msp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM), std::string(56, 'P'));
  EXPECT_EQ(msp[MSP_PRESTAMO_OFFSET + 56], 0);
  EXPECT_EQ(CString(msp, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM), std::string(20, 'E'));
  EXPECT_EQ(CString(msp, MSP_BASE_OFFSET, MSP_BASE_ROOM), std::string(70, 'B'));
  EXPECT_EQ(msp[MSP_RECORD_SIZE - 1], 0);
  EXPECT_EQ(GetDate(msp, MSP_F_PRESTAMO_OFFSET), (testing::DateBytes{0, 0, 0, 0}));
  EXPECT_EQ(GetDate(msp, MSP_F_ULT_INT_OFFSET), (testing::DateBytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace duxam::batch
