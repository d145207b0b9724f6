// duxam_batch: reading a payroll database, checking its rows against what the
// records can hold, and loading one loan into the calling thread's records.
//
// The library's API, kept stable for the programs that link it (duxam-run,
// fuzz targets, benchmarks):
//
//   field_value.hpp   FieldValue, Row: a row's columns as the database holds
//                     them (storage class and value), before any check.
//   loader.hpp        (this file) the records of a run as checked values, one
//                     Parse function per table that turns a Row into them or
//                     throws InputError. run/records.hpp writes one loan
//                     with its concept, period and payroll type into the
//                     calling thread's ZD90 records.
//   payroll_store.hpp  PayrollStore: what a run needs of a payroll
//                     database (its lock, the period, its payroll type and
//                     variables, the loans one at a time, each joined with
//                     its concept and balance, the writes or the
//                     comparison), every row through the Parse functions
//                     below; sqlite_store.hpp, its SQLite implementation.
//   sqlite.hpp        Database, Statement: the SQLite connection and
//                     prepared statements.
//   database_error.hpp DatabaseError, OutcomeUnknown: what a store throws
//                     when its database fails it; access.hpp: how a
//                     command opens its database.
//
// The checks: a text must fit its field's room together with its zero byte
// and hold no zero byte; a date is ISO text (YYYY-MM-DD) naming a real date,
// or NULL for no date; an amount, rate or factor is a finite number; a day
// count is a whole number that fits a LONG. A text too long for its room is
// an error here, never cut: the one cut the rules make (a concept code to 4
// characters when it is posted) is the module's, not the loader's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "batch/store/field_value.hpp"
#include "host/date_field.hpp"

namespace duxam::batch {

// A row that the records cannot take: names its table, the row's key and
// the field. what() is the whole message. A missing table or column has no
// key; a problem of the whole row has no field.
class InputError : public std::runtime_error {
 public:
  InputError(std::string table, std::string key, std::string field, const std::string& problem);

  const std::string& Table() const { return table_; }
  const std::string& Key() const { return key_; }
  const std::string& Field() const { return field_; }

  // What the message ends with, after what a command adds to it: the
  // nearest existing names to a key that is not there ("; did you mean
  // '2026-01-M'?"); empty for none.
  const std::string& Hint() const { return hint_; }
  InputError& WithHint(std::string hint) {
    hint_ = std::move(hint);
    return *this;
  }

 private:
  std::string table_, key_, field_;
  std::string hint_;
};

// A fault of one loan's own rows (its MSP row, its balance, its concept
// as the loan names it) or of an amount posted for it: the InputError with
// the loan it belongs to, so that a run that goes on past bad loans
// (--keep-going) can leave that loan out. `prestamo` is the loan number as
// MSP holds it, none where it is no text (no row of TAB_N can name it);
// `met_before` marks a loan whose concept was found bad at an earlier loan
// (a run that stops at bad rows names that row once). A non-finite amount
// carries its code and amount.
class LoanError : public InputError {
 public:
  LoanError(const InputError& error, std::optional<std::string> prestamo, bool met_before = false)
      : InputError(error), prestamo_(std::move(prestamo)), met_before_(met_before) {}
  const std::optional<std::string>& Prestamo() const { return prestamo_; }
  bool MetBefore() const { return met_before_; }
  std::optional<std::string> concepto;  // a non-finite amount: the code posted
  std::optional<double> amount;         // and the amount

 private:
  std::optional<std::string> prestamo_;
  bool met_before_;
};

// A text as messages show it: quoted, bytes other than printable ASCII as
// \xNN, cut after 80 bytes.
std::string Quoted(std::string_view text);

// A DATE field (host/date_field.hpp): day, month, year as 16 bits
// little-endian; four zero bytes for no date.
using host::DateField;

// "YYYY-MM-DD" of a DATE field, or nullopt for no date (four zero bytes)
// and for a field that holds no real date.
std::optional<std::string> IsoDate(const DateField& field);

// The columns of each table, in the order its Row holds them.
inline constexpr std::array<std::string_view, 4> kTnmColumns{"Tipo_Nomina", "Divisor", "Factor",
                                                             "Max_Dias"};
inline constexpr std::array<std::string_view, 4> kCprColumns{"Periodo", "Tipo_Nomina", "F_Ini",
                                                             "F_Fin"};
inline constexpr std::array<std::string_view, 5> kCmpColumns{"Codigo", "Cpt_Int", "Descuento",
                                                             "Cpt_Adic", "Monto_Min"};
inline constexpr std::array<std::string_view, 12> kMspColumns{
    "Prestamo", "Empleado", "Codigo", "Tipo_Nomina", "F_Prestamo", "Valor",
    "Modalidad", "Tasa_I", "Per_I", "F_Ult_Int", "Tasa_A", "Base"};
inline constexpr std::array<std::string_view, 3> kSldmspColumns{"Prestamo", "Codigo", "Saldo"};
inline constexpr std::array<std::string_view, 3> kVsvColumns{"Nombre", "Tipo_Nomina",
                                                             "Valor"};
inline constexpr std::array<std::string_view, 5> kTabNColumns{"Periodo", "Prestamo", "Fila",
                                                              "Concepto", "Valor"};

struct TableColumns {
  std::string_view table;
  std::span<const std::string_view> columns;
  std::size_t key_columns;  // the first ones: the key that names one row
};
// Every table the program reads or writes, with the columns it needs.
inline constexpr std::array<TableColumns, 7> kTables{{{"TNM", kTnmColumns, 1},
                                                      {"CPR", kCprColumns, 1},
                                                      {"CMP", kCmpColumns, 1},
                                                      {"MSP", kMspColumns, 1},
                                                      {"SLDMSP", kSldmspColumns, 2},
                                                      {"VSV", kVsvColumns, 2},
                                                      {"TAB_N", kTabNColumns, 3}}};

// TNM, a payroll type.
struct PayrollType {
  std::string tipo_nomina;
  double divisor = 0;
  double factor = 0;
  double max_dias = 0;
};

// CPR, a payroll period.
struct PayrollPeriod {
  std::string periodo;
  std::string tipo_nomina;
  DateField f_ini{};
  DateField f_fin{};
};

// CMP, a loan concept.
struct LoanConcept {
  std::string codigo;
  std::string cpt_int;
  double descuento = 0;
  std::string cpt_adic;
  double monto_min = 0;
};

// MSP, a loan.
struct Loan {
  std::string prestamo;
  std::string empleado;
  std::string codigo;       // its loan concept (CMP.Codigo)
  std::string tipo_nomina;  // its payroll type (TNM.Tipo_Nomina)
  DateField f_prestamo{};
  double valor = 0;
  std::string modalidad;
  double tasa_i = 0;
  std::int32_t per_i = 0;
  DateField f_ult_int{};
  double tasa_a = 0;
  std::string base;
};

// SLDMSP, a loan's outstanding balance under a concept.
struct LoanBalance {
  std::string prestamo;
  std::string codigo;
  double saldo = 0;
};

// VSV, a system variable, for every payroll type (tipo_nomina empty) or for
// one; no value gives the reader's default.
struct SystemVariable {
  std::string nombre;
  std::string tipo_nomina;
  std::optional<std::string> valor;
};

// One row of each table, checked. Each throws InputError naming the first
// field that does not pass. The row must have exactly its table's columns
// (kMspColumns and the others above), in that order; a row of another size
// is the caller's mistake and throws std::logic_error.
PayrollType ParsePayrollType(Row row);
PayrollPeriod ParsePayrollPeriod(Row row);
LoanConcept ParseLoanConcept(Row row);
Loan ParseLoan(Row row);
LoanBalance ParseLoanBalance(Row row);
// The same into a record read before, whose texts keep their room (a loan
// after loan); after an InputError it holds some of the row's fields.
void ParseLoanInto(Row row, Loan& into);
void ParseLoanBalanceInto(Row row, LoanBalance& into);
SystemVariable ParseSystemVariable(Row row);
// The fault of a loan without a balance row: a balance of 0 is written, not
// left out.
InputError MissingBalance(const Loan& loan);

// One of the loan fields the module fills (F_Ult_Int, Per_I), its value
// read apart from its loan (a value a revert puts back), checked as
// ParseLoan checks that field: the problem, as the end of a message
// ("'x' is not a date in the form YYYY-MM-DD"), or none for a value that
// passes. Another field is the caller's mistake: std::logic_error.
std::optional<std::string> LoanFieldProblem(std::string_view field, const FieldValue& value);


}  // namespace duxam::batch
