// What a run of period 2026-01-M changes, for the tests that stop a run
// midway: a database of many loans to stop it in, and the state it is left in.
#pragma once

#include <string>

#include "test_database.hpp"

namespace duxam::batch::testing {

// The sample payroll with `loans` more loans of the monthly period, after an
// earlier run of both periods stored rows and the balances changed since.
// Half the loans have no interest period yet and a third no last-interest
// date, so that stored loan updates are part of what a run commits.
// `base` the sample, of any kind.
inline std::unique_ptr<TestDatabase> MakeDatabaseOfManyLoans(std::unique_ptr<TestDatabase> base, int loans) {
  const std::string n = std::to_string(loans);
  base->Execute(base->Sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ")"
      " INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
      " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
      " SELECT printf('G-%07d', i), printf('E-%07d', i), 'PER', 'M', '2025-06-01',"
      " 10000 + i % 1000, 'A', 12, (i % 2) * 30, CASE WHEN i % 3 = 0 THEN NULL"
      " ELSE '2025-12-31' END, i % 4, '' FROM n;"
      " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + rowid % 700 FROM MSP"
      " WHERE Prestamo LIKE 'G-%';",
      "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
      " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
      " SELECT 'G-' || lpad(i::text, 7, '0'), 'E-' || lpad(i::text, 7, '0'), 'PER', 'M', '2025-06-01',"
      " 10000 + i % 1000, 'A', 12, (i % 2) * 30, CASE WHEN i % 3 = 0 THEN NULL"
      " ELSE DATE '2025-12-31' END, i % 4, '' FROM generate_series(1, " + n + ") i;"
      " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + (23 + substr(Prestamo, 3)::int) % 700 FROM MSP"
      " WHERE Prestamo LIKE 'G-%';",
      "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
      " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base)"
      " SELECT concat('G-', lpad(seq, 7, '0')), concat('E-', lpad(seq, 7, '0')), 'PER', 'M', '2025-06-01',"
      " 10000 + seq % 1000, 'A', 12, (seq % 2) * 30, CASE WHEN seq % 3 = 0 THEN NULL"
      " ELSE DATE '2025-12-31' END, seq % 4, '' FROM seq_1_to_" + n + ";"
      " INSERT INTO SLDMSP SELECT Prestamo, Codigo, 5000 + (23 + CAST(substr(Prestamo, 3) AS SIGNED)) % 700"
      " FROM MSP WHERE Prestamo LIKE 'G-%';"));
  EXPECT_EQ(RunDuxamRun({base->Argument(), "2026-01-M", "--format", "csv"}).status, 0);
  EXPECT_EQ(RunDuxamRun({base->Argument(), "2026-01-Q2", "--format", "csv"}).status, 0);
  base->Execute("UPDATE SLDMSP SET Saldo = Saldo + 1000");
  return base;
}
inline std::unique_ptr<TestDatabase> MakeDatabaseOfManyLoans(DatabaseKind kind, int loans) {
  return MakeDatabaseOfManyLoans(MakeSample(kind, ".base.db"), loans);
}

// The same for an SQLite file of the test's; its path.
inline std::string MakeDatabaseOfManyLoans(int loans) {
  return MakeDatabaseOfManyLoans(DatabaseKind::kSqlite, loans)->Argument();
}

// The period's rows, the loans' filled fields, the other period's rows, and
// the run record: the schema's version, the runs, the current rows' runs,
// the replaced rows and loan fields, the loans left out; each line a part
// of it.
struct RunState {
  Rows parts;
  bool operator==(const RunState&) const = default;
};

// Reading an SQLite file rolls back what a stopped run left; it must then
// pass the integrity check.
inline RunState StateOf(TestDatabase& db) {
  const bool sqlite = db.Kind() == DatabaseKind::kSqlite;
  if (sqlite) {
    EXPECT_EQ(db.Query("PRAGMA integrity_check"), Rows{"ok"});
  }
  RunState state;
  const auto part = [&](const std::string& name, const std::string& sql) {
    const Rows rows = db.Query(sql);
    state.parts.push_back(name + ": " + (rows.empty() ? "" : rows[0]));
  };
  part("the period's rows, total, rows' places",
       "SELECT count(*), coalesce(sum(Valor), 0), coalesce(sum(Fila), 0) FROM TAB_N WHERE Periodo = '2026-01-M'");
  part("Per_I sum, dates, their lengths or days",
       db.Sql("SELECT total(Per_I), count(F_Ult_Int), total(length(F_Ult_Int)) FROM MSP",
              "SELECT coalesce(sum(Per_I), 0), count(F_Ult_Int), coalesce(sum(F_Ult_Int - DATE '2000-01-01'), 0)"
              " FROM MSP"));
  part("the other period's rows", "SELECT count(*) FROM TAB_N WHERE Periodo <> '2026-01-M'");
  if (sqlite) {
    part("schema version", "PRAGMA user_version");
    if (state.parts.back() == "schema version: 0") return state;  // before the record
  }
  part("runs, current rows' runs, replaced rows, their total, replaced fields",
       "SELECT (SELECT count(*) FROM RUNS), (SELECT coalesce(sum(Run), 0) FROM TAB_N),"
       " (SELECT count(*) FROM TAB_N_REPLACED),"
       " (SELECT coalesce(sum(Valor + Run + Replaced_By), 0) FROM TAB_N_REPLACED),"
       " (SELECT count(*) FROM MSP_REPLACED)");
  part("loans left out, their runs and places, their messages",
       "SELECT count(*), coalesce(sum(Run * 1000 + Place), 0), coalesce(sum(length(Message)), 0),"
       " (SELECT coalesce(sum(Left_Out), 0) FROM RUNS) FROM LOANS_LEFT_OUT");
  return state;
}

inline RunState StateOf(const std::string& sqlite_path) {
  SqliteTestDatabase db(sqlite_path);
  return StateOf(db);
}

inline std::string Describe(const RunState& s) {
  std::string text;
  for (const std::string& part : s.parts) text += "\n  " + part;
  return text;
}
inline void PrintTo(const RunState& s, std::ostream* out) { *out << Describe(s); }

}  // namespace duxam::batch::testing
