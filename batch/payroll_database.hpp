// Reading a payroll database: the schema check, a period with its payroll
// type, the system variables, and the period's loans one at a time.
//
// Every read goes through a prepared statement of fixed text with bound
// values; every row through the checks of loader.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "batch/loader.hpp"
#include "batch/sqlite.hpp"

namespace duxam::batch {

// The schema of batch/schema.sql, for a new database.
extern const char* const kSchemaSql;

// One loan with what its call needs besides the period: its concept and its
// balance.
struct LoanInput {
  Loan loan;
  LoanConcept loan_concept;
  LoanBalance balance;
};

class PayrollDatabase {
 public:
  PayrollDatabase(const std::string& path, Access access);

  Database& Db() { return db_; }

  // Creates the schema. The database must hold no table yet.
  void CreateSchema();

  // Throws InputError for the first table or column that is missing.
  void CheckSchema();

  // The period and its payroll type; InputError when either is not there.
  PayrollPeriod Period(std::string_view periodo);
  PayrollType Type(const PayrollPeriod& period);

  // The system variables of a payroll type, by name: those set for that
  // type, and the others as set for every type.
  std::map<std::string, std::optional<std::string>, std::less<>> SystemVariables(
      std::string_view tipo_nomina);

  // The number of loans of a payroll type.
  std::int64_t CountLoans(std::string_view tipo_nomina);

  // The loans of a payroll type in loan-number order, one at a time: only
  // the current loan is held in memory. Next() throws InputError for a loan
  // whose fields, concept or balance do not pass.
  class LoanCursor {
   public:
    LoanCursor(const Database& db, std::string_view tipo_nomina,
               std::optional<std::string_view> prestamo);
    bool Next(LoanInput& input);

   private:
    Statement stmt_;
  };
  LoanCursor Loans(std::string_view tipo_nomina);
  // The one loan of that number and payroll type; nullopt when there is none.
  std::optional<LoanInput> FindLoan(std::string_view tipo_nomina, std::string_view prestamo);

 private:
  Database db_;
};

}  // namespace duxam::batch
