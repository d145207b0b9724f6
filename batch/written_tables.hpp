// The tables a run writes, whatever database holds them: their columns
// and the values each must hold, for each schema version. Each store checks
// its database's tables against them (batch/sqlite_store.cpp,
// batch/postgres_store.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "batch/payroll_store.hpp"

namespace duxam::batch {

// The tables a run writes, as each schema version the program accepts has
// them: the columns written and the values they must hold. Version 1 is the
// schema before the run record; version 2 adds its tables and TAB_N.Run. A
// database of version 1 is checked as it is and migrated by the run.
// kDate: a date, ISO text in SQLite, a DATE in PostgreSQL; kAny: a value
// as it is, of no affinity in SQLite, a text in PostgreSQL.
enum class Holds { kText, kWhole, kReal, kDate, kAny };
struct WrittenColumn {
  std::string_view name;
  Holds holds;
};
struct WrittenTable {
  std::string_view table;
  std::span<const WrittenColumn> columns;
  std::size_t key_columns;  // the first ones: unique among the rows written; 0 for an update
};
inline constexpr WrittenColumn kTabNWritten[] = {{"Periodo", Holds::kText}, {"Prestamo", Holds::kText},
                                          {"Fila", Holds::kWhole},   {"Concepto", Holds::kText},
                                          {"Valor", Holds::kReal}};
inline constexpr WrittenColumn kTabNRecordWritten[] = {{"Periodo", Holds::kText}, {"Prestamo", Holds::kText},
                                                {"Fila", Holds::kWhole},   {"Concepto", Holds::kText},
                                                {"Valor", Holds::kReal},   {"Run", Holds::kWhole}};
inline constexpr WrittenColumn kMspWritten[] = {{"F_Ult_Int", Holds::kDate}, {"Per_I", Holds::kWhole}};
inline constexpr WrittenColumn kRunsWritten[] = {
    {"Run", Holds::kWhole},          {"Periodo", Holds::kText},     {"Action", Holds::kText},
    {"Reverts", Holds::kWhole},      {"Started", Holds::kText},     {"Finished", Holds::kText},
    {"User", Holds::kText},          {"Host", Holds::kText},        {"Note", Holds::kText},
    {"Version", Holds::kText},       {"Module", Holds::kText},      {"Module_SHA256", Holds::kText},
    {"Options", Holds::kText},       {"Loans_Read", Holds::kWhole}, {"Rows_Posted", Holds::kWhole},
    {"Rows_Replaced", Holds::kWhole}, {"Interest", Holds::kReal},   {"Charge", Holds::kReal},
    {"Total", Holds::kReal},         {"Loans", Holds::kText}};
inline constexpr WrittenColumn kTabNReplacedWritten[] = {
    {"Replaced_By", Holds::kWhole}, {"Periodo", Holds::kText}, {"Prestamo", Holds::kText},
    {"Fila", Holds::kWhole},        {"Concepto", Holds::kText}, {"Valor", Holds::kReal},
    {"Run", Holds::kWhole}};
// The loan fields' values, as the fields hold them: texts and whole numbers.
inline constexpr WrittenColumn kMspReplacedWritten[] = {{"Run", Holds::kWhole},      {"Prestamo", Holds::kText},
                                                 {"Field", Holds::kText},     {"Old_Value", Holds::kAny},
                                                 {"New_Value", Holds::kAny}};
inline constexpr WrittenTable kRecordWritten[] = {{"RUNS", kRunsWritten, 1},
                                           {"TAB_N_REPLACED", kTabNReplacedWritten, 4},
                                           {"MSP_REPLACED", kMspReplacedWritten, 3}};
struct SchemaShape {
  int version;
  WrittenTable rows;                    // the period's rows, inserted
  WrittenTable loan_updates;            // the loans' filled fields, updated
  std::span<const WrittenTable> record;  // the run record's tables
};
inline constexpr SchemaShape kSchemaVersions[] = {
    {kSchemaBeforeRecord, {"TAB_N", kTabNWritten, 3}, {"MSP", kMspWritten, 0}, {}},
    {kSchemaVersion, {"TAB_N", kTabNRecordWritten, 3}, {"MSP", kMspWritten, 0}, kRecordWritten},
};
inline constexpr const SchemaShape& kCurrentSchema = kSchemaVersions[1];

inline const SchemaShape& VersionOf(int version) {
  for (const SchemaShape& s : kSchemaVersions)
    if (s.version == version) return s;
  return kCurrentSchema;
}

}  // namespace duxam::batch
