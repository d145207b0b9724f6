// The store's rules for the run record, the same for every database: the
// migration of a database of the schema before the record, run 0 of such a
// database, and the checks of a revert's loan fields.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/store/payroll_store.hpp"
#include "batch/store/store_backend.hpp"

namespace duxam::batch {

// In a writing run's transaction, brings a database of an older schema
// `version` to the current one: before the record, TAB_N.Run added, then the
// record's part of the backend's schema, which also sets the version and
// adds run 0; of version 2, RUNS.Left_Out added, then the part of the loans
// left out. True when it did; false for a database of the current schema.
bool MigrateToRecord(StoreBackend& db, int version);

// Every run of a database of schema `version`, newest first: a database
// before the record knows run 0 only; any other's are read by `read`.
void EachRunOf(int version, const std::function<void(const RunRecord&)>& each,
               const std::function<void()>& read);

// InputError where a loan field that run `run` stored cannot be put back:
// the loan is gone, or the field holds another value than the run stored
// (`now`, as text) since.
void CheckFieldRevertible(std::int64_t run, const LoanFieldChange& change, bool loan_present, bool holds_stored,
                          const std::optional<std::string>& now);

// The refusal of the run's values by `by` (the table's triggers quoted in
// `triggers`), in the database's own words `detail`, as bad input naming
// the table.
InputError RefusedWrite(std::string_view table, RefusedBy by, std::span<const std::string> triggers,
                        const std::string& detail);

}  // namespace duxam::batch
