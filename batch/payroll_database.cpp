/*
 * Reads payroll records from SQLite and turns each row into field values for the Parse functions
 * to check. The SELECT lists and the row arrays are built from the same column constants, so their
 * order agrees. A run reads the period, then the payroll type it names, then that type's variables
 * and loans. LoanCursor joins each loan to its balance and looks up its concept separately,
 * keeping the concepts already read.
 */
#include "batch/payroll_database.hpp"

#include <array>
#include <vector>

namespace duxam::batch {
namespace {

// "a.X, a.Y, ..." for a table's columns: program constants, never input.
std::string ColumnList(std::string_view alias, std::span<const std::string_view> columns) {
  // SQL parameters stand for values, not for column names, so the names are joined into the text.
  std::string list;
  for (const std::string_view column : columns) {
    if (!list.empty()) list += ", ";
    list.append(alias).append(".").append(column);
  }
  return list;
}

// The loans of a payroll type, each with its balance; a missing balance
// comes back as NULLs. The concepts, a few shared by every loan, are read
// apart.
std::string LoanQuery(bool one_loan) {
  // The loan's columns come first and the balance's after them, an order LoanCursor::Next counts
  // on. With an inner join a loan without a balance would silently drop out instead of being
  // reported.
  return "SELECT " + ColumnList("m", kMspColumns) + ", " + ColumnList("s", kSldmspColumns) +
         " FROM MSP m"
         " LEFT JOIN SLDMSP s ON s.Prestamo = m.Prestamo AND s.Codigo = m.Codigo"
         " WHERE m.Tipo_Nomina = ?1" +
         (one_loan ? std::string(" AND m.Prestamo = ?2") : std::string()) + " ORDER BY m.Prestamo";
}

template <std::size_t N>
std::array<FieldValue, N> Columns(const Statement& stmt, int first) {
  // Counts from column `first`, starting at 0: N of 3 and first of 5 read columns 5, 6 and 7.
  std::array<FieldValue, N> row;
  for (std::size_t i = 0; i < N; ++i) row[i] = stmt.Column(first + static_cast<int>(i));
  return row;
}

}  // namespace

PayrollDatabase::PayrollDatabase(const std::string& path, Access access) : db_(path, access) {}

void PayrollDatabase::CreateSchema() {
  // sqlite_schema also lists indexes, views and triggers, so one of those is enough to refuse the
  // database.
  Statement count(db_, "SELECT count(*) FROM sqlite_schema");
  count.Step();
  if (count.Column(0).integer != 0)
    throw DatabaseError(db_.Path() + ": already holds tables; the schema goes into a new database");
  // IMMEDIATE takes the write lock at the start rather than at the first statement that writes.
  Transaction transaction(db_, "BEGIN IMMEDIATE");
  db_.Execute(kSchemaSql);
  transaction.Commit();
}

void PayrollDatabase::CheckSchema() {
  Statement info(db_, "SELECT name FROM pragma_table_info(?1)");
  for (const TableColumns& table : kTables) {
    // SQLite takes new bindings only on a statement that has been reset, and this one is used
    // again for each table.
    info.Reset();
    info.Bind(1, table.table);
    std::vector<std::string> present;
    while (info.Step()) present.emplace_back(info.Column(0).bytes);
    if (present.empty())
      throw InputError(std::string(table.table), "", "", "the database has no such table");
    for (const std::string_view column : table.columns) {
      bool found = false;
      // SQLite's column names ignore ASCII case, so PRESTAMO in the database matches Prestamo
      // here. Extra columns in the table are accepted.
      for (const std::string& name : present) found = found || sqlite3_stricmp(name.c_str(), std::string(column).c_str()) == 0;
      if (!found)
        throw InputError(std::string(table.table), "", std::string(column),
                         "the database's table has no such column");
    }
  }
}

PayrollPeriod PayrollDatabase::Period(std::string_view periodo) {
  Statement stmt(db_, "SELECT " + ColumnList("p", kCprColumns) + " FROM CPR p WHERE p.Periodo = ?1");
  stmt.Bind(1, periodo);
  if (!stmt.Step()) throw InputError("CPR", Quoted(periodo), "Periodo", "no such payroll period");
  const auto row = Columns<kCprColumns.size()>(stmt, 0);
  return ParsePayrollPeriod(row);
}

PayrollType PayrollDatabase::Type(const PayrollPeriod& period) {
  Statement stmt(db_,
                 "SELECT " + ColumnList("t", kTnmColumns) + " FROM TNM t WHERE t.Tipo_Nomina = ?1");
  stmt.Bind(1, period.tipo_nomina);
  // The error names the CPR row, because that is where the unknown payroll type is written.
  if (!stmt.Step())
    throw InputError("CPR", Quoted(period.periodo), "Tipo_Nomina",
                     "payroll type " + Quoted(period.tipo_nomina) + " is not in TNM");
  const auto row = Columns<kTnmColumns.size()>(stmt, 0);
  return ParsePayrollType(row);
}

std::map<std::string, std::optional<std::string>, std::less<>> PayrollDatabase::SystemVariables(
    std::string_view tipo_nomina) {
  // The rows for every type come first, so that the type's own override them.
  Statement stmt(db_, "SELECT " + ColumnList("v", kVsvColumns) +
                          " FROM VSV v WHERE v.Tipo_Nomina = '' OR v.Tipo_Nomina = ?1"
                          " ORDER BY v.Tipo_Nomina <> ''");
  stmt.Bind(1, tipo_nomina);
  std::map<std::string, std::optional<std::string>, std::less<>> variables;
  while (stmt.Step()) {
    const auto row = Columns<kVsvColumns.size()>(stmt, 0);
    SystemVariable v = ParseSystemVariable(row);
    // Assignment, unlike emplace, lets a later row win: shared rows A=1 and B=2 followed by the
    // type's own B=3 give A=1 and B=3.
    variables[std::move(v.nombre)] = std::move(v.valor);
  }
  return variables;
}

std::int64_t PayrollDatabase::CountLoans(std::string_view tipo_nomina) {
  Statement stmt(db_, "SELECT count(*) FROM MSP WHERE Tipo_Nomina = ?1");
  stmt.Bind(1, tipo_nomina);
  // A count gives one row even when no loan matches, so the result of Step needs no test.
  stmt.Step();
  return stmt.Column(0).integer;
}

PayrollDatabase::LoanCursor::LoanCursor(const Database& db, std::string_view tipo_nomina,
                                        std::optional<std::string_view> prestamo)
    : stmt_(db, LoanQuery(prestamo.has_value())),
      concept_(db, "SELECT " + ColumnList("c", kCmpColumns) + " FROM CMP c WHERE c.Codigo = ?1") {
  stmt_.Bind(1, tipo_nomina);
  // The query holds ?2 only when a loan number is given, so this test must agree with the one
  // passed to LoanQuery.
  if (prestamo) stmt_.Bind(2, *prestamo);
}

// Returns false after the last loan, leaving input as it was. A throw can leave input partly
// filled, so its contents are not to be used then. The concept is checked before the balance: a
// loan that lacks both is reported for its concept.
bool PayrollDatabase::LoanCursor::Next(LoanInput& input) {
  if (!stmt_.Step()) return false;
  constexpr int kSldmspFirst = static_cast<int>(kMspColumns.size());
  const auto msp = Columns<kMspColumns.size()>(stmt_, 0);
  input.loan = ParseLoan(msp);
  input.loan_concept = ConceptOf(input.loan);

  const auto sldmsp = Columns<kSldmspColumns.size()>(stmt_, kSldmspFirst);
  // A NULL in the first balance column is taken to mean that the join found no balance row.
  if (sldmsp[0].kind == FieldKind::kNull)
    throw InputError("SLDMSP", Quoted(input.loan.prestamo) + ", " + Quoted(input.loan.codigo),
                     "Saldo", "the loan has no balance (write 0 for a balance of 0)");
  input.balance = ParseLoanBalance(sldmsp);
  return true;
}

// A concept is checked when the first loan that names it comes: a bad one
// stops the run at that loan.
const LoanConcept& PayrollDatabase::LoanCursor::ConceptOf(const Loan& loan) {
  // Ten loans sharing two codes cost two queries. The reference returned points into the cache,
  // and Next copies it into the loan's input.
  if (const auto known = concepts_.find(loan.codigo); known != concepts_.end()) return known->second;
  concept_.Bind(1, loan.codigo);
  if (!concept_.Step())
    throw InputError("MSP", Quoted(loan.prestamo), "Codigo",
                     "loan concept " + Quoted(loan.codigo) + " is not in CMP");
  const auto cmp = Columns<kCmpColumns.size()>(concept_, 0);
  const auto added = concepts_.emplace(loan.codigo, ParseLoanConcept(cmp)).first;
  // Leaves the statement ready for the next code's Bind, once the row has been parsed.
  concept_.Reset();
  return added->second;
}

// The cursor reads through this object's connection, so use it while this object lives.
PayrollDatabase::LoanCursor PayrollDatabase::Loans(std::string_view tipo_nomina) {
  return LoanCursor(db_, tipo_nomina, std::nullopt);
}

// Goes through the same cursor as a full run, so the loan meets the same checks: a loan that
// exists but fails them throws instead of giving nullopt.
std::optional<LoanInput> PayrollDatabase::FindLoan(std::string_view tipo_nomina,
                                                   std::string_view prestamo) {
  LoanCursor cursor(db_, tipo_nomina, prestamo);
  LoanInput input;
  if (!cursor.Next(input)) return std::nullopt;
  return input;
}

}  // namespace duxam::batch
