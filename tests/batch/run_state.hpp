// What a run of period 2026-01-M changes, for the tests that stop a run
// midway: a database of many loans to stop it in, and the state it is left in.
#pragma once

#include <string>

#include "program.hpp"

namespace duxam::batch::testing {

// The sample payroll with `loans` more loans of the monthly period, after an
// earlier run of both periods stored rows and the balances changed since.
// Half the loans have no interest period yet and a third no last-interest
// date, so that stored loan updates are part of what a run commits.
inline std::string MakeDatabaseOfManyLoans(int loans) {
  const std::string base = MakeSampleDatabase(".base.db");
  ExecuteSql(base, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(loans) + ")"
                       " INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
                       " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
                       " SELECT printf('G-%07d', i), printf('E-%07d', i), 'PER', 'M', '2025-06-01',"
                       " 10000 + i % 1000, 'A', 12, (i % 2) * 30, CASE WHEN i % 3 = 0 THEN NULL"
                       " ELSE '2025-12-31' END, i % 4, '' FROM n;"
                       " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + rowid % 700 FROM MSP"
                       " WHERE Prestamo LIKE 'G-%';");
  EXPECT_EQ(RunDuxamRun({base, "2026-01-M", "--format", "csv"}).status, 0);
  EXPECT_EQ(RunDuxamRun({base, "2026-01-Q2", "--format", "csv"}).status, 0);
  ExecuteSql(base, "UPDATE SLDMSP SET Saldo = Saldo + 1000");
  return base;
}

// The period's rows, the loans' filled fields, the other period's rows, and
// the run record: the schema's version, the runs, the current rows' runs,
// the replaced rows and loan fields.
struct RunState {
  std::int64_t rows;
  double total;
  double filas;
  double per_i;
  std::int64_t dates;
  double date_lengths;
  std::int64_t other_rows;
  std::int64_t version;
  std::int64_t runs;
  std::int64_t row_runs;
  std::int64_t replaced;
  double replaced_total;
  std::int64_t fields_replaced;
  bool operator==(const RunState&) const = default;
};

// Opening the database rolls back what a stopped run left; it must then
// pass the integrity check.
inline RunState StateOf(const std::string& path) {
  Database db(path, Access::kReadWrite);
  Statement check(db, "PRAGMA integrity_check");
  EXPECT_TRUE(check.Step());
  EXPECT_EQ(check.Column(0).bytes, "ok");
  Statement rows(db, "SELECT count(*), total(Valor), total(Fila) FROM TAB_N WHERE Periodo = '2026-01-M'");
  rows.Step();
  Statement loans(db, "SELECT total(Per_I), count(F_Ult_Int), total(length(F_Ult_Int)) FROM MSP");
  loans.Step();
  Statement others(db, "SELECT count(*) FROM TAB_N WHERE Periodo <> '2026-01-M'");
  others.Step();
  RunState state{};
  state.rows = rows.Column(0).integer;
  state.total = rows.Column(1).real;
  state.filas = rows.Column(2).real;
  state.per_i = loans.Column(0).real;
  state.dates = loans.Column(1).integer;
  state.date_lengths = loans.Column(2).real;
  state.other_rows = others.Column(0).integer;
  Statement version(db, "PRAGMA user_version");
  version.Step();
  state.version = version.Column(0).integer;
  if (state.version == 0) return state;  // before the record
  Statement record(db, "SELECT (SELECT count(*) FROM RUNS), (SELECT total(Run) FROM TAB_N),"
                       " (SELECT count(*) FROM TAB_N_REPLACED),"
                       " (SELECT total(Valor + Run + Replaced_By) FROM TAB_N_REPLACED),"
                       " (SELECT count(*) FROM MSP_REPLACED)");
  record.Step();
  state.runs = record.Column(0).integer;
  state.row_runs = static_cast<std::int64_t>(record.Column(1).real);
  state.replaced = record.Column(2).integer;
  state.replaced_total = record.Column(3).real;
  state.fields_replaced = record.Column(4).integer;
  return state;
}

inline std::string Describe(const RunState& s) {
  return std::to_string(s.rows) + " rows, total " + std::to_string(s.total) + ", Per_I sum " +
         std::to_string(s.per_i) + ", " + std::to_string(s.dates) + " dates; schema " + std::to_string(s.version) +
         ", " + std::to_string(s.runs) + " runs, " + std::to_string(s.replaced) + " rows and " +
         std::to_string(s.fields_replaced) + " fields replaced";
}

}  // namespace duxam::batch::testing
