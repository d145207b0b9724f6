// Bad input: one kind per row. Each gives one message naming the table, the
// row's key and the field, a non-zero exit status, and leaves the database
// exactly as it was. The damage is done to the period's last loan (M-13) or
// to what every loan needs, after an earlier run has stored rows, so that a
// run that wrote anything would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "test_database.hpp"

namespace duxam::batch::testing {
namespace {

enum class Setup { kSql, kNotSqlite, kLocked };

// The damage in PostgreSQL's SQL where it differs from SQLite's.
constexpr const char* kSameSql = "same";
// MariaDB's damage where it is PostgreSQL's (the test's MariaDB session reads
// standard SQL's quoted names and ||).
constexpr const char* kPostgresSql = "PostgreSQL's";

struct BadInputCase {
  const char* kind;
  Setup setup;
  const char* sql;  // the damage, for Setup::kSql
  const char* periodo;
  int status;
  const char* message;  // the whole message after "duxam-run: "
  // The damage on PostgreSQL: kSameSql, or its own SQL; none where a
  // PostgreSQL database cannot hold it (its types refuse the value when it
  // is written, its keys and references keep it out).
  const char* postgres_sql = nullptr;
  // The message on PostgreSQL where it differs: a column the run does not
  // write shows as the server holds it (unquoted names in lower case), and
  // so do the types; the columns the run writes keep their spelling.
  const char* postgres_message = nullptr;
  // The damage on MariaDB: kSameSql, kPostgresSql, or its own; none where a
  // MariaDB database cannot hold it (its strict types refuse the value, a
  // database is never migrated). Its references are turned off for a
  // damage they would refuse: a table's owner may load it so
  // (foreign_key_checks = 0), which no check of the server's undoes.
  const char* mariadb_sql = nullptr;
  // The message on MariaDB where it differs from SQLite's: the names keep
  // their spelling; a type shows as the server's column type, a text's with
  // its collation (a text of another collation cannot hold the run's keys).
  const char* mariadb_message = nullptr;
};

constexpr int kBadInput = 4;
constexpr int kBadDatabase = 5;

const BadInputCase kCases[] = {
    {"loan number does not fit 57 bytes with its zero byte", Setup::kSql,
     "UPDATE MSP SET Prestamo = printf('%.57c', 'P') WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP', field Prestamo: a text of 57 "
     "bytes does not fit the field's 57 bytes with its zero byte",
     "UPDATE MSP SET Prestamo = repeat('P', 57) WHERE Prestamo = 'M-13'", nullptr,
     kPostgresSql},
    {"employee code does not fit 21 bytes", Setup::kSql,
     "UPDATE MSP SET Empleado = printf('%.21c', 'E') WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field Empleado: a text of 21 bytes does not fit the field's 21 bytes with its "
     "zero byte",
     "UPDATE MSP SET Empleado = repeat('E', 21) WHERE Prestamo = 'M-13'", nullptr,
     kPostgresSql},
    {"concept code does not fit 10 bytes", Setup::kSql,
     "UPDATE CMP SET Codigo = 'ESCOLAR-10' WHERE Codigo = 'ESC';"
     "UPDATE MSP SET Codigo = 'ESCOLAR-10' WHERE Codigo = 'ESC'",
     "2026-01-M", kBadInput,
     "CMP row 'ESCOLAR-10', field Codigo: a text of 10 bytes does not fit the field's 10 bytes with "
     "its zero byte", nullptr, nullptr,
     "SET foreign_key_checks = 0; UPDATE CMP SET Codigo = 'ESCOLAR-10' WHERE Codigo = 'ESC';"
     "UPDATE MSP SET Codigo = 'ESCOLAR-10' WHERE Codigo = 'ESC'; SET foreign_key_checks = 1"},
    {"interest code does not fit 5 bytes", Setup::kSql,
     "UPDATE CMP SET Cpt_Int = 'INTPX' WHERE Codigo = 'PER'", "2026-01-M", kBadInput,
     "CMP row 'PER', field Cpt_Int: a text of 5 bytes does not fit the field's 5 bytes with its zero "
     "byte", kSameSql, nullptr,
     kSameSql},
    {"charge code does not fit 13 bytes", Setup::kSql,
     "UPDATE CMP SET Cpt_Adic = 'SEGURODEVIDA1' WHERE Codigo = 'VIV'", "2026-01-M", kBadInput,
     "CMP row 'VIV', field Cpt_Adic: a text of 13 bytes does not fit the field's 13 bytes with its "
     "zero byte", kSameSql, nullptr,
     kSameSql},
    {"modality does not fit 2 bytes", Setup::kSql,
     "UPDATE MSP SET Modalidad = 'AV' WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field Modalidad: a text of 2 bytes does not fit the field's 2 bytes with its "
     "zero byte", kSameSql, nullptr,
     kSameSql},
    {"year basis does not fit the record's end", Setup::kSql,
     "UPDATE MSP SET Base = printf('%.71c', 'J') WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field Base: a text of 71 bytes does not fit the field's 71 bytes with its zero "
     "byte",
     "UPDATE MSP SET Base = repeat('J', 71) WHERE Prestamo = 'M-13'", nullptr,
     // The schema's VARCHAR(64) refuses it: an owner's wider column holds it.
     "ALTER TABLE MSP MODIFY Base VARCHAR(80) NOT NULL DEFAULT '';"
     "UPDATE MSP SET Base = repeat('J', 71) WHERE Prestamo = 'M-13'"},
    {"text holding a zero byte", Setup::kSql,
     "UPDATE MSP SET Empleado = CAST(x'45003133' AS TEXT) WHERE Prestamo = 'M-13'", "2026-01-M",
     kBadInput, "MSP row 'M-13', field Empleado: the text holds a zero byte", nullptr, nullptr,
     "UPDATE MSP SET Empleado = CONVERT(x'45003133' USING utf8mb4) WHERE Prestamo = 'M-13'"},
    {"impossible date", Setup::kSql,
     "UPDATE MSP SET F_Ult_Int = '2026-02-30' WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field F_Ult_Int: '2026-02-30' is not a real date", nullptr, nullptr,
     "SET @mode = @@sql_mode, sql_mode = concat(@@sql_mode, ',ALLOW_INVALID_DATES');"
     "UPDATE MSP SET F_Ult_Int = '2026-02-30' WHERE Prestamo = 'M-13'; SET sql_mode = @mode"},
    {"date not in ISO form", Setup::kSql,
     "UPDATE CPR SET F_Fin = '31/01/2026' WHERE Periodo = '2026-01-M'", "2026-01-M", kBadInput,
     "CPR row '2026-01-M', field F_Fin: '31/01/2026' is not a date in the form YYYY-MM-DD"},
    {"period that ends before it begins", Setup::kSql,
     "UPDATE CPR SET F_Ini = '2026-02-01' WHERE Periodo = '2026-01-M'", "2026-01-M", kBadInput,
     "CPR row '2026-01-M', field F_Ini: 2026-02-01 is after F_Fin 2026-01-31: the period ends before "
     "it begins", kSameSql, nullptr,
     kSameSql},
    {"number that is not a number", Setup::kSql,
     "UPDATE MSP SET Tasa_I = 'doce' WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field Tasa_I: 'doce' is not a number"},
    {"number that is not finite", Setup::kSql,
     "UPDATE SLDMSP SET Saldo = -9e999 WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "SLDMSP row 'M-13', 'PER', field Saldo: -inf is not a finite number",
     "UPDATE SLDMSP SET Saldo = '-Infinity' WHERE Prestamo = 'M-13'"},
    // Finite inputs whose formula overflows: 1e308 * 1e10/100/360*89.
    {"interest that is not finite", Setup::kSql,
     "UPDATE SLDMSP SET Saldo = 1e308 WHERE Prestamo = 'M-13';"
     "UPDATE MSP SET Tasa_I = 1e10 WHERE Prestamo = 'M-13'",
     "2026-01-M", kBadInput,
     "MSP row 'M-13': the module posted inf under code 'INTP', not a finite amount; the interest's "
     "inputs: SLDMSP.Saldo 1e+308, CMP.Descuento 0, MSP.Tasa_I 1e+10", kSameSql, nullptr,
     kSameSql},
    // M-05 is the first loan with a charge: 9000 / (1e-320 * 1000).
    {"charge of a divisor too small", Setup::kSql,
     "UPDATE TNM SET Divisor = 1e-320 WHERE Tipo_Nomina = 'M'", "2026-01-M", kBadInput,
     "MSP row 'M-05': the module posted inf under code 'SEGU', not a finite amount; the charge's "
     "inputs: MSP.Tasa_A 0.5, MSP.Valor 20000, TNM.Factor 1, TNM.Divisor 1e-320", kSameSql, nullptr,
     kSameSql},
    {"charge that is not finite", Setup::kSql,
     "UPDATE MSP SET Valor = 1e308, Tasa_A = 1e308 WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13': the module posted inf under code 'SEGP', not a finite amount; the charge's "
     "inputs: MSP.Tasa_A 1e+308, MSP.Valor 1e+308, TNM.Factor 1, TNM.Divisor 1", kSameSql, nullptr,
     kSameSql},
    {"day count that is not whole", Setup::kSql,
     "UPDATE MSP SET Per_I = 30.5 WHERE Prestamo = 'M-13'", "2026-01-M", kBadInput,
     "MSP row 'M-13', field Per_I: 30.5 is not a whole number"},
    {"missing table", Setup::kSql, "DROP TABLE SLDMSP", "2026-01-M", kBadInput,
     "table SLDMSP: the database has no such table", kSameSql, nullptr,
     kSameSql},
    {"missing column", Setup::kSql, "ALTER TABLE MSP DROP COLUMN Tasa_A", "2026-01-M", kBadInput,
     "table MSP, field Tasa_A: the database's table has no such column", kSameSql, nullptr,
     kSameSql},
    {"unknown period", Setup::kSql, "", "2026-13", kBadInput,
     "CPR row '2026-13', field Periodo: no such payroll period", kSameSql, nullptr,
     kSameSql},
    {"unknown payroll type", Setup::kSql,
     "UPDATE CPR SET Tipo_Nomina = 'S' WHERE Periodo = '2026-01-M'", "2026-01-M", kBadInput,
     "CPR row '2026-01-M', field Tipo_Nomina: payroll type 'S' is not in TNM", nullptr, nullptr,
     "SET foreign_key_checks = 0; UPDATE CPR SET Tipo_Nomina = 'S' WHERE Periodo = '2026-01-M';"
     "SET foreign_key_checks = 1"},
    {"unknown loan concept", Setup::kSql, "UPDATE MSP SET Codigo = 'NONE' WHERE Prestamo = 'M-13'",
     "2026-01-M", kBadInput, "MSP row 'M-13', field Codigo: loan concept 'NONE' is not in CMP", nullptr, nullptr,
     "SET foreign_key_checks = 0; UPDATE MSP SET Codigo = 'NONE' WHERE Prestamo = 'M-13';"
     "SET foreign_key_checks = 1"},
    {"loan without balance", Setup::kSql, "DELETE FROM SLDMSP WHERE Prestamo = 'M-13'", "2026-01-M",
     kBadInput,
     "SLDMSP row 'M-13', 'PER', field Saldo: the loan has no balance (write 0 for a balance of 0)", kSameSql, nullptr,
     kSameSql},
    // Keys that name two rows, in tables made without their unique keys.
    {"loan key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM MSP; DROP TABLE MSP; ALTER TABLE T RENAME TO MSP;"
     "INSERT INTO MSP SELECT * FROM MSP WHERE Prestamo = 'M-13'",
     "2026-01-M", kBadInput,
     "MSP row 'M-13', field Prestamo: 2 rows hold this key, which names one row (the table has no "
     "unique index on it)",
     kSameSql, nullptr,
     kSameSql},
    {"balance key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM SLDMSP; DROP TABLE SLDMSP; ALTER TABLE T RENAME TO SLDMSP;"
     "INSERT INTO SLDMSP SELECT Prestamo, Codigo, 1 FROM SLDMSP WHERE Prestamo = 'M-13'",
     "2026-01-M", kBadInput,
     "SLDMSP row 'M-13', 'PER', field Prestamo, Codigo: 2 rows hold this key, which names one row (the "
     "table has no unique index on it)",
     kSameSql, nullptr,
     kSameSql},
    {"concept key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM CMP; DROP TABLE CMP; ALTER TABLE T RENAME TO CMP;"
     "INSERT INTO CMP SELECT Codigo, 'INTX', 0, '', 0 FROM CMP WHERE Codigo = 'ESC'",
     "2026-01-M", kBadInput,
     "CMP row 'ESC', field Codigo: 2 rows hold this key, which names one row (the table has no unique "
     "index on it)",
     "CREATE TABLE T AS SELECT * FROM CMP; DROP TABLE CMP CASCADE; ALTER TABLE T RENAME TO CMP;"
     "INSERT INTO CMP SELECT Codigo, 'INTX', 0, '', 0 FROM CMP WHERE Codigo = 'ESC'", nullptr,
     // A table a foreign key names keeps its key: MSP's to CMP goes first.
     "ALTER TABLE MSP DROP FOREIGN KEY MSP_ibfk_1;"
     "CREATE TABLE T AS SELECT * FROM CMP; DROP TABLE CMP; ALTER TABLE T RENAME TO CMP;"
     "INSERT INTO CMP SELECT Codigo, 'INTX', 0, '', 0 FROM CMP WHERE Codigo = 'ESC'"},
    {"period key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM CPR; DROP TABLE CPR; ALTER TABLE T RENAME TO CPR;"
     "INSERT INTO CPR SELECT Periodo, Tipo_Nomina, F_Ini, '2026-01-30' FROM CPR WHERE Periodo = '2026-01-Q2'",
     "2026-01-M", kBadInput,
     "CPR row '2026-01-Q2', field Periodo: 2 rows hold this key, which names one row (the table has no "
     "unique index on it)",
     kSameSql, nullptr,
     kSameSql},
    {"payroll type key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM TNM; DROP TABLE TNM; ALTER TABLE T RENAME TO TNM;"
     "INSERT INTO TNM SELECT Tipo_Nomina, 2, 2, 30 FROM TNM WHERE Tipo_Nomina = 'M'",
     "2026-01-M", kBadInput,
     "TNM row 'M', field Tipo_Nomina: 2 rows hold this key, which names one row (the table has no "
     "unique index on it)",
     "CREATE TABLE T AS SELECT * FROM TNM; DROP TABLE TNM CASCADE; ALTER TABLE T RENAME TO TNM;"
     "INSERT INTO TNM SELECT Tipo_Nomina, 2, 2, 30 FROM TNM WHERE Tipo_Nomina = 'M'", nullptr,
     "ALTER TABLE MSP DROP FOREIGN KEY MSP_ibfk_2; ALTER TABLE CPR DROP FOREIGN KEY CPR_ibfk_1;"
     "CREATE TABLE T AS SELECT * FROM TNM; DROP TABLE TNM; ALTER TABLE T RENAME TO TNM;"
     "INSERT INTO TNM SELECT Tipo_Nomina, 2, 2, 30 FROM TNM WHERE Tipo_Nomina = 'M'"},
    {"variable key twice", Setup::kSql,
     "CREATE TABLE T AS SELECT * FROM VSV; DROP TABLE VSV; ALTER TABLE T RENAME TO VSV;"
     "INSERT INTO VSV VALUES ('MSPDEBUGINT', '', 'S')",
     "2026-01-M", kBadInput,
     "VSV row 'MSPDEBUGINT', '', field Nombre, Tipo_Nomina: 2 rows hold this key, which names one row "
     "(the table has no unique index on it)",
     kSameSql, nullptr,
     kSameSql},
    // A TAB_N the run's rows cannot go into, found before the first loan.
    {"rows table that is a view", Setup::kSql,
     "ALTER TABLE TAB_N RENAME TO TAB_N_DATA; CREATE VIEW TAB_N AS SELECT * FROM TAB_N_DATA", "2026-01-M",
     kBadInput, "table TAB_N: a view, not a table: the run writes into a table",
     kSameSql, nullptr,
     kSameSql},
    {"rows table with a NOT NULL column the run does not write", Setup::kSql,
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor REAL NOT NULL,"
     " Usuario TEXT NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila));"
     "DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "2026-01-M", kBadInput,
     "table TAB_N, field Usuario: a NOT NULL column without a default, which the run does not write",
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL,"
     " Valor DOUBLE PRECISION NOT NULL, Usuario TEXT NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila));"
     "DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "table TAB_N, field usuario: a NOT NULL column without a default, which the run does not write",
     "CREATE TABLE T (Periodo VARCHAR(64) NOT NULL, Prestamo VARCHAR(64) NOT NULL, Fila INTEGER NOT NULL,"
     " Concepto VARCHAR(64) NOT NULL, Valor DOUBLE NOT NULL, Usuario TEXT NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila));"
     "DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N"},
    {"rows table keyed without the row's place", Setup::kSql,
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor REAL NOT NULL,"
     " PRIMARY KEY (Periodo, Prestamo)); DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "2026-01-M", kBadInput,
     "table TAB_N: its primary key on Periodo, Prestamo may repeat among the run's rows, which are unique "
     "by Periodo, Prestamo, Fila only",
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL,"
     " Valor DOUBLE PRECISION NOT NULL, PRIMARY KEY (Periodo, Prestamo)); DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N", nullptr,
     "CREATE TABLE T (Periodo VARCHAR(64) NOT NULL, Prestamo VARCHAR(64) NOT NULL, Fila INTEGER NOT NULL,"
     " Concepto VARCHAR(64) NOT NULL, Valor DOUBLE NOT NULL, PRIMARY KEY (Periodo, Prestamo));"
     "DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N"},
    {"STRICT rows table with whole-number amounts", Setup::kSql,
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor INTEGER NOT NULL,"
     " PRIMARY KEY (Periodo, Prestamo, Fila)) STRICT; DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "2026-01-M", kBadInput, "table TAB_N, field Valor: a STRICT column of type INTEGER cannot hold the run's amounts"},
    {"rows table whose codes become numbers", Setup::kSql,
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto NUMERIC NOT NULL, Valor REAL NOT NULL,"
     " PRIMARY KEY (Periodo, Prestamo, Fila)); DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "2026-01-M", kBadInput, "table TAB_N, field Concepto: a column of type NUMERIC cannot hold the run's texts",
     "CREATE TABLE T (Periodo TEXT NOT NULL, Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto NUMERIC NOT NULL,"
     " Valor DOUBLE PRECISION NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila)); DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "table TAB_N, field Concepto: a column of type numeric cannot hold the run's texts",
     "CREATE TABLE T (Periodo VARCHAR(64) NOT NULL, Prestamo VARCHAR(64) NOT NULL, Fila INTEGER NOT NULL,"
     " Concepto NUMERIC NOT NULL, Valor DOUBLE NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila));"
     "DROP TABLE TAB_N; ALTER TABLE T RENAME TO TAB_N",
     "table TAB_N, field Concepto: a column of type decimal(10,0) cannot hold the run's texts"},
    // The run record's tables, checked as TAB_N is.
    {"record of runs missing", Setup::kSql, "DROP TABLE RUNS", "2026-01-M", kBadInput,
     "table RUNS: the database has no such table",
     kSameSql, nullptr,
     kSameSql},
    {"replaced rows whose amounts become texts", Setup::kSql,
     "DROP TABLE TAB_N_REPLACED; CREATE TABLE TAB_N_REPLACED (Replaced_By INTEGER NOT NULL, Periodo TEXT NOT NULL,"
     " Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor TEXT NOT NULL,"
     " Run INTEGER NOT NULL, PRIMARY KEY (Replaced_By, Periodo, Prestamo, Fila))",
     "2026-01-M", kBadInput, "table TAB_N_REPLACED, field Valor: a column of type TEXT cannot hold the run's amounts",
     kSameSql,
     "table TAB_N_REPLACED, field Valor: a column of type text cannot hold the run's amounts",
     "DROP TABLE TAB_N_REPLACED; CREATE TABLE TAB_N_REPLACED (Replaced_By INTEGER NOT NULL, Periodo VARCHAR(64) NOT NULL,"
     " Prestamo VARCHAR(64) NOT NULL, Fila INTEGER NOT NULL, Concepto VARCHAR(64) NOT NULL, Valor TEXT NOT NULL,"
     " Run INTEGER NOT NULL, PRIMARY KEY (Replaced_By, Periodo, Prestamo, Fila))",
     "table TAB_N_REPLACED, field Valor: a column of type text utf8mb4_nopad_bin cannot hold the run's amounts"},
    {"replaced rows keyed without the replacing run", Setup::kSql,
     "DROP TABLE TAB_N_REPLACED; CREATE TABLE TAB_N_REPLACED (Replaced_By INTEGER NOT NULL, Periodo TEXT NOT NULL,"
     " Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor REAL NOT NULL,"
     " Run INTEGER NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila))",
     "2026-01-M", kBadInput,
     "table TAB_N_REPLACED: its primary key on Periodo, Prestamo, Fila may repeat among the run's rows, which are "
     "unique by Replaced_By, Periodo, Prestamo, Fila only",
     "DROP TABLE TAB_N_REPLACED; CREATE TABLE TAB_N_REPLACED (Replaced_By INTEGER NOT NULL, Periodo TEXT NOT NULL,"
     " Prestamo TEXT NOT NULL, Fila INTEGER NOT NULL, Concepto TEXT NOT NULL, Valor DOUBLE PRECISION NOT NULL,"
     " Run INTEGER NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila))", nullptr,
     "DROP TABLE TAB_N_REPLACED; CREATE TABLE TAB_N_REPLACED (Replaced_By INTEGER NOT NULL, Periodo VARCHAR(64) NOT NULL,"
     " Prestamo VARCHAR(64) NOT NULL, Fila INTEGER NOT NULL, Concepto VARCHAR(64) NOT NULL, Valor DOUBLE NOT NULL,"
     " Run INTEGER NOT NULL, PRIMARY KEY (Periodo, Prestamo, Fila))"},
    {"replaced loan fields that turn numbers into texts", Setup::kSql,
     "DROP TABLE MSP_REPLACED; CREATE TABLE MSP_REPLACED (Run INTEGER NOT NULL, Prestamo TEXT NOT NULL,"
     " Field TEXT NOT NULL, Old_Value TEXT, New_Value TEXT, PRIMARY KEY (Run, Prestamo, Field))",
     "2026-01-M", kBadInput,
     "table MSP_REPLACED, field Old_Value: a column of type TEXT cannot hold the run's values as they are"},
    {"current rows without their run", Setup::kSql, "ALTER TABLE TAB_N DROP COLUMN Run", "2026-01-M", kBadInput,
     "table TAB_N, field Run: the database's table has no such column",
     kSameSql, nullptr,
     kSameSql},
    {"period whose payroll type lost its loans", Setup::kSql,
     "UPDATE MSP SET Tipo_Nomina = 'Q' WHERE Tipo_Nomina = 'M'", "2026-01-M", kBadInput,
     "CPR row '2026-01-M', field Tipo_Nomina: payroll type 'M' has no loans: the run would remove the 12 rows "
     "stored for the period (--allow-empty runs it anyway)", kSameSql, nullptr,
     kSameSql},
    {"name of a record's table taken in today's schema", Setup::kSql,
     "DROP TABLE RUNS; DROP TABLE TAB_N_REPLACED; DROP TABLE MSP_REPLACED; DROP TABLE LOANS_LEFT_OUT;"
     " ALTER TABLE TAB_N DROP COLUMN Run; PRAGMA user_version = 0; CREATE TABLE Runs (Id INTEGER)",
     "2026-01-M", kBadInput,
     "table RUNS: the database already has a table of this name, which the run record's migration would create",
     "DROP TABLE RUNS; DROP TABLE TAB_N_REPLACED; DROP TABLE MSP_REPLACED; DROP TABLE LOANS_LEFT_OUT;"
     " ALTER TABLE TAB_N DROP COLUMN Run; DROP TABLE SCHEMA_VERSION; CREATE TABLE Runs (Id INTEGER)"},
    {"schema of a newer program", Setup::kSql, "PRAGMA user_version = 5", "2026-01-M", kBadDatabase,
     "@: its schema is version 5, newer than this program's 4: a newer duxam-run uses it",
     "UPDATE SCHEMA_VERSION SET Version = 5", nullptr,
     kPostgresSql},
    {"not an SQLite file", Setup::kNotSqlite, "", "2026-01-M", kBadDatabase,
     "@: not an SQLite database"},
    {"database locked by another program", Setup::kLocked, "", "2026-01-M", kBadDatabase,
     "@: database is locked by another program; try again when it is done"},
};

// Each test on an SQLite, a PostgreSQL and a MariaDB database.
class BadInput : public OnEveryDatabase {};

// A case as it reads on a database: its SQL and its message; none where it
// does not apply there.
struct CaseHere {
  const char* sql;
  std::string message;
};
std::optional<CaseHere> OnThisDatabase(const BadInputCase& c, DatabaseKind kind) {
  const auto sql = [&](const char* own) { return own != kSameSql ? own : c.sql; };
  switch (kind) {
    case DatabaseKind::kSqlite: return CaseHere{c.sql, c.message};
    case DatabaseKind::kPostgres:
      if (c.postgres_sql == nullptr) return std::nullopt;
      return CaseHere{sql(c.postgres_sql), c.postgres_message != nullptr ? c.postgres_message : c.message};
    case DatabaseKind::kMariadb:
      if (c.mariadb_sql == nullptr) return std::nullopt;
      return CaseHere{c.mariadb_sql == kPostgresSql ? sql(c.postgres_sql) : sql(c.mariadb_sql),
                      c.mariadb_message != nullptr ? c.mariadb_message : c.message};
  }
  return std::nullopt;
}

TEST_P(BadInput, OneClearMessageAndTheDatabaseUnchanged) {
  for (const BadInputCase& c : kCases) {
    SCOPED_TRACE(c.kind);
    const auto here = OnThisDatabase(c, Kind());
    if (!here) continue;
    const char* sql = here->sql;
    std::string message = here->message;
    const auto sample = Sample();
    const std::string db = sample->Argument();
    ASSERT_EQ(RunDuxamRun({db, "2026-01-M"}).status, 0);
    // Closing any descriptor of a file drops this process's locks on it, so
    // the file is read before the lock is taken and after it is let go.
    std::string before;
    std::optional<Database> holder;
    switch (c.setup) {
      case Setup::kSql:
        if (*sql != '\0') sample->Execute(sql);
        before = sample->Contents();
        break;
      case Setup::kNotSqlite: {
        std::string text;
        for (int i = 0; i < 64; ++i) text += "Prestamo,Empleado,Saldo\nM-01,E-101,10000\n";
        WriteFile(db, text);
        before = ReadFile(db);
        break;
      }
      case Setup::kLocked:
        before = ReadFile(db);
        holder.emplace(db, Access::kReadWrite);
        holder->Execute("BEGIN EXCLUSIVE");
        break;
    }
    const Outcome run = RunDuxamRun({db, c.periodo});
    holder.reset();
    EXPECT_EQ(run.status, c.status);
    if (message[0] == '@') message.replace(0, 1, db);
    EXPECT_EQ(run.err, "duxam-run: " + message + "; nothing was written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(sample->Contents() == before) << "the database changed";
  }
}

// A bad loan also stops a dry run and an explanation, with the same message.
TEST(BadInputOnSqlite, DryRunAndExplainCheckTheSameWay) {
  const std::string db = MakeSampleDatabase();
  ExecuteSql(db, "UPDATE MSP SET F_Ult_Int = '2026-02-30' WHERE Prestamo = 'M-13'");
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--dry-run"},
                                                  std::vector<std::string>{"--explain", "M-13"}}) {
    std::vector<std::string> args{db, "2026-01-M"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kBadInput);
    EXPECT_EQ(run.err,
              "duxam-run: MSP row 'M-13', field F_Ult_Int: '2026-02-30' is not a real date; nothing was "
              "written\n");
  }
}

// The database owner's triggers may refuse the rows or the loan updates
// when they are written (after the rows were printed); an audit trigger
// that only records is welcome. MSP's written fields are checked before the
// first loan when loan updates are stored.
TEST_P(BadInput, TablesTheRunWritesRefuseItsValues) {
  struct Case {
    const char* kind;
    const char* sql;
    int status;
    const char* message;  // empty for a run that completes
    // PostgreSQL's triggers call a function: refuse(text) raises its text.
    const char* postgres_sql;
    const char* postgres_message = nullptr;  // where it differs
    // MariaDB's triggers raise theirs by SIGNAL; its message where it
    // differs from SQLite's.
    const char* mariadb_sql = nullptr;
    const char* mariadb_message = nullptr;
  };
  const Case cases[] = {
      {"interest period kept as text", "ALTER TABLE MSP ADD COLUMN P TEXT; UPDATE MSP SET P = Per_I;"
       "ALTER TABLE MSP DROP COLUMN Per_I; ALTER TABLE MSP RENAME COLUMN P TO Per_I", kBadInput,
       "duxam-run: table MSP, field Per_I: a column of type TEXT cannot hold the run's whole numbers; nothing "
       "was written\n",
       "ALTER TABLE MSP ALTER COLUMN Per_I TYPE TEXT",
       "duxam-run: table MSP, field Per_I: a column of type text cannot hold the run's whole numbers; nothing "
       "was written\n",
       "ALTER TABLE MSP MODIFY Per_I TEXT",
       "duxam-run: table MSP, field Per_I: a column of type text utf8mb4_nopad_bin cannot hold the run's whole "
       "numbers; nothing was written\n"},
      {"trigger that refuses the rows",
       "CREATE TRIGGER closed_period BEFORE INSERT ON TAB_N BEGIN SELECT RAISE(ABORT, 'period closed'); END",
       kBadInput, "duxam-run: table TAB_N: its trigger 'closed_period' refused the run's values: period "
       "closed; nothing was written\n",
       "CREATE TRIGGER closed_period BEFORE INSERT ON TAB_N FOR EACH ROW EXECUTE FUNCTION refuse('period closed')",
       nullptr,
       "CREATE TRIGGER closed_period BEFORE INSERT ON TAB_N FOR EACH ROW"
       " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'period closed'"},
      {"trigger that refuses the update",
       "CREATE TRIGGER frozen BEFORE UPDATE ON MSP BEGIN SELECT RAISE(ABORT, 'loans are frozen'); END",
       kBadInput, "duxam-run: table MSP: its trigger 'frozen' refused the run's values: loans are frozen; "
       "nothing was written\n",
       "CREATE TRIGGER frozen BEFORE UPDATE ON MSP FOR EACH ROW EXECUTE FUNCTION refuse('loans are frozen')",
       nullptr,
       "CREATE TRIGGER frozen BEFORE UPDATE ON MSP FOR EACH ROW"
       " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'loans are frozen'"},
      {"trigger that refuses the record",
       "CREATE TRIGGER no_runs BEFORE INSERT ON RUNS BEGIN SELECT RAISE(ABORT, 'runs are closed'); END",
       kBadInput, "duxam-run: table RUNS: its trigger 'no_runs' refused the run's values: runs are closed; "
       "nothing was written\n",
       "CREATE TRIGGER no_runs BEFORE INSERT ON RUNS FOR EACH ROW EXECUTE FUNCTION refuse('runs are closed')",
       nullptr,
       "CREATE TRIGGER no_runs BEFORE INSERT ON RUNS FOR EACH ROW"
       " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'runs are closed'"},
      {"trigger that refuses the replaced rows",
       "CREATE TRIGGER keep_out BEFORE INSERT ON TAB_N_REPLACED BEGIN SELECT RAISE(ABORT, 'no history'); END;"
       "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor) VALUES ('2026-01-M', 'M-01', 1, 'INTP', 1)",
       kBadInput, "duxam-run: table TAB_N_REPLACED: its trigger 'keep_out' refused the run's values: no history; "
       "nothing was written\n",
       "CREATE TRIGGER keep_out BEFORE INSERT ON TAB_N_REPLACED FOR EACH ROW EXECUTE FUNCTION refuse('no history');"
       "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor) VALUES ('2026-01-M', 'M-01', 1, 'INTP', 1)",
       nullptr,
       "CREATE TRIGGER keep_out BEFORE INSERT ON TAB_N_REPLACED FOR EACH ROW"
       " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no history';"
       "INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor) VALUES ('2026-01-M', 'M-01', 1, 'INTP', 1)"},
      {"audit trigger", "CREATE TABLE Audit (Prestamo TEXT);"
       "CREATE TRIGGER audit AFTER UPDATE ON MSP BEGIN INSERT INTO Audit VALUES (new.Prestamo); END",
       0, "",
       "CREATE TABLE Audit (Prestamo TEXT);"
       "CREATE FUNCTION audit() RETURNS trigger LANGUAGE plpgsql AS"
       " $$BEGIN INSERT INTO Audit VALUES (NEW.Prestamo); RETURN NEW; END$$;"
       "CREATE TRIGGER audit AFTER UPDATE ON MSP FOR EACH ROW EXECUTE FUNCTION audit()",
       nullptr,
       "CREATE TABLE Audit (Prestamo TEXT);"
       "CREATE TRIGGER audit AFTER UPDATE ON MSP FOR EACH ROW INSERT INTO Audit VALUES (NEW.Prestamo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto db = Sample();
    const bool postgres = Kind() == DatabaseKind::kPostgres;
    if (postgres) {
      db->Execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
                  " $$BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END$$");
    }
    db->Execute(db->Sql(c.sql, c.postgres_sql, c.mariadb_sql));
    const char* message = Kind() == DatabaseKind::kMariadb ? c.mariadb_message : postgres ? c.postgres_message : nullptr;
    const std::string before = db->Contents();
    const Outcome run = RunDuxamRun({db->Argument(), "2026-01-M", "--store-loan-updates", "--format", "csv"});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.err, message != nullptr ? message : c.message);
      EXPECT_TRUE(db->Contents() == before) << "the database changed";
    } else {
      EXPECT_EQ(db->Query("SELECT count(*) FROM Audit"), (Rows{"2"})) << "M-04 and M-12 are updated";
    }
  }
}

// An amount the database cannot hold is refused whoever computed it: a
// module other than the built one is named by its row alone. A dry run
// refuses it too.
TEST_P(BadInput, AnotherModulesAmountThatIsNotFiniteIsRefused) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    const auto db = Sample();
    const std::string before = db->Contents();
    std::vector<std::string> args{db->Argument(), "2026-01-M", "--module", NAN_MODULE_PATH};
    if (dry_run) args.push_back("--dry-run");
    const Outcome run = RunDuxamRun(args);
    EXPECT_EQ(run.status, kBadInput);
    EXPECT_EQ(run.err,
              "duxam-run: MSP row 'M-01': the module posted nan under code 'NAN', not a finite amount; "
              "nothing was written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(db->Contents() == before) << "the database changed";
  }
}

// --keep-going: a loan whose own rows are bad (or whose posted amount is not
// finite) is left out, its stored rows kept exactly as they were, and the
// others are stored; every other case of the table still ends the run as
// without it. The loans each case leaves out, by the case's kind; the loans
// of a concept are those of the period that name it, the charge loans those
// whose charge the sample's first run posts (M-05, M-06, M-09, M-11, M-12).
const std::map<std::string_view, std::vector<std::string>> kLeftOutByCase = {
    {"loan number does not fit 57 bytes with its zero byte", {std::string(57, 'P')}},
    {"employee code does not fit 21 bytes", {"M-13"}},
    {"concept code does not fit 10 bytes", {"M-09"}},
    {"interest code does not fit 5 bytes",
     {"M-01", "M-02", "M-03", "M-04", "M-06", "M-07", "M-08", "M-10", "M-11", "M-12", "M-13"}},
    {"charge code does not fit 13 bytes", {"M-05"}},
    {"modality does not fit 2 bytes", {"M-13"}},
    {"year basis does not fit the record's end", {"M-13"}},
    {"text holding a zero byte", {"M-13"}},
    {"impossible date", {"M-13"}},
    {"number that is not a number", {"M-13"}},
    {"number that is not finite", {"M-13"}},
    {"interest that is not finite", {"M-13"}},
    {"charge of a divisor too small", {"M-05", "M-06", "M-09", "M-11", "M-12"}},
    {"charge that is not finite", {"M-13"}},
    {"day count that is not whole", {"M-13"}},
    {"unknown loan concept", {"M-13"}},
    {"loan without balance", {"M-13"}},
};

std::string InList(const std::vector<std::string>& loans) {
  std::string list;
  for (const std::string& loan : loans) list += (list.empty() ? "'" : ", '") + loan + "'";
  return "(" + list + ")";
}

TEST_P(BadInput, KeepGoingLeavesOutTheLoansOfBadRowsOnly) {
  for (const BadInputCase& c : kCases) {
    SCOPED_TRACE(c.kind);
    const auto here = OnThisDatabase(c, Kind());
    if (!here) continue;
    const char* sql = here->sql;
    std::string message = here->message;
    const auto sample = Sample();
    const std::string db = sample->Argument();
    ASSERT_EQ(RunDuxamRun({db, "2026-01-M"}).status, 0);
    const auto found = kLeftOutByCase.find(c.kind);
    std::optional<Database> holder;
    std::string before;
    switch (c.setup) {
      case Setup::kSql:
        if (*sql != '\0') sample->Execute(sql);
        break;
      case Setup::kNotSqlite: WriteFile(db, "Prestamo,Empleado,Saldo\nM-01,E-101,10000\n"); break;
      case Setup::kLocked:
        holder.emplace(db, Access::kReadWrite);
        holder->Execute("BEGIN EXCLUSIVE");
        break;
    }
    if (found == kLeftOutByCase.end()) {
      // Shared by every loan: the run ends as without --keep-going.
      if (c.setup == Setup::kSql) before = sample->Contents();
      const Outcome run = RunDuxamRun({db, c.periodo, "--keep-going"});
      holder.reset();
      EXPECT_EQ(run.status, c.status);
      if (message[0] == '@') message.replace(0, 1, db);
      EXPECT_EQ(run.err, "duxam-run: " + message + "; nothing was written\n");
      if (c.setup == Setup::kSql) {
        EXPECT_TRUE(sample->Contents() == before) << "the database changed";
      }
      continue;
    }
    const std::vector<std::string>& left = found->second;
    // The left-out loans' stored rows, marked, must come through untouched.
    sample->Execute("UPDATE TAB_N SET Valor = Valor + 1000 WHERE Prestamo IN " + InList(left));
    const std::string kept_rows = "SELECT Prestamo, Fila, Concepto, Valor, Run FROM TAB_N WHERE Periodo = '2026-01-M'"
                                  " AND Prestamo IN " + InList(left) + " ORDER BY Prestamo, Fila";
    const Rows kept = sample->Query(kept_rows);
    // Every other loan's marked too: the run must write each of their rows.
    sample->Execute("UPDATE TAB_N SET Valor = Valor + 500 WHERE Prestamo NOT IN " + InList(left));
    const Outcome run = RunDuxamRun({db, c.periodo, "--keep-going", "--format", "csv"});
    EXPECT_EQ(run.status, 10) << run.err;
    EXPECT_NE(run.err.find("duxam-run: left out loan '" + left.front() + "': " + message + "\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("duxam-run: " + std::to_string(left.size()) +
                           (left.size() == 1 ? " loan left out, its" : " loans left out, their") +
                           " stored rows kept as they were"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(sample->Query(kept_rows), kept);
    // Every other loan's rows are the keep-going run's own.
    EXPECT_EQ(sample->Query("SELECT DISTINCT Run FROM TAB_N WHERE Periodo = '2026-01-M' AND Prestamo NOT IN " +
                            InList(left)),
              (Rows{"2"}));
    EXPECT_EQ(sample->Query("SELECT count(*) FROM TAB_N_REPLACED WHERE Replaced_By = 2 AND Prestamo IN " +
                            InList(left)),
              (Rows{"0"}));
    for (const std::string& loan : left) EXPECT_EQ(run.out.find("\n" + loan + ","), std::string::npos) << loan;
  }
}

// The limit: exactly N left out passes, N + 1 ends the run with nothing
// stored, naming the first 20 in loan order and how many more; 0 is as
// without --keep-going. A dry run that would leave loans out is status 10,
// which outweighs --exit-code's 8.
TEST_P(BadInput, KeepGoingWithinItsLimitOnly) {
  const auto sample = Sample();
  const std::string db = sample->Argument();
  AddLoans(*sample, 30);
  ASSERT_EQ(RunDuxamRun({db, "2026-01-M"}).status, 0);
  // 22 loans without a balance: the first 22 of the 30 added (G-..., before M-01).
  // In a table of its own: MariaDB takes no LIMIT in an IN's subquery.
  sample->Execute("DELETE FROM SLDMSP WHERE Prestamo IN (SELECT Prestamo FROM (SELECT Prestamo FROM MSP"
                  " WHERE Tipo_Nomina = 'M' ORDER BY Prestamo LIMIT 22) chosen)");
  const Rows missing = sample->Query("SELECT m.Prestamo FROM MSP m WHERE m.Tipo_Nomina = 'M' AND NOT EXISTS"
                                     " (SELECT 1 FROM SLDMSP s WHERE s.Prestamo = m.Prestamo) ORDER BY m.Prestamo");
  ASSERT_EQ(missing.size(), 22u);
  const std::string before = sample->Contents();

  const Outcome over = RunDuxamRun({db, "2026-01-M", "--keep-going", "--max-left-out", "21"});
  EXPECT_EQ(over.status, 4);
  std::string expected;
  for (std::size_t i = 0; i < 20; ++i)
    expected += "duxam-run: SLDMSP row '" + missing[i] + "', 'PER', field Saldo: the loan has no balance (write 0 "
                "for a balance of 0)\n";
  expected += "duxam-run: and 2 more loans left out\n"
              "duxam-run: more than 21 loans would be left out: the limit of --max-left-out was reached; nothing "
              "was written\n";
  EXPECT_EQ(over.err, expected);
  EXPECT_TRUE(sample->Contents() == before) << "the database changed";

  const Outcome none = RunDuxamRun({db, "2026-01-M", "--keep-going", "--max-left-out", "0"});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.err, RunDuxamRun({db, "2026-01-M"}).err);
  EXPECT_TRUE(sample->Contents() == before) << "the database changed";

  const Outcome dry = RunDuxamRun({db, "2026-01-M", "--keep-going", "--dry-run", "--exit-code", "-q"});
  EXPECT_EQ(dry.status, 10) << dry.err;
  EXPECT_NE(dry.err.find("duxam-run: and 2 more loans left out\nduxam-run: 22 loans would be left out"),
            std::string::npos)
      << dry.err;
  EXPECT_TRUE(sample->Contents() == before) << "the database changed";

  const std::string missing_rows = "SELECT Prestamo, Fila, Valor, Run FROM TAB_N WHERE Prestamo IN " + InList(missing) +
                                   " ORDER BY Prestamo, Fila";
  const Rows kept = sample->Query(missing_rows);
  // The other loans' rows marked: the run must write each of them.
  sample->Execute("UPDATE TAB_N SET Valor = Valor + 500 WHERE Prestamo NOT IN " + InList(missing));
  const Outcome at = RunDuxamRun({db, "2026-01-M", "--keep-going", "--max-left-out", "22", "-q"});
  EXPECT_EQ(at.status, 10) << at.err;
  EXPECT_EQ(sample->Query(missing_rows), kept);
  EXPECT_EQ(sample->Query("SELECT count(*) FROM TAB_N WHERE Periodo = '2026-01-M' AND Run <> 2 AND Prestamo NOT IN " +
                          InList(missing)),
            (Rows{"0"}));
}

DUXAM_ON_EVERY_DATABASE(BadInput);

}  // namespace
}  // namespace duxam::batch::testing
