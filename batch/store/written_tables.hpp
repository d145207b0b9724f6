// The tables a run writes, whatever database holds them: their columns
// and the values each must hold, for each schema version. The store checks
// each database's tables against them (batch/store/store_checks.cpp), and
// the statements that write and read the rows take their columns from them.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>


namespace duxam::batch {

// The schema versions: 1 before the run record, 2 with it, 3 with the
// loans left out (LOANS_LEFT_OUT, RUNS.Left_Out), 4 with a run's counts of
// the rows it left unchanged, wrote new and removed (RUNS.Rows_Unchanged,
// Rows_New, Rows_Gone).
inline constexpr int kSchemaBeforeRecord = 1;
inline constexpr int kSchemaRecord = 2;
inline constexpr int kSchemaLeftOut = 3;
inline constexpr int kSchemaVersion = 4;

// The tables a run writes, as each schema version the program accepts has
// them: the columns written and the values they must hold. Version 1 is the
// schema before the run record; version 2 adds its tables and TAB_N.Run;
// version 3 the loans left out; version 4 a re-run's counts. A database of an older version is checked
// as it is and migrated by the run.
// kDate: a date, ISO text in SQLite, a DATE in PostgreSQL; kAny: a value
// as it is, of no affinity in SQLite, a text in PostgreSQL.
enum class Holds { kText, kWhole, kReal, kDate, kAny };
// Where a value of a row the run posts (TAB_N) comes from: the run's own,
// the same in every row (its period, its number), or the posted row's.
enum class Posted { kNot, kPeriodo, kRun, kPrestamo, kFila, kConcepto, kValor };
constexpr bool OfTheRun(Posted posted) { return posted == Posted::kPeriodo || posted == Posted::kRun; }
struct WrittenColumn {
  std::string_view name;
  Holds holds;
  Posted posted = Posted::kNot;  // a column of the period's rows: what it holds of a posted row
};
struct WrittenTable {
  std::string_view table;
  std::span<const WrittenColumn> columns;
  std::size_t key_columns;  // the first ones: unique among the rows written; 0 for an update
};
// The period's rows, as each schema version has them; the run inserts them
// in this order of columns.
inline constexpr WrittenColumn kTabNWritten[] = {{"Periodo", Holds::kText, Posted::kPeriodo},
                                                 {"Prestamo", Holds::kText, Posted::kPrestamo},
                                                 {"Fila", Holds::kWhole, Posted::kFila},
                                                 {"Concepto", Holds::kText, Posted::kConcepto},
                                                 {"Valor", Holds::kReal, Posted::kValor}};
inline constexpr WrittenColumn kTabNRecordWritten[] = {{"Periodo", Holds::kText, Posted::kPeriodo},
                                                       {"Prestamo", Holds::kText, Posted::kPrestamo},
                                                       {"Fila", Holds::kWhole, Posted::kFila},
                                                       {"Concepto", Holds::kText, Posted::kConcepto},
                                                       {"Valor", Holds::kReal, Posted::kValor},
                                                       {"Run", Holds::kWhole, Posted::kRun}};
inline constexpr WrittenColumn kMspWritten[] = {{"F_Ult_Int", Holds::kDate}, {"Per_I", Holds::kWhole}};
inline constexpr WrittenColumn kRunsWritten[] = {
    {"Run", Holds::kWhole},          {"Periodo", Holds::kText},     {"Action", Holds::kText},
    {"Reverts", Holds::kWhole},      {"Started", Holds::kText},     {"Finished", Holds::kText},
    {"User", Holds::kText},          {"Host", Holds::kText},        {"Note", Holds::kText},
    {"Version", Holds::kText},       {"Module", Holds::kText},      {"Module_SHA256", Holds::kText},
    {"Options", Holds::kText},       {"Loans_Read", Holds::kWhole}, {"Rows_Posted", Holds::kWhole},
    {"Rows_Replaced", Holds::kWhole}, {"Interest", Holds::kReal},   {"Charge", Holds::kReal},
    {"Total", Holds::kReal},         {"Loans", Holds::kText},         {"Left_Out", Holds::kWhole},
    {"Rows_Unchanged", Holds::kWhole}, {"Rows_New", Holds::kWhole}, {"Rows_Gone", Holds::kWhole}};
// The columns version 4 added to RUNS, its last: a run's counts of rows.
inline constexpr std::size_t kRunsCountColumns = 3;
// RUNS of version 3: its columns but the counts; of version 2, but Left_Out too.
inline constexpr std::span<const WrittenColumn> kRunsWrittenBeforeCounts{kRunsWritten,
                                                                          std::size(kRunsWritten) - kRunsCountColumns};
inline constexpr std::span<const WrittenColumn> kRunsWrittenBeforeLeftOut{
    kRunsWritten, std::size(kRunsWritten) - kRunsCountColumns - 1};
inline constexpr std::span<const WrittenColumn> kRunsCountsWritten{
    kRunsWritten + std::size(kRunsWritten) - kRunsCountColumns, kRunsCountColumns};
inline constexpr WrittenColumn kTabNReplacedWritten[] = {
    {"Replaced_By", Holds::kWhole}, {"Periodo", Holds::kText}, {"Prestamo", Holds::kText},
    {"Fila", Holds::kWhole},        {"Concepto", Holds::kText}, {"Valor", Holds::kReal},
    {"Run", Holds::kWhole}};
// The loan fields' values, as the fields hold them: texts and whole numbers.
inline constexpr WrittenColumn kMspReplacedWritten[] = {{"Run", Holds::kWhole},      {"Prestamo", Holds::kText},
                                                 {"Field", Holds::kText},     {"Old_Value", Holds::kAny},
                                                 {"New_Value", Holds::kAny}};
// Each loan a run left out (--keep-going): its place among the run's, the
// loan, the bad row's table, key and field as the message names them, or
// the code and the amount (as text: it is not finite) posted, and the
// message.
inline constexpr WrittenColumn kLoansLeftOutWritten[] = {
    {"Run", Holds::kWhole},     {"Place", Holds::kWhole},    {"Prestamo", Holds::kText},
    {"Source_Table", Holds::kText}, {"Source_Key", Holds::kText}, {"Field", Holds::kText},
    {"Concepto", Holds::kText}, {"Amount", Holds::kText},    {"Message", Holds::kText}};
inline constexpr WrittenTable kRecordWritten[] = {{"RUNS", kRunsWritten, 1},
                                                  {"TAB_N_REPLACED", kTabNReplacedWritten, 4},
                                                  {"MSP_REPLACED", kMspReplacedWritten, 3},
                                                  {"LOANS_LEFT_OUT", kLoansLeftOutWritten, 2}};
inline constexpr WrittenTable kRecordWrittenBeforeCounts[] = {{"RUNS", kRunsWrittenBeforeCounts, 1},
                                                              {"TAB_N_REPLACED", kTabNReplacedWritten, 4},
                                                              {"MSP_REPLACED", kMspReplacedWritten, 3},
                                                              {"LOANS_LEFT_OUT", kLoansLeftOutWritten, 2}};
inline constexpr WrittenTable kRecordWrittenBeforeLeftOut[] = {{"RUNS", kRunsWrittenBeforeLeftOut, 1},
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
    {kSchemaRecord, {"TAB_N", kTabNRecordWritten, 3}, {"MSP", kMspWritten, 0}, kRecordWrittenBeforeLeftOut},
    {kSchemaLeftOut, {"TAB_N", kTabNRecordWritten, 3}, {"MSP", kMspWritten, 0}, kRecordWrittenBeforeCounts},
    {kSchemaVersion, {"TAB_N", kTabNRecordWritten, 3}, {"MSP", kMspWritten, 0}, kRecordWritten},
};
inline constexpr const SchemaShape& kCurrentSchema = kSchemaVersions[3];

// The columns of the period's rows in the order a run inserts them: the
// run's own values first (in a statement of many rows, bound once), then
// the posted row's.
inline std::vector<WrittenColumn> InsertOrder(const WrittenTable& rows) {
  std::vector<WrittenColumn> order;
  for (const WrittenColumn& c : rows.columns)
    if (OfTheRun(c.posted)) order.push_back(c);
  for (const WrittenColumn& c : rows.columns)
    if (!OfTheRun(c.posted)) order.push_back(c);
  return order;
}

inline const SchemaShape& VersionOf(int version) {
  for (const SchemaShape& s : kSchemaVersions)
    if (s.version == version) return s;
  return kCurrentSchema;
}

}  // namespace duxam::batch
