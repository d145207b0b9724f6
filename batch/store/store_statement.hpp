// The store's named statements: what the store reads (and the few rows it
// writes) through StoreBackend::Query, each with its parameters and the
// columns of its rows. The store writes the rule over the rows once
// (batch/store/payroll_store.cpp); each backend gives every statement its
// SQL, in its own dialect, in its own file (SqlOf in
// batch/store/sqlite/sqlite_store.cpp and batch/store/postgres/postgres_store.cpp),
// and the compiler holds each backend to every statement (a switch with no
// default, -Wswitch as an error).
//
// A new read: an enumerator in a block of its own below, its parameters and
// columns said beside it; its SQL in each backend's SqlOf; the use case in
// the store over Query.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/store/written_tables.hpp"

namespace duxam::batch {

// `limited` below: 1 when the period's stored rows are those of the loans
// the run is limited to (run_scope, filled by kAddScopeLoan), 0 for every
// loan's. `scope` (PayrollStore::Scope): bit 1 as `limited`, bit 2 when
// they are those of every loan but the loans the run left out
// (run_left_out, filled by kAddLeftOutLoan).
enum class StoreStatement {
  // The run's input.
  kPeriod,        // (periodo): CPR's columns (kCprColumns) of the period
  kType,          // (tipo_nomina): TNM's columns (kTnmColumns) of the payroll type
  kVariables,     // (tipo_nomina): VSV's columns (kVsvColumns) of the type's rows and those of every type
                  // (Tipo_Nomina ''), every type's first
  kCountLoans,    // (tipo_nomina): the count of the type's loans
  kLoanByNumber,  // (tipo_nomina, prestamo): MSP's columns (kMspColumns), then SLDMSP's (kSldmspColumns) of its
                  // balance, NULLs where it has none
  kConcept,       // (codigo): CMP's columns (kCmpColumns) of the concept
  kBalance,       // (prestamo, codigo): SLDMSP's columns (kSldmspColumns) of the balance

  // The migration's checks.
  kObjectKind,  // (name): what the database holds under the name, "table", "view", ...; no row where the name is free
  kHasColumn,   // (table, column): a row where the table has a column of that name, in any case

  // The period's stored rows.
  kAddScopeLoan,    // (prestamo): the loan added to run_scope, once; no rows
  kAddLeftOutLoan,  // (prestamo): the loan added to run_left_out, once; no rows
  kCountRows,       // (periodo, scope): the count of the period's stored rows

  // The run numbers.
  kLargestRun,            // (): the largest number RUNS.Run holds (0 for none), and the largest the column can hold
  kOwnRunNumberAhead,     // (): where RUNS.Run numbers the runs itself (an identity), one row: the number the next
                          // run would get, without taking it, NULL when the numbers are used up; else no row
  kTakeOwnRunNumber,      // (): where RUNS.Run numbers the runs itself, one row: the next number, taken; else no row
  kUnrecordedPeriodRun,   // (periodo): a run number of the period's rows (TAB_N.Run) that names no run of RUNS
  kRunNumbers,            // (): every number RUNS.Run holds
  kUnrecordedReplacedBy,  // (): a number of TAB_N_REPLACED.Replaced_By that names no run of RUNS
  kUnrecordedFieldsRun,   // (): a number of MSP_REPLACED.Run that names no run of RUNS

  // The record's runs, RUNS's columns in the order of kRunsWritten (RunRecordOf).
  kLatestRun,  // (periodo): the period's latest run but run 0; no row before the first
  kRuns,       // (periodo, or NULL for all): every run of the period, and run 0, newest first
  kInsertRun,  // (the values of kRunsWritten, RunValues): the run's row added; no rows
  // The same reads of a RUNS of version 2, which counts no loans left out:
  // Left_Out NULL, and the counts of version 4 NULL.
  kLatestRunBeforeLeftOut,
  kRunsBeforeLeftOut,
  // The same reads of a RUNS of version 3, which counts no rows left
  // unchanged, new or gone: those NULL.
  kLatestRunBeforeCounts,
  kRunsBeforeCounts,

  // The loans a run left out (--keep-going), LOANS_LEFT_OUT's rows.
  kInsertLeftOut,  // (run, place, prestamo, source_table, source_key, field, concepto, amount as text, message):
                   // no rows
  // --periods (batch/store/period_list.hpp), each fact one query grouped
  // over its table.
  kPeriods,            // (): CPR's Periodo, Tipo_Nomina, F_Ini, F_Fin, in byte order of Periodo
  kLoansByType,        // (): Tipo_Nomina and the count of its loans in MSP
  kRowsByPeriod,       // (): Periodo and the count of its rows in TAB_N
  kLatestRunByPeriod,  // (): in a database of the record, each period's latest run but run 0: Periodo, Run,
                       // Finished, User

  kLeftOutBy,      // (run): Prestamo, Source_Table, Source_Key, Field, Concepto, Amount, Message (kLeftOutRowColumns)
                   // of the run's, in their order Place

  // A run's rows that it removes from the period's stored ones, once staged
  // (StageRemovedRows: run_removed's loan and Fila): copied into
  // TAB_N_REPLACED under the run, then deleted from TAB_N.
  kKeepRemovedRows,    // (periodo, run): no rows
  kDeleteRemovedRows,  // (periodo): no rows

  // The loans' filled fields, once staged (StageLoanUpdates): those they
  // replace, where they differ, kept in MSP_REPLACED under the run; then
  // stored into MSP.
  kKeepReplacedFields,  // (run): no rows
  kUpdateLoanFields,    // (): no rows

  // A revert's reads.
  kReplacedOutside,  // (run, periodo, limited): Periodo, Prestamo of a row that the run replaced outside the
                     // period or, limited, outside run_scope's loans
  kLoanFieldsToRevert,  // (run): the loan fields the run stored, kRevertedField's columns, ordered by loan and
                        // field (in byte order)
  // A revert's writes: the loan fields run `run` stored, kept in
  // MSP_REPLACED under the revert the other way round; then each field put
  // back into MSP.
  kKeepRevertedFields,  // (run, revert): no rows
  kPutBackFUltInt,      // (run): no rows
  kPutBackPerI,         // (run): no rows
};

// The SQL the backends' statements share, the same on every database.
// A number of `column` of the table `table` that names no run of `runs`
// (the tables as the backend's statements name them), the first found: the
// numbers that lead a key are found one search of the key each, from the
// one before, so as many searches as runs, however many rows.
std::string UnrecordedRunSql(std::string_view table, std::string_view column, std::string_view runs);

// The columns of kLoanFieldsToRevert, in this order.
enum RevertedField : std::size_t {
  kRevertedPrestamo,    // MSP_REPLACED.Prestamo
  kRevertedField,       // MSP_REPLACED.Field
  kRevertedNewText,     // New_Value, the value the run stored, as text
  kRevertedOldText,     // Old_Value, the value it replaced, as text
  kRevertedHoldsStored, // 1 where the loan's field holds New_Value still, else 0
  kRevertedNowText,     // the loan's field as it is, as text
  kRevertedLoanPresent, // 1 where MSP holds the loan, else 0
  kRevertedOldValue,    // Old_Value as the database holds it
};

}  // namespace duxam::batch
