// The run record: what a run that stores records of itself (who, where,
// when, with which module and options), the writes every such run makes, the
// listing of the runs (--runs) and the revert of a period's latest run
// (--revert). The record's rules live here and in batch/record/revert.cpp, in the
// terms of PayrollStore; its SQL is the store's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "batch/run/run.hpp"
#include "batch/store/payroll_store.hpp"

namespace duxam::batch {

class RowSpool;

// The moment as UTC ISO 8601, "2026-01-31T08:00:00Z".
std::string UtcNow();

// The SHA-256 of a file's bytes, as 64 lowercase hexadecimal digits;
// ModuleError when the file cannot be read.
std::string FileSha256(const std::string& path);

// A record begun now for the options' run: the period, the operating-system
// user and host, the note, the program's version and the options that
// shaped what is stored.
RunRecord BeginRecord(const RunOptions& options, std::string action);

// Before the first loan of a run or a revert (a dry one too): the parts of
// the record it depends on, which an edit by hand may have broken, checked:
// every run number of the period's rows and of the record's keys names a
// run of RUNS, and the rows a revert puts back (those `reverted` replaced)
// are of the period and of the loans it names. InputError says what is
// inconsistent and how to mend it. Nothing to check before the record.
// `period_rows_beside`: the period's rows are left to the run's plan
// beside its loans, which reads them (PlannedWrites' unrecorded_run).
void CheckRecord(PayrollStore& db, std::string_view periodo, const RunRecord* reverted,
                 bool period_rows_beside = false);
// CheckRecord's failure for a run number `run` at `place` that names no run.
InputError UnrecordedRunError(RunNumbers place, std::int64_t run, std::string_view periodo);

// Before the first loan of a run that stores, once CheckRecord passed:
// InputError when no run number is left or the next one would not follow
// the record's largest. Nothing to check before the record: its run is
// numbered once migrated.
void CheckNextRun(PayrollStore& db);

// The writes of a run that stores, after its output went out: its number
// the period's
// stored rows (as far as the run is limited) replaced by the
// spooled ones, the loan fields through `store_fields` (given the run's
// number), the record finished and written; then the commit. A database of
// the schema before the record is migrated first, with its message once
// committed.
// What a stored run did to the period's stored rows, as the messages say
// it: "5 rows unchanged, 1 replaced, 2 new, 1 gone".
std::string RowCountsText(const RunRecord& record);

// `beside`: the writes planned while the loans passed (PayrollStore::PlanBesideLoans),
// finished before the first write; none: planned here.
void StoreRun(PayrollStore& db, RunRecord& record, RowSpool& spool, PlannedWrites* beside,
              const std::function<void(std::int64_t run)>& store_fields);

// Whether this process has committed a run (StoreRun): a failure after it
// must not say that nothing was written.
bool RunCommitted();

// --runs: the runs of the period (all runs when options.periodo is empty),
// newest first, on standard output; never writes.
void ListRuns(const RunOptions& options);
void ListRuns(PayrollStore& db, const RunOptions& options);

// --periods: every period of CPR with its payroll type, dates, the loans of
// its type, the rows stored and its latest run, on standard output; never
// writes.
void ListPeriods(const RunOptions& options);
void ListPeriods(PayrollStore& db, const RunOptions& options);

// --revert: undoes the period's latest run for the loans it touched, as a
// run of its own; with options.dry_run, prints the changes it would make.
// True when it changed (or would change) anything.
bool RevertPeriod(const RunOptions& options);
bool RevertPeriod(PayrollStore& db, const RunOptions& options);

}  // namespace duxam::batch
