// One column value of one row, as the database holds it, before it is
// checked: the storage class and the value. Independent of SQLite, so that a
// row can also be made by hand (tests, fuzzing).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace duxam::batch {

enum class FieldKind { kNull, kInteger, kReal, kText, kBlob };

struct FieldValue {
  FieldKind kind = FieldKind::kNull;
  std::int64_t integer = 0;  // kInteger
  double real = 0;           // kReal
  std::string_view bytes;    // kText and kBlob, every byte (zero bytes included)

  static FieldValue Null() { return {}; }
  static FieldValue Integer(std::int64_t v) { return {FieldKind::kInteger, v, 0, {}}; }
  static FieldValue Real(double v) { return {FieldKind::kReal, 0, v, {}}; }
  static FieldValue Text(std::string_view v) { return {FieldKind::kText, 0, 0, v}; }
  static FieldValue Blob(std::string_view v) { return {FieldKind::kBlob, 0, 0, v}; }
};

// A row: its columns in the order of its table's column list.
using Row = std::span<const FieldValue>;

}  // namespace duxam::batch
