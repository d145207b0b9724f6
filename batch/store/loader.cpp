#include "batch/store/loader.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/record_fields.hpp"
#include "zd90.h"  // the rooms of the fields, which the checks hold each text to

namespace duxam::batch {

// Control characters never reach a message: they are shown as \xNN.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kMostShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > kMostShown) out += "...";
  return out + "'";
}

namespace {

std::string Shown(const FieldValue& v) {
  switch (v.kind) {
    case FieldKind::kNull: return "NULL";
    case FieldKind::kInteger: return std::to_string(v.integer);
    case FieldKind::kReal: {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", v.real);
      return text;
    }
    case FieldKind::kText: return Quoted(v.bytes);
    case FieldKind::kBlob: return "a blob of " + std::to_string(v.bytes.size()) + " bytes";
  }
  return {};
}

// The key of a row for messages: its key columns as they stand.
std::string KeyOf(Row row, std::size_t key_columns) {
  std::string key;
  for (std::size_t i = 0; i < key_columns && i < row.size(); ++i) {
    if (i > 0) key += ", ";
    key += Shown(row[i]);
  }
  return key;
}

// The checks of one value: the problem with it, as the end of a message,
// or none, with the checked value in `into`.
std::optional<std::string> WholeNumberProblem(const FieldValue& v, std::int32_t& into) {
  if (v.kind == FieldKind::kNull) return "no value (NULL) where a whole number belongs";
  if (v.kind != FieldKind::kInteger) return Shown(v) + " is not a whole number";
  if (v.integer < std::numeric_limits<std::int32_t>::min() || v.integer > std::numeric_limits<std::int32_t>::max())
    return Shown(v) + " does not fit a 32-bit whole number";
  into = static_cast<std::int32_t>(v.integer);
  return std::nullopt;
}

std::optional<std::string> DateProblem(const FieldValue& v, DateField& into) {
  if (v.kind == FieldKind::kNull) {
    into = DateField{};
    return std::nullopt;
  }
  if (v.kind != FieldKind::kText) return Shown(v) + " is not a date (YYYY-MM-DD, or NULL for none)";
  const std::string_view t = v.bytes;
  const auto digits = [&](std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      n = n * 10 + (t[i] - '0');
    }
    return n;
  };
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || digits(0, 4) < 0 || digits(5, 2) < 0 || digits(8, 2) < 0)
    return Shown(v) + " is not a date in the form YYYY-MM-DD";
  const DateField date(digits(0, 4), digits(5, 2), digits(8, 2));
  if (!host::HoldsRealDate(date)) return Shown(v) + " is not a real date";
  into = date;
  return std::nullopt;
}

// The checks of one row: each read takes the next column of the table's
// column list, so a message can name it.
class RowReader {
 public:
  // The first key_columns columns are the row's key.
  RowReader(std::string_view table, std::span<const std::string_view> columns, Row row,
            std::size_t key_columns)
      : table_(table), columns_(columns), row_(row), key_columns_(key_columns) {
    if (row.size() != columns.size())
      throw std::logic_error(std::string(table) + ": row of " + std::to_string(row.size()) +
                             " columns, table has " + std::to_string(columns.size()));
  }

  // A text that fits `room` bytes with its zero byte; room 0 for a key
  // without a record field, which has no limit.
  std::string Text(std::size_t room) { return std::string(CheckedText(room)); }
  // The same, into a string that keeps its room.
  void Text(std::string& into, std::size_t room) { into.assign(CheckedText(room)); }

  // A text, or nothing for NULL.
  std::optional<std::string> OptionalText() {
    if (Peek().kind == FieldKind::kNull) {
      ++index_;
      return std::nullopt;
    }
    return Text(0);
  }

  double Number() {
    const FieldValue& v = Next();
    if (v.kind == FieldKind::kInteger) {
      // A REAL holds a whole number exactly only up to 2^53 or so; past that
      // the record would hold a neighbour of the row's value.
      const double real = static_cast<double>(v.integer);
      if (real >= 0x1p63 || static_cast<std::int64_t>(real) != v.integer)
        Fail(Shown(v) + " is a whole number that a REAL cannot hold exactly");
      return real;
    }
    if (v.kind == FieldKind::kNull) Fail("no value (NULL) where a number belongs");
    if (v.kind != FieldKind::kReal) Fail(Shown(v) + " is not a number");
    if (!std::isfinite(v.real)) Fail(Shown(v) + " is not a finite number");
    return v.real;
  }

  std::int32_t WholeNumber() {
    std::int32_t whole = 0;
    if (const auto problem = WholeNumberProblem(Next(), whole)) Fail(*problem);
    return whole;
  }

  // ISO text YYYY-MM-DD of a real date in years 1 to 9999, or NULL for no
  // date.
  DateField Date() {
    DateField date{};
    if (const auto problem = DateProblem(Next(), date)) Fail(*problem);
    return date;
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw InputError(std::string(table_), KeyOf(row_, key_columns_), std::string(columns_[index_ - 1]),
                     problem);
  }

 private:
  std::string_view CheckedText(std::size_t room) {
    const FieldValue& v = Next();
    if (v.kind == FieldKind::kNull) Fail("no value (NULL) where a text belongs");
    if (v.kind != FieldKind::kText) Fail(Shown(v) + " is not a text");
    if (v.bytes.find('\0') != std::string_view::npos) Fail("the text holds a zero byte");
    if (room != 0 && v.bytes.size() + 1 > room)
      Fail("a text of " + std::to_string(v.bytes.size()) + " bytes does not fit the field's " +
           std::to_string(room) + " bytes with its zero byte");
    return v.bytes;
  }
  const FieldValue& Peek() const { return row_[index_]; }
  const FieldValue& Next() { return row_[index_++]; }

  std::string_view table_;
  std::span<const std::string_view> columns_;
  Row row_;
  std::size_t key_columns_;
  std::size_t index_ = 0;
};

}  // namespace

InputError::InputError(std::string table, std::string key, std::string field,
                       const std::string& problem)
    : std::runtime_error((key.empty() ? "table " + table : table + " row " + key) +
                         (field.empty() ? "" : ", field " + field) + ": " + problem),
      table_(std::move(table)),
      key_(std::move(key)),
      field_(std::move(field)) {}

std::optional<std::string> IsoDate(const DateField& field) {
  if (!host::HoldsRealDate(field)) return std::nullopt;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", field.Year(), field.Month(), field.Day());
  return text;
}

std::optional<std::string> LoanFieldProblem(std::string_view field, const FieldValue& value) {
  if (field == "F_Ult_Int") {
    DateField date{};
    return DateProblem(value, date);
  }
  if (field == "Per_I") {
    std::int32_t whole = 0;
    return WholeNumberProblem(value, whole);
  }
  throw std::logic_error("MSP." + std::string(field) + " is none of the loan fields the module fills");
}

PayrollType ParsePayrollType(Row row) {
  RowReader r("TNM", kTnmColumns, row, 1);
  PayrollType t;
  t.tipo_nomina = r.Text(0);
  t.divisor = r.Number();
  t.factor = r.Number();
  t.max_dias = r.Number();
  return t;
}

PayrollPeriod ParsePayrollPeriod(Row row) {
  RowReader r("CPR", kCprColumns, row, 1);
  PayrollPeriod p;
  p.periodo = r.Text(0);
  p.tipo_nomina = r.Text(0);
  p.f_ini = r.Date();
  p.f_fin = r.Date();
  return p;
}

LoanConcept ParseLoanConcept(Row row) {
  RowReader r("CMP", kCmpColumns, row, 1);
  LoanConcept c;
  c.codigo = r.Text(CMP_CODIGO_ROOM);
  c.cpt_int = r.Text(CMP_CPT_INT_ROOM);
  c.descuento = r.Number();
  c.cpt_adic = r.Text(CMP_CPT_ADIC_ROOM);
  c.monto_min = r.Number();
  return c;
}

namespace {

void ParseLoanFields(Row row, Loan& l) {
  RowReader r("MSP", kMspColumns, row, 1);
  r.Text(l.prestamo, MSP_PRESTAMO_ROOM);
  r.Text(l.empleado, MSP_EMPLEADO_ROOM);
  r.Text(l.codigo, 0);  // checked as CMP.Codigo, the field it stands for
  r.Text(l.tipo_nomina, 0);
  l.f_prestamo = r.Date();
  l.valor = r.Number();
  r.Text(l.modalidad, MSP_MODALIDAD_ROOM);
  l.tasa_i = r.Number();
  l.per_i = r.WholeNumber();
  l.f_ult_int = r.Date();
  l.tasa_a = r.Number();
  r.Text(l.base, MSP_BASE_ROOM);
}

}  // namespace

void ParseLoanInto(Row row, Loan& l) {
  try {
    ParseLoanFields(row, l);
  } catch (const InputError& e) {
    // The loan is the row's, whichever field failed: its number as MSP holds it.
    const FieldValue& prestamo = row[0];
    throw LoanError(e, prestamo.kind == FieldKind::kText ? std::optional<std::string>(prestamo.bytes)
                                                         : std::nullopt);
  }
}

Loan ParseLoan(Row row) {
  Loan l;
  ParseLoanInto(row, l);
  return l;
}

InputError MissingBalance(const Loan& loan) {
  return InputError("SLDMSP", Quoted(loan.prestamo) + ", " + Quoted(loan.codigo), "Saldo",
                    "the loan has no balance (write 0 for a balance of 0)");
}

void ParseLoanBalanceInto(Row row, LoanBalance& b) {
  RowReader r("SLDMSP", kSldmspColumns, row, 2);
  r.Text(b.prestamo, MSP_PRESTAMO_ROOM);
  r.Text(b.codigo, CMP_CODIGO_ROOM);
  b.saldo = r.Number();
}

LoanBalance ParseLoanBalance(Row row) {
  LoanBalance b;
  ParseLoanBalanceInto(row, b);
  return b;
}

SystemVariable ParseSystemVariable(Row row) {
  RowReader r("VSV", kVsvColumns, row, 1);
  SystemVariable v;
  v.nombre = r.Text(0);
  v.tipo_nomina = r.Text(0);
  v.valor = r.OptionalText();
  return v;
}

}  // namespace duxam::batch
