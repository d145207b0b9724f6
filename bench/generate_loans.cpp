// generate_loans: a seeded payroll database for the period benchmark.
//
// One payroll type ("MEN") with one period ("2026-02", February 2026, whose
// month end brings the February excess into day-count mode) and N loans of
// that type, each with its balance, spread over eight loan concepts: both
// modalities that earn interest and one that does not, both year bases,
// loans due and not due (with some interest fields empty), with and without
// the additional charge, some without a balance left. The system variable
// MSP:TpCalcInt chooses the mode for the whole run.
//
// The same seed and count give the same database on every machine.
#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/draw.hpp"

namespace duxam::bench {
namespace {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw Error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A prepared statement of fixed text; values are bound, never spliced.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    Check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr), sql);
  }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;
  ~Insert() { sqlite3_finalize(stmt_); }

  Insert& Text(int i, const std::string& value) {
    Check(db_, sqlite3_bind_text(stmt_, i, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT), "bind");
    return *this;
  }
  Insert& Null(int i) {
    Check(db_, sqlite3_bind_null(stmt_, i), "bind");
    return *this;
  }
  Insert& Real(int i, double value) {
    Check(db_, sqlite3_bind_double(stmt_, i, value), "bind");
    return *this;
  }
  Insert& Int(int i, std::int64_t value) {
    Check(db_, sqlite3_bind_int64(stmt_, i, value), "bind");
    return *this;
  }
  void Run() {
    Check(db_, sqlite3_step(stmt_), "insert");
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(text);
  }
}

std::string Iso(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

struct Concept {
  const char* codigo;
  const char* cpt_int;
  double descuento;
  const char* cpt_adic;
  double monto_min;
};
// Concepts without an interest or a charge code skip that block.
constexpr Concept kConcepts[] = {
    {"PRE01", "INT", 0, "ADIC", 0},     {"PRE02", "INT", 250, "ADIC", 5'000},
    {"PRE03", "INT", 0, "", 0},         {"PRE04", "INTE", 100, "ADIC", 0},
    {"PRE05", "INT", 0, "ADIC", 0},     {"PRE06", "", 0, "ADIC", 0},
    {"PRE07", "INT", 50, "ADICIONAL", 0}, {"PRE08", "INT", 0, "ADIC", 10'000},
};

void Generate(sqlite3* db, const std::string& schema, std::uint64_t loans, std::uint64_t seed,
              const std::string& calculation_type) {
  using namespace std::chrono;
  Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  Exec(db, schema);
  Exec(db, "BEGIN");

  Insert{db, "INSERT INTO TNM (Tipo_Nomina, Divisor, Factor, Max_Dias) VALUES (?, ?, ?, ?)"}
      .Text(1, "MEN").Real(2, 12).Real(3, 1).Real(4, 30).Run();
  const sys_days first = year{2026} / February / 1;
  const sys_days last = year_month_day_last{year{2026} / February / std::chrono::last};
  Insert{db, "INSERT INTO CPR (Periodo, Tipo_Nomina, F_Ini, F_Fin) VALUES (?, ?, ?, ?)"}
      .Text(1, "2026-02").Text(2, "MEN").Text(3, Iso(first)).Text(4, Iso(last)).Run();
  {
    Insert loan_concept{db, "INSERT INTO CMP (Codigo, Cpt_Int, Descuento, Cpt_Adic, Monto_Min) "
                       "VALUES (?, ?, ?, ?, ?)"};
    for (const Concept& c : kConcepts)
      loan_concept.Text(1, c.codigo).Text(2, c.cpt_int).Real(3, c.descuento).Text(4, c.cpt_adic)
          .Real(5, c.monto_min).Run();
  }
  {
    Insert variable{db, "INSERT INTO VSV (Nombre, Valor) VALUES (?, ?)"};
    variable.Text(1, "MSP:TpCalcInt").Text(2, calculation_type).Run();
    variable.Text(1, "MSPDEBUGINT").Text(2, "0").Run();
  }

  Insert loan{db, "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, "
                  "Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base) "
                  "VALUES (?, ?, ?, 'MEN', ?, ?, ?, ?, ?, ?, ?, ?)"};
  Insert balance{db, "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES (?, ?, ?)"};
  Draw draw{seed};
  char text[32];
  for (std::uint64_t i = 0; i < loans; ++i) {
    std::snprintf(text, sizeof text, "P%09llu", static_cast<unsigned long long>(i));
    const std::string prestamo = text;
    std::snprintf(text, sizeof text, "E%07llu", static_cast<unsigned long long>(i / 2));
    const std::string codigo = kConcepts[draw.Below(std::size(kConcepts))].codigo;

    loan.Text(1, prestamo).Text(2, text).Text(3, codigo);
    loan.Text(4, Iso(first - days{30 + draw.Below(2000)}));
    loan.Real(5, draw.Cents(1'000, 300'000));
    loan.Text(6, draw.Percent(90) ? "A" : draw.Percent(80) ? "V" : "X");
    loan.Real(7, draw.Cents(1, 36));
    // Due loans last had interest before the period, loans not due late in
    // it; some have the interest fields still empty.
    if (draw.Percent(70)) {
      loan.Int(8, draw.Percent(20) ? 0 : 30);
      if (draw.Percent(15))
        loan.Null(9);
      else
        loan.Text(9, Iso(first - days{1 + draw.Below(45)}));
    } else {
      loan.Int(8, 30).Text(9, Iso(last - days{draw.Below(10)}));
    }
    loan.Real(10, draw.Percent(50) ? draw.Cents(0.5, 5) : 0);
    loan.Text(11, draw.Percent(50) ? "J" : "");
    loan.Run();

    balance.Text(1, prestamo).Text(2, codigo)
        .Real(3, draw.Percent(5) ? 0 : draw.Cents(100, 200'000)).Run();
  }
  Exec(db, "COMMIT");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  if (!in) throw Error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace
}  // namespace duxam::bench

int main(int argc, char** argv) {
  CLI::App app{"Writes a seeded payroll database of N loans for the period benchmark.",
               "generate_loans"};
  std::string schema_path, database;
  std::uint64_t loans = 1'000'000;
  std::uint64_t seed = 1;
  std::string calculation_type = "N";
  app.add_option("--schema", schema_path, "the schema's SQL file (batch/schema.sql)")
      ->required()->check(CLI::ExistingFile);
  app.add_option("--loans", loans, "number of loans")->capture_default_str();
  app.add_option("--seed", seed, "seed of the draws")->capture_default_str();
  app.add_option("--calculation-type", calculation_type, "MSP:TpCalcInt of the run")
      ->capture_default_str();
  app.add_option("database", database, "the database to create; must not exist")->required();
  CLI11_PARSE(app, argc, argv);

  if (std::filesystem::exists(database)) {
    std::cerr << "generate_loans: " << database << " exists already\n";
    return 1;
  }
  sqlite3* db = nullptr;
  try {
    const std::string schema = duxam::bench::ReadFile(schema_path);
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK)
      throw duxam::bench::Error(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    duxam::bench::Generate(db, schema, loans, seed, calculation_type);
    if (sqlite3_close(db) != SQLITE_OK) throw duxam::bench::Error(sqlite3_errmsg(db));
  } catch (const std::exception& e) {
    std::cerr << "generate_loans: " << database << ": " << e.what() << '\n';
    sqlite3_close(db);
    std::filesystem::remove(database);
    return 1;
  }
  return 0;
}
