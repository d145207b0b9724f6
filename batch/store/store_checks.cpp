/*
 * Compares the tables a run reads and writes with what the database reports about them, before the
 * run relies on them, and throws InputError at the first mismatch. Table facts come through
 * StoreBackend, and names are matched with its SameName, so no rule here depends on one database's
 * spelling. Unique indexes are used in two opposite ways: for a table that is read, an index can
 * prove the key unique; for one that is written, an index can forbid rows the run may produce. The
 * small text helpers build the SQL column lists and the wording of the messages.
 */
#include "batch/store/store_checks.hpp"

#include <algorithm>
#include <vector>

namespace duxam::batch {
namespace {

// What the run writes of a kind of value, as messages name it.
constexpr std::string_view HeldValues(Holds holds) {
  switch (holds) {
    case Holds::kText: return "texts";
    case Holds::kWhole: return "whole numbers";
    case Holds::kReal: return "amounts";
    case Holds::kDate: return "dates";
    case Holds::kAny: return "values as they are";
  }
  return "";
}

// Whether every one of `names` (the database's) is one of `among` (the
// program's).
bool AllAmong(const StoreBackend& db, const std::vector<std::string>& names, std::span<const std::string_view> among) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::any_of(among.begin(), among.end(), [&](std::string_view ours) { return db.SameName(ours, name); });
  });
}

// The first key that names more than one row, where no unique index keeps
// it unique: a scan of the whole table, so it is run only where needed.
void CheckKeyUnique(StoreBackend& db, const TableColumns& table) {
  // The key columns stand first in a table's column list, so a prefix of it is the key.
  const std::span<const std::string_view> key = table.columns.first(table.key_columns);
  // An index on part of the key is enough: if X alone is unique, the pair X, Y is too. An index
  // with a column outside the key proves nothing about the key, and one on an expression has an
  // entry without a plain column to compare.
  for (const UniqueIndex& index : db.UniqueIndexes(table.table))
    if (!index.on_expression && AllAmong(db, index.columns, key)) return;
  // For a key X, Y of table T the statement is SELECT X, Y, count(*) FROM T GROUP BY X, Y HAVING
  // count(*) > 1 LIMIT 1. GROUP BY puts NULLs in one group, so two rows with a NULL key count as a
  // repeat.
  std::string columns;
  for (const std::string_view column : key) columns += (columns.empty() ? "" : ", ") + std::string(column);
  std::string shown, count;
  db.EachRow("SELECT " + columns + ", count(*) FROM " + std::string(table.table) + " GROUP BY " + columns +
                 " HAVING count(*) > 1 LIMIT 1",
             [&](Row row) {
               for (std::size_t i = 0; i < key.size(); ++i) shown += (i > 0 ? ", " : "") + ShownKeyValue(row[i]);
               // The count follows the key columns, so with a key of two columns it is row[2].
               count = ShownKeyValue(row[key.size()]);
               return false;
             });
  // Still empty only when no row came back, that is, when no key repeats.
  if (count.empty()) return;
  throw InputError(std::string(table.table), shown, columns,
                   count + " rows hold this key, which names one row (the table has no unique index on it)");
}

// No unique key of a written table may repeat among the run's rows.
void CheckKeyHeld(StoreBackend& db, const WrittenTable& written) {
  std::vector<std::string> key;
  for (std::size_t i = 0; i < written.key_columns; ++i) key.emplace_back(written.columns[i].name);
  for (const UniqueIndex& index : db.UniqueIndexes(written.table)) {
    // The reverse of the test in CheckKeyUnique: the index must contain the whole key. With key X,
    // Y, an index on X, Y, Z cannot clash, since two rows of the run already differ in X or Y; an
    // index on X alone can, as (1, 1) and (1, 2) share X.
    const bool holds_key = !index.on_expression && std::all_of(key.begin(), key.end(), [&](const std::string& k) {
      return std::any_of(index.columns.begin(), index.columns.end(),
                         [&](const std::string& c) { return db.SameName(k, c); });
    });
    if (holds_key) continue;
    std::vector<std::string> shown_index;
    for (const std::string& column : index.columns) shown_index.push_back(db.ShownColumn(written, column));
    throw InputError(std::string(written.table), "", "",
                     (index.primary_key ? std::string("its primary key") : "its unique index " + Quoted(index.name)) +
                         " on " + (index.on_expression ? std::string("an expression") : Joined(shown_index)) +
                         " may repeat among the run's rows, which are unique by " + Joined(key) + " only");
  }
}

}  // namespace

// The alias and its dot are written before each column, so the alias must not be empty here; the
// overload below accepts an empty one.
std::string ColumnList(std::string_view alias, std::span<const std::string_view> columns) {
  std::string list;
  for (const std::string_view column : columns) {
    if (!list.empty()) list += ", ";
    list.append(alias).append(".").append(column);
  }
  return list;
}

std::string ColumnList(std::string_view alias, std::span<const WrittenColumn> columns) {
  std::string list;
  for (const WrittenColumn& column : columns) {
    if (!list.empty()) list += ", ";
    if (!alias.empty()) list.append(alias).append(".");
    list.append(column.name);
  }
  return list;
}

std::string Joined(std::span<const std::string> names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A real is shown with six decimals, 1.5 as 1.500000, and a blob by its size only, so that raw
// bytes stay out of messages.
std::string ShownKeyValue(const FieldValue& v) {
  switch (v.kind) {
    case FieldKind::kNull: return "NULL";
    case FieldKind::kInteger: return std::to_string(v.integer);
    case FieldKind::kReal: return std::to_string(v.real);
    case FieldKind::kText: return Quoted(v.bytes);
    case FieldKind::kBlob: return "a blob of " + std::to_string(v.bytes.size()) + " bytes";
  }
  return {};
}

void CheckReadTables(StoreBackend& db) {
  // All tables and columns are looked up before any key is checked, because the key query names
  // these columns and would fail in the database if one were missing.
  for (const TableColumns& table : kTables) {
    const std::vector<std::string> present = db.ColumnNames(table.table);
    if (present.empty()) throw InputError(std::string(table.table), "", "", "the database has no such table");
    for (const std::string_view column : table.columns)
      if (std::none_of(present.begin(), present.end(),
                       [&](const std::string& name) { return db.SameName(column, name); }))
        throw InputError(std::string(table.table), "", std::string(column), "the database's table has no such column");
  }
  // The tables the run reads: TAB_N's key is the run's to write.
  for (const TableColumns& table : kTables)
    if (table.table != "TAB_N") CheckKeyUnique(db, table);
}

void CheckWrittenTable(StoreBackend& db, const WrittenTable& written) {
  const std::string table(written.table);
  const std::optional<TableInfo> info = db.DescribeTable(written.table);
  if (!info) throw InputError(table, "", "", "the database has no such table");
  if (info->kind != "table")
    throw InputError(table, "", "", "a " + info->kind + ", not a table: the run writes into a table");
  // One flag for each written column, set as the database's own columns are walked; those still
  // false at the end are missing from the table.
  std::vector<bool> present(written.columns.size(), false);
  for (const ColumnInfo& column : info->columns) {
    const auto ours = std::find_if(written.columns.begin(), written.columns.end(),
                                   [&](const WrittenColumn& c) { return db.SameName(c.name, column.name); });
    const std::string shown = db.ShownColumn(written, column.name);
    if (ours != written.columns.end()) {
      present[static_cast<std::size_t>(ours - written.columns.begin())] = true;
      if (column.generated) throw InputError(table, "", shown, "a generated column, which the run cannot write");
      // The column is tested for the kind the database keeps, and the message names that kind:
      // where dates are kept as text, it speaks of texts.
      const Holds holds = db.KeptAs(ours->holds);
      if (!db.CanHold(column, info->strict, holds))
        throw InputError(table, "", shown,
                         std::string(info->strict ? "a STRICT column" : "a column") + " of type " +
                             (column.type.empty() ? std::string("none") : column.type) + " cannot hold the run's " +
                             std::string(HeldValues(holds)));
      // A written column gets its value from the run, so the NOT NULL rule below concerns the
      // other columns only.
      continue;
    }
    if (written.key_columns > 0 && column.required && !column.generated)
      throw InputError(table, "", shown, "a NOT NULL column without a default, which the run does not write");
  }
  // With key_columns at 0, both this check and the NOT NULL one above are skipped.
  if (written.key_columns > 0) CheckKeyHeld(db, written);
  db.CheckMayWrite(written);
  // Missing columns are reported last, so an unsuitable column, a clashing index or a lacking
  // write permission is named before them.
  for (std::size_t i = 0; i < present.size(); ++i)
    if (!present[i])
      throw InputError(table, "", std::string(written.columns[i].name), "the database's table has no such column");
}

}  // namespace duxam::batch
