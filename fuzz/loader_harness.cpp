/*
 * Compares what the batch loader makes of decoded table rows with a second, independent statement
 * of what each column may hold. A table of column rules drives it all: it sets how many values a
 * decoded row gets, which column should be refused first, and which bytes an accepted value must
 * leave behind. Each row goes through its loader parser, and the outcome, a value or an input
 * error, is held against the prediction. Values outside the records are compared next; the record
 * buffers are filled and compared only when all four record rows were accepted. Broken rules
 * gather in one Findings object, whose text is the result.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "batch/run/records.hpp"
#include "batch/store/loader.hpp"
#include "fuzz/byte_reader.hpp"
#include "fuzz/findings.hpp"
#include "fuzz/loader_input.hpp"
#include "zd90.h"

namespace duxam::fuzz {
namespace {

using batch::FieldKind;
using batch::FieldValue;

// What a column must hold for a record to take it, stated here on its own
// so that the loader's checks are measured against the rules, not against
// themselves.
enum class Rule {
  kKey,           // a text without zero bytes, of any length
  kText,          // a text without zero bytes that fits `room` with its zero byte
  kNumber,        // an INTEGER that a REAL holds exactly, or a finite REAL
  kWhole,         // an INTEGER that fits a LONG
  kDate,          // NULL, or YYYY-MM-DD naming a real date
  kOptionalText,  // NULL, or a key
};

// The record a column's value is copied into. With kNone the value is either kept in the parsed
// row and compared through CheckValue, or merely tested against its rule.
enum class Record { kNone, kMsp, kCpr, kCmp, kTnm };

// One column's rule and destination. The offset counts bytes from the start of the record and
// matters only when a record is named; room counts the closing zero byte and is read for kText
// alone, so a kText column must set it even when it goes to no record.
struct Column {
  Rule rule;
  Record record = Record::kNone;
  std::size_t offset = 0;
  std::size_t room = 0;
};

// The expected shape of one table. The names are a view of the loader's own column list while the
// rules are written out here, and the two are matched by index, so both must keep the same order.
struct Table {
  std::string_view name;
  std::span<const std::string_view> names;
  std::vector<Column> columns;
};

// Built once, on the first call, and shared afterwards. Entries must stand in the order of
// LoaderTable, because the same number picks a table here and its row in LoaderRows. Reordering
// columns changes both the input layout and which bad column counts as first.
const std::array<Table, kLoaderTables>& Tables() {
  static const std::array<Table, kLoaderTables> tables{{
      {"TNM", batch::kTnmColumns,
       {{Rule::kKey},
        {Rule::kNumber, Record::kTnm, TNM_DIVISOR_OFFSET},
        {Rule::kNumber, Record::kTnm, TNM_FACTOR_OFFSET},
        {Rule::kNumber, Record::kTnm, TNM_MAX_DIAS_OFFSET}}},
      {"CPR", batch::kCprColumns,
       {{Rule::kKey},
        {Rule::kKey},
        {Rule::kDate, Record::kCpr, CPR_F_INI_OFFSET},
        {Rule::kDate, Record::kCpr, CPR_F_FIN_OFFSET}}},
      {"CMP", batch::kCmpColumns,
       {{Rule::kText, Record::kCmp, CMP_CODIGO_OFFSET, CMP_CODIGO_ROOM},
        {Rule::kText, Record::kCmp, CMP_CPT_INT_OFFSET, CMP_CPT_INT_ROOM},
        {Rule::kNumber, Record::kCmp, CMP_DESCUENTO_OFFSET},
        {Rule::kText, Record::kCmp, CMP_CPT_ADIC_OFFSET, CMP_CPT_ADIC_ROOM},
        {Rule::kNumber, Record::kCmp, CMP_MONTO_MIN_OFFSET}}},
      {"MSP", batch::kMspColumns,
       {{Rule::kText, Record::kMsp, MSP_PRESTAMO_OFFSET, MSP_PRESTAMO_ROOM},
        {Rule::kText, Record::kMsp, MSP_EMPLEADO_OFFSET, MSP_EMPLEADO_ROOM},
        {Rule::kKey},  // the loan's concept: checked against CMP.Codigo, not here
        {Rule::kKey},
        {Rule::kDate, Record::kMsp, MSP_F_PRESTAMO_OFFSET},
        {Rule::kNumber, Record::kMsp, MSP_VALOR_OFFSET},
        {Rule::kText, Record::kMsp, MSP_MODALIDAD_OFFSET, MSP_MODALIDAD_ROOM},
        {Rule::kNumber, Record::kMsp, MSP_TASA_I_OFFSET},
        {Rule::kWhole, Record::kMsp, MSP_PER_I_OFFSET},
        {Rule::kDate, Record::kMsp, MSP_F_ULT_INT_OFFSET},
        {Rule::kNumber, Record::kMsp, MSP_TASA_A_OFFSET},
        {Rule::kText, Record::kMsp, MSP_BASE_OFFSET, MSP_BASE_ROOM}}},
      {"SLDMSP", batch::kSldmspColumns,
       {{Rule::kText, Record::kNone, 0, MSP_PRESTAMO_ROOM},
        {Rule::kText, Record::kNone, 0, CMP_CODIGO_ROOM},
        {Rule::kNumber}}},
      {"VSV", batch::kVsvColumns, {{Rule::kKey}, {Rule::kKey}, {Rule::kOptionalText}}},
  }};
  return tables;
}

// A REAL that holds the INTEGER exactly, if there is one.
std::optional<double> ExactReal(std::int64_t value) {
  const double real = static_cast<double>(value);
  constexpr double kTwoTo63 = 9'223'372'036'854'775'808.0;
  // The range test must come first: 9223372036854775807 rounds up to 2^63 as a double, and casting
  // that back to a 64-bit integer is undefined. The round trip then catches lost digits:
  // 9007199254740993 becomes 9007199254740992 and is refused.
  if (real >= kTwoTo63 || static_cast<std::int64_t>(real) != value) return std::nullopt;
  return real;
}

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The DATE field that YYYY-MM-DD names, if it names a real date.
std::optional<std::array<unsigned char, 4>> DateOf(std::string_view text) {
  // The exact length is tested first, which makes the fixed positions read below valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      // Each position takes a digit and nothing else, so a sign, a blank or a zero byte inside the
      // text refuses the date.
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  }
  const int year = parts[0], month = parts[1], day = parts[2];
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be known to be 1 to 12 before it indexes kMonthDays. Year 0000 is refused; four
  // digits keep the year at 9999 or less, so it fits the two bytes below.
  if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const int days = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > days) return std::nullopt;
  // Day, month, then the year with its low byte first: 2024-02-29 gives 29, 2, 0xE8, 0x07, since
  // 2024 is 0x07E8.
  return std::array<unsigned char, 4>{static_cast<unsigned char>(day), static_cast<unsigned char>(month),
                                      static_cast<unsigned char>(year & 0xFF),
                                      static_cast<unsigned char>(year >> 8)};
}

// A blob is refused even when its bytes would pass as text; an empty text is accepted.
bool IsText(const FieldValue& v) {
  return v.kind == FieldKind::kText && v.bytes.find('\0') == std::string_view::npos;
}

// The bytes the column's field must hold for this value, or nullopt when
// no field can hold it exactly. Texts give their bytes without the zero.
std::optional<std::string> FieldBytes(const Column& column, const FieldValue& v) {
  // Copies the value's bytes as they lie in memory, so later comparisons are bit for bit: 0.0 and
  // -0.0 count as different.
  const auto bytes_of = [](const auto& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  switch (column.rule) {
    case Rule::kKey:
      if (IsText(v)) return std::string(v.bytes);
      return std::nullopt;
    case Rule::kText:
      // The added 1 is the closing zero byte: a room of 5 takes a text of at most 4 bytes.
      if (IsText(v) && v.bytes.size() + 1 <= column.room) return std::string(v.bytes);
      return std::nullopt;
    case Rule::kNumber:
      if (v.kind == FieldKind::kInteger) {
        // The INTEGER is expected as the bytes of a double, because a number field holds a REAL
        // whichever way the row stored it. One without an exact double falls through to the
        // refusal below.
        const std::optional<double> real = ExactReal(v.integer);
        if (real) return bytes_of(*real);
      }
      if (v.kind == FieldKind::kReal && std::isfinite(v.real)) return bytes_of(v.real);
      return std::nullopt;
    case Rule::kWhole:
      // The kind must be INTEGER, so a REAL of 5.0 is refused here, as is 2147483648, one past the
      // largest LONG.
      if (v.kind == FieldKind::kInteger && v.integer >= std::numeric_limits<std::int32_t>::min() &&
          v.integer <= std::numeric_limits<std::int32_t>::max())
        return bytes_of(static_cast<std::int32_t>(v.integer));
      return std::nullopt;
    case Rule::kDate:
      // Four zero bytes stand for NULL and cannot be confused with a date, whose day is at least
      // 1.
      if (v.kind == FieldKind::kNull) return std::string(4, '\0');
      if (v.kind == FieldKind::kText) {
        const auto date = DateOf(v.bytes);
        if (date) return std::string(date->begin(), date->end());
      }
      return std::nullopt;
    case Rule::kOptionalText:
      // NULL and an empty text both give an empty string here, which is why CheckLoaderRows
      // compares the presence of VSV.Valor separately.
      if (v.kind == FieldKind::kNull) return std::string();
      if (IsText(v)) return std::string(v.bytes);
      return std::nullopt;
  }
  return std::nullopt;
}

// The first column that no field can hold, or the row's size when all can.
std::size_t FirstBadColumn(const Table& table, const std::vector<FieldValue>& row) {
  // Columns are tried in table order, which defines the field an error has to name. The row may
  // not have more values than the table has columns.
  for (std::size_t i = 0; i < row.size(); ++i)
    if (!FieldBytes(table.columns[i], row[i])) return i;
  return row.size();
}

bool IsPrintable(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// A clear error: it names the table, the row's key and the first field that
// cannot be held, and reads as one line of plain text that shows a long
// value cut, never whole (a text of the input has up to 255 bytes).
void CheckError(const Table& table, std::size_t bad, const batch::InputError& error, Findings& f) {
  const std::string where = std::string(table.name) + ": ";
  const std::string message = error.what();
  f.Expect(bad < table.columns.size(), where + "a row every field can hold was refused: " + message);
  // With no bad column the index equals the row's size and would lie past the end of the names, so
  // the name is compared only when there is one.
  if (bad < table.columns.size())
    f.Expect(error.Field() == table.names[bad],
             where + "the error names " + error.Field() + ", the first bad field is " +
                 std::string(table.names[bad]) + ": " + message);
  f.Expect(error.Table() == table.name, where + "the error names table " + error.Table());
  f.Expect(!error.Key().empty(), where + "the error names no key");
  f.Expect(message.find(table.name) != std::string::npos &&
               message.find(error.Field()) != std::string::npos,
           where + "the message names neither table nor field: " + message);
  f.Expect(IsPrintable(message), where + "the message is not one line of plain text");
  f.Expect(message.size() <= 2000, where + "the message shows a value whole");
}

// Runs one row through its parser and returns the parsed value, or nullopt when it threw. The
// prediction is made before the call, and acceptance and refusal are both checked against it: a
// row must be accepted exactly when no column is bad.
template <typename Parse>
auto Parsed(LoaderTable which, const LoaderRows& rows, Parse parse, Findings& f)
    -> std::optional<decltype(parse(batch::Row{}))> {
  const Table& table = Tables()[which];
  const std::vector<FieldValue>& row = rows[which];
  const std::size_t bad = FirstBadColumn(table, row);
  try {
    auto value = parse(batch::Row{row});
    // The message is built even when the check holds, and bad is then the row's size. Falling back
    // to index 0 keeps that lookup inside the names.
    f.Expect(bad == row.size(), std::string(table.name) + ": field " + std::string(table.names[bad < row.size() ? bad : 0]) +
                                    " cannot be held exactly, yet the row was accepted");
    return value;
  } catch (const batch::InputError& error) {
    // This handler stands before the general one because handlers are tried in order, and a
    // refusal by the loader is a normal outcome to examine, while any other standard exception is
    // itself a finding.
    CheckError(table, bad, error, f);
  } catch (const std::exception& error) {
    f.Expect(false, std::string(table.name) + ": not an input error: " + error.what());
  }
  return std::nullopt;
}

unsigned char* RecordBuffer(Record record) {
  switch (record) {
    case Record::kMsp: return MSP_RECORD();
    case Record::kCpr: return CPR_RECORD();
    case Record::kCmp: return CMP_RECORD();
    case Record::kTnm: return TNM_RECORD();
    case Record::kNone: break;
  }
  return nullptr;
}

std::size_t RecordSize(Record record) {
  switch (record) {
    case Record::kMsp: return MSP_RECORD_SIZE;
    case Record::kCpr: return CPR_RECORD_SIZE;
    case Record::kCmp: return CMP_RECORD_SIZE;
    case Record::kTnm: return TNM_RECORD_SIZE;
    case Record::kNone: break;
  }
  return 0;
}

// The four records must hold the rows' values at their fields' offsets,
// texts followed by zeros to the end of their room, and zeros elsewhere.
void CheckRecords(const LoaderRows& rows, Findings& f) {
  for (const Record record : {Record::kMsp, Record::kCpr, Record::kCmp, Record::kTnm}) {
    // Starting from zeros gives the expected closing zero and padding of texts, and the expected
    // value of bytes that belong to no column.
    std::vector<unsigned char> expected(RecordSize(record), 0);
    std::string name;
    for (std::size_t t = 0; t < kLoaderTables; ++t) {
      const Table& table = Tables()[t];
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& column = table.columns[i];
        if (column.record != record) continue;
        if (name.empty()) name = table.name;
        const std::optional<std::string> bytes = FieldBytes(column, rows[t][i]);
        // A value without bytes is skipped: Parsed has already reported its row as wrongly
        // accepted.
        if (bytes) std::memcpy(expected.data() + column.offset, bytes->data(), bytes->size());
      }
    }
    const unsigned char* actual = RecordBuffer(record);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (actual[i] != expected[i]) {
        // One differing byte is reported per record, the first, so that a single misplaced field
        // does not yield a line for each byte after it.
        f.Expect(false, name + " record byte " + std::to_string(i) + " does not hold the row's value");
        break;
      }
    }
  }
}

// Values that go to no record must still be the row's, exactly.
void CheckValue(const LoaderRows& rows, LoaderTable which, std::size_t column,
                const std::string& got, Findings& f) {
  const Table& table = Tables()[which];
  // An optional without a value equals no string, so a column that should have been refused also
  // fails here.
  f.Expect(FieldBytes(table.columns[column], rows[which][column]) == got,
           std::string(table.name) + "." + std::string(table.names[column]) + " was not kept as the row holds it");
}

std::string Bytes(double value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

}  // namespace

// The rules decide how many values are read, not the input's length, so each row gets one value
// per column even from an empty input. Texts and blobs are views of data, which must outlive the
// rows.
LoaderRows DecodeLoaderRows(const std::uint8_t* data, std::size_t size) {
  ByteReader reader{data, size};
  LoaderRows rows;
  for (std::size_t t = 0; t < kLoaderTables; ++t) {
    for (std::size_t i = 0; i < Tables()[t].columns.size(); ++i) {
      // The modulo makes each byte a valid kind: 7 gives 2, a REAL in the input layout.
      const auto kind = static_cast<FieldKind>(reader.Next() % 5);
      FieldValue value{kind, 0, 0, {}};
      if (kind == FieldKind::kInteger || kind == FieldKind::kReal) {
        std::array<unsigned char, 8> bytes;
        reader.Fill(bytes);
        // Takes the eight bytes unchanged, so a REAL may come out as NaN or an infinity, which
        // kNumber columns must refuse.
        std::memcpy(kind == FieldKind::kInteger ? static_cast<void*>(&value.integer)
                                                : static_cast<void*>(&value.real),
                    bytes.data(), bytes.size());
      } else if (kind == FieldKind::kText || kind == FieldKind::kBlob) {
        // The length is a single byte, so a text has at most 255 bytes, and fewer when the input
        // ends first.
        value.bytes = reader.Bytes(reader.Next());
      }
      rows[t].push_back(value);
    }
  }
  return rows;
}

// The inverse of DecodeLoaderRows: rows with one value per column decode to the same values again.
// The length goes into one byte, so callers must keep texts and blobs to 255 bytes.
std::vector<std::uint8_t> EncodeLoaderRows(const LoaderRows& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : rows) {
    for (const FieldValue& value : row) {
      out.push_back(static_cast<std::uint8_t>(value.kind));
      const auto append = [&](const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), bytes, bytes + n);
      };
      if (value.kind == FieldKind::kInteger) append(&value.integer, sizeof value.integer);
      if (value.kind == FieldKind::kReal) append(&value.real, sizeof value.real);
      if (value.kind == FieldKind::kText || value.kind == FieldKind::kBlob) {
        out.push_back(static_cast<std::uint8_t>(value.bytes.size()));
        append(value.bytes.data(), value.bytes.size());
      }
    }
  }
  return out;
}

std::string CheckLoaderRows(const LoaderRows& rows) {
  Findings f;
  for (const Table& table : Tables())
    f.Expect(table.columns.size() == table.names.size(),
             std::string(table.name) + ": the loader's columns changed; bring Tables() up to date");
  // All six rows are parsed whatever happens to the others, so one run can report findings from
  // several tables.
  const auto type = Parsed(kTnm, rows, batch::ParsePayrollType, f);
  const auto period = Parsed(kCpr, rows, batch::ParsePayrollPeriod, f);
  const auto concept_row = Parsed(kCmp, rows, batch::ParseLoanConcept, f);
  const auto loan = Parsed(kMsp, rows, batch::ParseLoan, f);
  const auto balance = Parsed(kSldmsp, rows, batch::ParseLoanBalance, f);
  const auto variable = Parsed(kVsv, rows, batch::ParseSystemVariable, f);

  // The column numbers from here on are positions in Tables(). CMP needs no such check, since each
  // of its columns goes into a record.
  if (type) CheckValue(rows, kTnm, 0, type->tipo_nomina, f);
  if (period) {
    CheckValue(rows, kCpr, 0, period->periodo, f);
    CheckValue(rows, kCpr, 1, period->tipo_nomina, f);
  }
  if (loan) {
    CheckValue(rows, kMsp, 2, loan->codigo, f);
    CheckValue(rows, kMsp, 3, loan->tipo_nomina, f);
  }
  if (balance) {
    CheckValue(rows, kSldmsp, 0, balance->prestamo, f);
    CheckValue(rows, kSldmsp, 1, balance->codigo, f);
    CheckValue(rows, kSldmsp, 2, Bytes(balance->saldo), f);
  }
  if (variable) {
    CheckValue(rows, kVsv, 0, variable->nombre, f);
    CheckValue(rows, kVsv, 1, variable->tipo_nomina, f);
    f.Expect(variable->valor.has_value() == (rows[kVsv][2].kind != FieldKind::kNull),
             "VSV.Valor: NULL and a text were not told apart");
    if (variable->valor) CheckValue(rows, kVsv, 2, *variable->valor, f);
  }
  // LoadRecords needs all four parsed rows, so one refused row leaves the records unfilled and
  // uncompared. The balance and the system variable play no part in it.
  if (type && period && concept_row && loan) {
    batch::LoadRecords(*loan, *concept_row, *period, *type);
    CheckRecords(rows, f);
  }
  return f.Text();
}

}  // namespace duxam::fuzz
