// What a period's run needs of a payroll database, whatever holds it: the
// run's one view of the database and its lock, the period with its payroll
// type and system variables, the period's loans one at a time, a balance by
// key, the check of the tables the run writes, and the writes of the run
// (the period's rows replaced, the loans' filled fields) or the comparison
// of the run's rows with the stored ones; then the commit.
//
// batch/sqlite_store.hpp is the SQLite implementation and holds all of a
// run's SQL. Every row read passes the checks of batch/loader.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "batch/loader.hpp"

namespace duxam::batch {

class RowSpool;

// One loan with what its call needs besides the period: its concept and its
// balance.
struct LoanInput {
  Loan loan;
  LoanConcept loan_concept;
  LoanBalance balance;
};

// The system variables of a payroll type, by name; no value gives the
// reader's default.
using SystemVariables = std::map<std::string, std::optional<std::string>, std::less<>>;

// The loans of a payroll type in loan-number order, one at a time. Next()
// throws InputError for a loan whose fields, concept or balance do not pass.
class LoanStream {
 public:
  virtual ~LoanStream() = default;
  virtual bool Next(LoanInput& input) = 0;
};

// One difference between the run's rows and the stored ones. A row is
// matched by loan, concept code and its place among that loan's rows of
// the same code.
struct RowChange {
  std::string_view change;  // "new", "changed" or "gone"
  std::string_view prestamo;
  std::string_view concepto;
  std::optional<double> old_valor;  // none for a new row
  std::optional<double> new_valor;  // none for a gone row
};

class PayrollStore {
 public:
  virtual ~PayrollStore() = default;

  // Begins the run: every read sees one state of the database, and a run
  // that writes holds the write lock from here, so nothing changes under it.
  virtual void BeginRun(bool writes) = 0;

  // Throws InputError for the first table or column the run reads that is
  // missing.
  virtual void CheckSchema() = 0;

  // Throws InputError when a table the run writes cannot take its values:
  // the period's rows, and the loans' filled fields when they are stored.
  virtual void CheckWrittenTables(bool loan_updates) = 0;

  // The period and its payroll type; InputError when either is not there.
  virtual PayrollPeriod Period(std::string_view periodo) = 0;
  virtual PayrollType Type(const PayrollPeriod& period) = 0;
  // Those set for the payroll type, and the others as set for every type.
  virtual SystemVariables Variables(std::string_view tipo_nomina) = 0;

  virtual std::int64_t CountLoans(std::string_view tipo_nomina) = 0;
  virtual std::unique_ptr<LoanStream> Loans(std::string_view tipo_nomina) = 0;
  // The one loan of that number and payroll type; nullopt when there is none.
  virtual std::optional<LoanInput> FindLoan(std::string_view tipo_nomina, std::string_view prestamo) = 0;
  // A balance by its key; nullopt when the database holds none.
  virtual std::optional<LoanBalance> Balance(std::string_view prestamo, std::string_view codigo) = 0;

  // A loan's fields as the module filled them, kept until StoreLoanUpdates.
  virtual void AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int,
                             std::int32_t per_i) = 0;

  // The writes of a run, in its transaction: the period's earlier rows
  // replaced by the spooled ones; the loans' kept fields stored.
  virtual void ReplaceRows(std::string_view periodo, RowSpool& spool) = 0;
  virtual void StoreLoanUpdates() = 0;

  // A dry run: compares the spooled rows with the period's stored rows;
  // EachChange then gives the differences ordered by loan, code and change
  // (as often as asked).
  virtual void CompareRows(std::string_view periodo, RowSpool& spool) = 0;
  virtual void EachChange(const std::function<void(const RowChange&)>& each) = 0;

  virtual void Commit() = 0;
};

// What every loan of the run shares.
struct RunInput {
  PayrollPeriod period;
  PayrollType type;
  SystemVariables variables;
};
// Checks the schema, then reads the period, its payroll type and the system
// variables.
RunInput ReadRunInput(PayrollStore& store, std::string_view periodo);

}  // namespace duxam::batch
