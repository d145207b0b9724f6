/*
 * Brings an older database up to the current schema, and holds the rules for listing runs,
 * reverting loan fields and wording refused writes. The migration alters the existing tables first
 * and then runs the tail of the backend's schema script from a marker comment, so those marker
 * lines are part of the contract with the script. The remaining functions decide from the values
 * their caller has already read.
 */
#include "batch/store/store_record.hpp"

#include <stdexcept>

#include "batch/store/store_checks.hpp"

namespace duxam::batch {

namespace {

// Version 4 added RUNS' counts of a run's rows, its last columns.
void AddRunCounts(StoreBackend& db) {
  // Each column is added at the end of RUNS, so the order of kRunsCountsWritten becomes the order
  // in the table.
  for (const WrittenColumn& column : kRunsCountsWritten)
    db.Execute("ALTER TABLE " + db.TableName("RUNS") + " ADD COLUMN " + std::string(column.name) + " INTEGER");
}

}  // namespace

bool MigrateToRecord(StoreBackend& db, int version) {
  // False tells the caller that nothing was changed.
  if (version == kSchemaVersion) return false;
  // A migration half done would leave a database of no version.
  if (!db.TransactionalDdl()) throw std::logic_error("the migration needs DDL inside the run's transaction");
  const std::string_view schema = db.SchemaScript();
  if (version == kSchemaBeforeRecord) {
    // Rows already stored get Run 0; without the default, a NOT NULL column could not be added to
    // a table that holds rows.
    db.Execute("ALTER TABLE " + db.TableName("TAB_N") + " ADD COLUMN Run INTEGER NOT NULL DEFAULT 0");
    // The tail runs from the marker to the script's end, so it includes the later sections too.
    // Were the marker absent, find would give npos and substr would throw std::out_of_range.
    db.Execute(std::string(schema.substr(schema.find("-- The run record"))));
    return true;
  }
  // Version 2: RUNS counts the loans left out, their table follows; then,
  // as from version 3, RUNS' counts of rows and the version.
  if (version == kSchemaRecord) db.Execute("ALTER TABLE " + db.TableName("RUNS") + " ADD COLUMN Left_Out INTEGER");
  // Comes after Left_Out is added, so that the counts stay the last columns of RUNS.
  AddRunCounts(db);
  const std::string_view from = version == kSchemaRecord ? "-- The loans left out" : "-- The version, set last";
  db.Execute(std::string(schema.substr(schema.find(from))));
  return true;
}

void EachRunOf(int version, const std::function<void(const RunRecord&)>& each,
               const std::function<void()>& read) {
  if (version == kSchemaBeforeRecord) {
    RunRecord before;
    before.action = "before the record";
    each(before);
    return;
  }
  read();
}

void CheckFieldRevertible(std::int64_t run, const LoanFieldChange& change, bool loan_present, bool holds_stored,
                          const std::optional<std::string>& now) {
  const auto shown = [](const std::optional<std::string>& v) { return v ? Quoted(*v) : std::string("NULL"); };
  // Tested first, since a loan that is gone has no current value to compare or show.
  if (!loan_present)
    throw InputError("MSP", Quoted(change.prestamo), change.field,
                     "the loan is gone, so run " + std::to_string(run) + "'s stored value cannot be put back");
  if (!holds_stored)
    throw InputError("MSP", Quoted(change.prestamo), change.field,
                     "holds " + shown(now) + ", not " + shown(change.from) + " as run " + std::to_string(run) +
                         " stored it: changed since, so the revert leaves it alone");
}

// Returns the error for the caller to throw. With triggers a and b the text begins "one of its
// triggers a, b", as which of them refused is not known here; for kTable the list is ignored.
InputError RefusedWrite(std::string_view table, RefusedBy by, std::span<const std::string> triggers,
                        const std::string& detail) {
  const std::string who = by == RefusedBy::kTable ? std::string("the table")
                          : triggers.size() == 1  ? "its trigger " + triggers[0]
                                                  : "one of its triggers " + Joined(triggers);
  return InputError(std::string(table), "", "", who + " refused the run's values: " + detail);
}

}  // namespace duxam::batch
