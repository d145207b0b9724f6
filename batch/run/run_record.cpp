/*
 * Builds the record of a run that stores, checks the database's record before the loans pass, and
 * makes the run's writes in one sequence that ends with a commit. BeginRecord fills in what is
 * known at the start; StoreRun later adds the run number, the row counts and the finishing time to
 * the same RunRecord and hands it to the store. CheckRecord goes before CheckNextRun, and both
 * before StoreRun. The one state shared across the process is a flag StoreRun sets once its commit
 * has returned.
 */
#include "batch/run/run_record.hpp"

#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "batch/output/output.hpp"
#include "batch/resource.hpp"
#include "batch/run/module_call.hpp"
#include "batch/store/row_match.hpp"
#include "batch/store/row_spool.hpp"

namespace duxam::batch {
namespace {

// The effective user's name, or its number where the system names none.
std::string UserName() {
  std::array<char, 4096> room{};
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // name lies in `room`, so it is copied into the returned string before that array goes.
  if (getpwuid_r(geteuid(), &entry, room.data(), room.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(geteuid());
}

std::string HostName() {
  std::array<char, 256> name{};
  // The size passed is one less than the zero-filled array's, so the last byte stays 0 even where
  // a long name is cut without a terminator. On failure the name is empty.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// The options that shaped what the run stored, as a command line gives them.
std::string RecordedOptions(const RunOptions& options) {
  std::string text;
  const auto add = [&](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
  if (!options.built_module) add("--module");
  if (options.store_loan_updates) add("--store-loan-updates");
  if (options.allow_empty) add("--allow-empty");
  for (const std::string& loan : options.loans) add("--loan " + loan);
  if (options.retry_left_out) add("--retry-left-out");
  // A retry is recorded as a run that keeps going, whether or not keep_going is set. With
  // built_module and retry_left_out set, max_left_out 5 and on_stop kEnd, the text is
  // "--retry-left-out --keep-going --max-left-out 5 --on-stop end".
  if (options.keep_going || options.retry_left_out)
    add("--keep-going --max-left-out " + std::to_string(options.max_left_out));
  const char* on_stop = options.on_stop == OnStop::kEnd   ? "end"
                        : options.on_stop == OnStop::kAsk ? "ask"
                                                          : "continue";
  add(std::string("--on-stop ") + on_stop);
  return text;
}

}  // namespace

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  // The Z is a literal of the format, true because gmtime_r gives UTC. A four-digit year makes 20
  // characters, well within the 32.
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

std::string FileSha256(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    // errno is saved first, since building the message or any later call may change it.
    const int error = errno;
    ThrowIfOutOf(error, path + ": cannot be read for its SHA-256");
    throw ModuleError(path + ": cannot be read for its SHA-256: " + std::strerror(error));
  }
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  std::array<unsigned char, 65536> buffer;
  std::size_t got = 0;
  // fread returns 0 both at the end of the file and on an error. The ferror test after the loop
  // tells them apart; without it, the hash of a partly read file would pass for the whole file's.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
    EVP_DigestUpdate(digest.get(), buffer.data(), got);
  if (std::ferror(file.get()) != 0) throw ModuleError(path + ": cannot be read for its SHA-256");
  std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), hash.data(), &length);
  std::string hex;
  constexpr char kDigits[] = "0123456789abcdef";
  // Two digits a byte, the high half first: 0x3F gives "3f", and the 32 bytes of SHA-256 give 64
  // digits.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[hash[i] >> 4];
    hex += kDigits[hash[i] & 0xF];
  }
  return hex;
}

RunRecord BeginRecord(const RunOptions& options, std::string action) {
  RunRecord record;
  record.periodo = options.periodo;
  record.action = std::move(action);
  record.started = UtcNow();
  record.user = UserName();
  record.host = HostName();
  record.note = options.note;
  record.version = options.version;
  record.options = RecordedOptions(options);
  // Set only for a run limited to named loans; otherwise the field keeps its default.
  if (!options.loans.empty()) record.loans = options.loans;
  record.left_out = 0;  // a run that leaves loans out counts them
  return record;
}

namespace {
// Set by StoreRun alone and never set back, so it speaks of the whole process, not of the latest
// run.
std::atomic<bool> run_committed{false};
}  // namespace

bool RunCommitted() { return run_committed; }

// Returns the error instead of throwing it, so that a caller that finds the number by another way
// can throw the same words. The period is named only for kPeriodRows.
InputError UnrecordedRunError(RunNumbers place, std::int64_t run, std::string_view periodo) {
  const char* column = place == RunNumbers::kPeriodRows   ? "TAB_N.Run"
                       : place == RunNumbers::kReplacedBy ? "TAB_N_REPLACED.Replaced_By"
                                                          : "MSP_REPLACED.Run";
  return InputError("RUNS", std::to_string(run), "Run",
                    "no such run, yet " + std::string(column) + " names it" +
                        (place == RunNumbers::kPeriodRows ? " in rows of period " + Quoted(periodo) : "") +
                        ": the run record was edited; put run " + std::to_string(run) +
                        "'s row back into RUNS (Run, Periodo and Action at least), then run again");
}

void CheckRecord(PayrollStore& db, std::string_view periodo, const RunRecord* reverted, bool period_rows_beside) {
  if (db.SchemaVersion() == kSchemaBeforeRecord) return;
  // The first place with an unrecorded number ends the check. period_rows_beside skips kPeriodRows
  // alone; the record's own two keys are looked up either way.
  for (const RunNumbers place : {RunNumbers::kPeriodRows, RunNumbers::kReplacedBy, RunNumbers::kFieldsStoredBy})
    if (place != RunNumbers::kPeriodRows || !period_rows_beside)
      if (const auto run = db.UnrecordedRun(place, periodo)) throw UnrecordedRunError(place, *run, periodo);
  if (reverted == nullptr) return;
  if (const auto outside = db.ReplacedOutside(reverted->run, periodo)) {
    // The row found differs in its period or else in its loan, and that decides the column blamed
    // and the mending advised. A row of another period is blamed on Periodo even if its loan is
    // not named either.
    const bool other_period = outside->first != periodo;
    throw InputError("TAB_N_REPLACED", std::to_string(reverted->run) + ", " + Quoted(outside->first) + ", " +
                         Quoted(outside->second),
                     other_period ? "Periodo" : "Prestamo",
                     "run " + std::to_string(reverted->run) + " replaced this row, yet it is " +
                         (other_period ? "not of the run's period " + Quoted(periodo)
                                       : "of none of the loans the run names (RUNS.Loans)") +
                         ": the run record was edited; mend " +
                         (other_period ? "the row's Periodo" : "RUNS.Loans of run " + std::to_string(reverted->run)) +
                         " so that the revert puts back only what the run replaced");
  }
}

void CheckNextRun(PayrollStore& db) {
  if (db.SchemaVersion() == kSchemaBeforeRecord) return;
  const std::int64_t largest = db.LargestRun();
  // Only a peek: the number itself is taken by NextRun in StoreRun.
  const std::optional<std::int64_t> next = db.PeekNextRun();
  if (!next)
    throw InputError("RUNS", "", "Run",
                     "the run numbers are used up: the next run's would not fit the column; renumber the "
                     "record's runs from 1 (RUNS.Run, TAB_N.Run, TAB_N_REPLACED.Run and Replaced_By, "
                     "MSP_REPLACED.Run alike), then run again");
  // Equal is refused too, as it would repeat a recorded number: with 12 the largest, a next run of
  // 12 or less fails and 13 passes.
  if (*next <= largest)
    throw InputError("RUNS", std::to_string(largest), "Run",
                     "the next run would be numbered " + std::to_string(*next) +
                         ", not after this one, the largest recorded: the numbering of RUNS.Run is behind the "
                         "record; move it past " + std::to_string(largest) + ", then run again");
}

std::string RowCountsText(const RunRecord& record) {
  // A count the record does not hold is printed as 0.
  const auto count = [](const std::optional<std::int64_t>& n) { return std::to_string(n.value_or(0)); };
  return count(record.rows_unchanged) + " rows unchanged, " + count(record.rows_replaced) + " replaced, " +
         count(record.rows_new) + " new, " + count(record.rows_gone) + " gone";
}

void StoreRun(PayrollStore& db, RunRecord& record, RowSpool& spool, PlannedWrites* beside,
              const std::function<void(std::int64_t run)>& store_fields) {
  if (beside != nullptr) beside->Finish();
  // Read before Migrate, because the messages at the end need the version the database had on
  // arrival.
  const int version = db.SchemaVersion();
  const bool migrated = db.Migrate();
  record.run = db.NextRun();
  record.rows_posted = spool.Rows();
  const WriteCounts counts = db.ReplaceRows(*record.periodo, record.run, spool, beside);
  record.rows_unchanged = counts.unchanged;
  record.rows_replaced = counts.replaced;
  record.rows_new = counts.added;
  record.rows_gone = counts.gone;
  // Runs between the row writes and the record's, with the number already fixed. If it throws,
  // neither RecordRun nor Commit is reached.
  store_fields(record.run);
  record.finished = UtcNow();
  db.RecordRun(record);
  db.Commit();
  // Comes after Commit, so a commit that throws leaves the flag false.
  run_committed = true;
  // Told only after the commit, so a run that fails earlier announces no migration. The second
  // message names what the old schema lacked: both additions when it came from kSchemaRecord, the
  // row counts alone otherwise.
  if (migrated && version == kSchemaBeforeRecord)
    std::fprintf(stderr,
                 "duxam-run: the database's schema was migrated to version %d (the run record); the rows it "
                 "held are run 0's\n",
                 kSchemaVersion);
  else if (migrated)
    std::fprintf(stderr, "duxam-run: the database's schema was migrated from version %d to %d (%s)\n", version,
                 kSchemaVersion,
                 version == kSchemaRecord ? "the loans left out, the counts of each run's rows"
                                          : "the counts of each run's rows");
}

}  // namespace duxam::batch
