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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "batch/store/sqlite/sqlite.hpp"
#include "bench/draw.hpp"

namespace duxam::bench {
namespace {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using batch::Access;
using batch::Database;
using batch::Statement;

// Runs an insert of fixed text with the values bound, then clears them for
// the next row.
void Run(Statement& insert) {
  insert.Step();
  insert.Reset();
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

void Generate(Database& db, const std::string& schema, std::uint64_t loans, std::uint64_t seed,
              const std::string& calculation_type) {
  using namespace std::chrono;
  db.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  db.Execute(schema.c_str());
  batch::Transaction transaction(db, "BEGIN");

  {
    Statement type{db, "INSERT INTO TNM (Tipo_Nomina, Divisor, Factor, Max_Dias) VALUES (?, ?, ?, ?)"};
    type.Bind(1, "MEN").Bind(2, 12.0).Bind(3, 1.0).Bind(4, 30.0);
    Run(type);
  }
  const sys_days first = year{2026} / February / 1;
  const sys_days last = year_month_day_last{year{2026} / February / std::chrono::last};
  {
    Statement period{db, "INSERT INTO CPR (Periodo, Tipo_Nomina, F_Ini, F_Fin) VALUES (?, ?, ?, ?)"};
    period.Bind(1, "2026-02").Bind(2, "MEN").Bind(3, Iso(first)).Bind(4, Iso(last));
    Run(period);
  }
  {
    Statement loan_concept{db, "INSERT INTO CMP (Codigo, Cpt_Int, Descuento, Cpt_Adic, Monto_Min) "
                               "VALUES (?, ?, ?, ?, ?)"};
    for (const Concept& c : kConcepts) {
      loan_concept.Bind(1, c.codigo).Bind(2, c.cpt_int).Bind(3, c.descuento).Bind(4, c.cpt_adic)
          .Bind(5, c.monto_min);
      Run(loan_concept);
    }
  }
  {
    Statement variable{db, "INSERT INTO VSV (Nombre, Valor) VALUES (?, ?)"};
    variable.Bind(1, "MSP:TpCalcInt").Bind(2, calculation_type);
    Run(variable);
    variable.Bind(1, "MSPDEBUGINT").Bind(2, "0");
    Run(variable);
  }

  Statement loan{db, "INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, "
                     "Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base) "
                     "VALUES (?, ?, ?, 'MEN', ?, ?, ?, ?, ?, ?, ?, ?)"};
  Statement balance{db, "INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES (?, ?, ?)"};
  Draw draw{seed};
  char text[32];
  for (std::uint64_t i = 0; i < loans; ++i) {
    std::snprintf(text, sizeof text, "P%09llu", static_cast<unsigned long long>(i));
    const std::string prestamo = text;
    std::snprintf(text, sizeof text, "E%07llu", static_cast<unsigned long long>(i / 2));
    const std::string codigo = kConcepts[draw.Below(std::size(kConcepts))].codigo;

    loan.Bind(1, prestamo).Bind(2, std::string_view(text)).Bind(3, codigo);
    loan.Bind(4, Iso(first - days{30 + draw.Below(2000)}));
    loan.Bind(5, draw.Cents(1'000, 300'000));
    loan.Bind(6, draw.Percent(90) ? "A" : draw.Percent(80) ? "V" : "X");
    loan.Bind(7, draw.Cents(1, 36));
    // Due loans last had interest before the period, loans not due late in
    // it; some have the interest fields still empty.
    if (draw.Percent(70)) {
      loan.Bind(8, std::int64_t{draw.Percent(20) ? 0 : 30});
      if (draw.Percent(15))
        loan.BindNull(9);
      else
        loan.Bind(9, Iso(first - days{1 + draw.Below(45)}));
    } else {
      loan.Bind(8, std::int64_t{30}).Bind(9, Iso(last - days{draw.Below(10)}));
    }
    loan.Bind(10, draw.Percent(50) ? draw.Cents(0.5, 5) : 0.0);
    loan.Bind(11, draw.Percent(50) ? "J" : "");
    Run(loan);

    balance.Bind(1, prestamo).Bind(2, codigo).Bind(3, draw.Percent(5) ? 0.0 : draw.Cents(100, 200'000));
    Run(balance);
  }
  transaction.Commit();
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
  app.add_option("--schema", schema_path, "the schema's SQL file (batch/store/sqlite/schema.sql)")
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
  try {
    const std::string schema = duxam::bench::ReadFile(schema_path);
    {
      duxam::batch::Database db(database, duxam::batch::Access::kCreate);
      duxam::bench::Generate(db, schema, loans, seed, calculation_type);
    }
  } catch (const std::exception& e) {
    std::cerr << "generate_loans: " << database << ": " << e.what() << '\n';
    std::filesystem::remove(database);
    return 1;
  }
  return 0;
}
