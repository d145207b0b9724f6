// The store's rules for the tables it reads and writes, the same for every
// database: each asks the database through batch/store_backend.hpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "batch/store/loader.hpp"
#include "batch/store/store_backend.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {

// "a.X, a.Y, ..." for a table's columns: program constants, never input.
// Unquoted, so that a server folds them as it folded the schema's.
std::string ColumnList(std::string_view alias, std::span<const std::string_view> columns);
// The same of a written table's columns; no alias: "X, Y, ...".
std::string ColumnList(std::string_view alias, std::span<const WrittenColumn> columns);
// "a, b, c".
std::string Joined(std::span<const std::string> names);
// A value of a key as messages show it.
std::string ShownKeyValue(const FieldValue& v);

// InputError for the first table or column the run reads that is missing,
// then for the first key of a table the run reads (not TAB_N, whose key is
// the run's to write) that names more than one row.
void CheckReadTables(StoreBackend& db);

// InputError where a written table does not fit the run's values: not a
// table (a view, ...), a written column missing, generated or unable to
// hold its values, another NOT NULL column left without a default, a
// unique key the run's rows may repeat; DatabaseError where the connection
// may not write it.
void CheckWrittenTable(StoreBackend& db, const WrittenTable& written);

}  // namespace duxam::batch
