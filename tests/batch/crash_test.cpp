// A run that stops at any write or sync of the payroll database or its
// journal leaves the database sound and either as it was before the run or
// with the whole run committed: its rows, and the loan updates it stores.
//
// Deterministic, in SQLite's own style: the run goes in a child process
// whose default VFS wraps the real one and counts each write, truncation
// and sync of the database and its journal, and the journal's deletion (the
// commit of a rollback journal: before it and after it); at the N-th the
// child stops at once
// (_exit: no buffer flushed, no journal rolled back, as a power cut or a
// kill leaves it). N steps 1, 2, 3, ... until the run completes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "batch/run/run.hpp"
#include "batch/run/run_record.hpp"
#include "run_state.hpp"

namespace duxam::batch::testing {
namespace {

// Loans enough for the write to span many pages of the table and the journal
// (some 400 steps); the sanitizer build, several times slower, steps through
// a smaller run, every step still.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLoans = 600;
#else
constexpr int kLoans = 3'000;
#endif
constexpr int kStopped = 99;  // the child's status when it stopped midway

// The wrapping VFS, used in the child only.
sqlite3_vfs* real_vfs = nullptr;
long steps_left = 0;  // the child stops when it reaches 0

void Step() {
  if (--steps_left == 0) _exit(kStopped);
}

struct CountedFile {
  sqlite3_file base;
  sqlite3_file* real;  // the real VFS's file, placed right after this one
  bool counted;        // the database or its journal
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->real; }
bool Counted(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->counted; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (Counted(f)) Step();
  return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Counted(f)) Step();
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (Counted(f)) Step();
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) { return Real(f)->pMethods->xUnfetch(Real(f), offset, page); }

const sqlite3_io_methods kCountedMethods = {
    3,     Close,     Read,     Write,       Truncate,  Sync,   FileSize, Lock,     Unlock,
    CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap,
    Fetch, Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* counted = reinterpret_cast<CountedFile*>(file);
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  counted->counted = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  const int rc = real_vfs->xOpen(real_vfs, name, counted->real, flags, out_flags);
  file->pMethods = counted->real->pMethods != nullptr ? &kCountedMethods : nullptr;
  return rc;
}
// The journal's deletion commits: a step before it and one after.
int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  const bool journal = std::string_view(name).ends_with("-journal");
  if (journal) Step();
  const int rc = real_vfs->xDelete(real_vfs, name, sync_dir);
  if (journal) Step();
  return rc;
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return real_vfs->xAccess(real_vfs, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void DlError(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return real_vfs->xDlSym(real_vfs, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return real_vfs->xRandomness(real_vfs, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return real_vfs->xSleep(real_vfs, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return real_vfs->xGetLastError(real_vfs, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs->xCurrentTimeInt64(real_vfs, out); }

sqlite3_vfs counted_vfs;

void RegisterCountedVfs(long stop_at) {
  real_vfs = sqlite3_vfs_find(nullptr);
  steps_left = stop_at;
  counted_vfs = sqlite3_vfs{};
  counted_vfs.iVersion = 2;
  counted_vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + real_vfs->szOsFile;
  counted_vfs.mxPathname = real_vfs->mxPathname;
  counted_vfs.zName = "counted";
  counted_vfs.xOpen = Open;
  counted_vfs.xDelete = Delete;
  counted_vfs.xAccess = Access;
  counted_vfs.xFullPathname = FullPathname;
  counted_vfs.xDlOpen = DlOpen;
  counted_vfs.xDlError = DlError;
  counted_vfs.xDlSym = DlSym;
  counted_vfs.xDlClose = DlClose;
  counted_vfs.xRandomness = Randomness;
  counted_vfs.xSleep = Sleep;
  counted_vfs.xCurrentTime = CurrentTime;
  counted_vfs.xGetLastError = GetLastError;
  counted_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&counted_vfs, 1);
}

// Runs the period (or reverts its latest run) in a child that stops at its
// stop_at-th counted step (0: never); returns the child's exit status.
int RunStoppingAt(const RunOptions& options, bool revert, long stop_at) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (stop_at > 0) RegisterCountedVfs(stop_at);
    try {
      if (revert) RevertPeriod(options);
      else RunPeriod(options);
      std::fflush(nullptr);
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  return WaitStatus(pid);
}

// What is stopped: a re-run that stores loan updates (its rows and fields
// replaced and recorded: the balances changed, so its interest rows change
// and its charges stay), the revert of such a run, and a re-run on a
// database of the schema before the record (migrated in its transaction).
struct Stopped {
  const char* name;
  bool revert;
  bool todays_schema;
  bool keep_going = false;    // a run that leaves out loans without a balance
  bool new_and_gone = false;  // some of the re-run's rows new, some stored ones gone
};

// Every 11th added loan's stored rows deleted (the re-run's are new), every
// 13th's first row stored a second time after its last (gone from the
// re-run's).
constexpr const char* kNewAndGone =
    "DELETE FROM TAB_N WHERE Periodo = '2026-01-M' AND Prestamo LIKE 'G-%'"
    " AND CAST(substr(Prestamo, 3) AS INTEGER) % 11 = 0;"
    " INSERT INTO TAB_N (Periodo, Prestamo, Fila, Concepto, Valor, Run)"
    " SELECT Periodo, Prestamo, Fila + 10, Concepto, Valor, Run FROM TAB_N WHERE Periodo = '2026-01-M'"
    " AND Fila = 1 AND Prestamo LIKE 'G-%' AND CAST(substr(Prestamo, 3) AS INTEGER) % 13 = 0";

void PrintTo(const Stopped& stopped, std::ostream* out) { *out << stopped.name; }

class CrashRun : public ::testing::TestWithParam<Stopped> {};

TEST_P(CrashRun, StoppedAtAnyWriteOrSyncTheDatabaseIsAsBeforeOrFullyCommitted) {
  const std::string base = MakeDatabaseOfManyLoans(kLoans);
  if (GetParam().new_and_gone) ExecuteSql(base, kNewAndGone);
  if (GetParam().revert) {
    ASSERT_EQ(RunDuxamRun({base, "2026-01-M", "--store-loan-updates", "--format", "csv"}).status, 0);
  }
  if (GetParam().todays_schema) MakeTodaysSchema(base);
  // Every 97th added loan without its balance: left out, recorded.
  if (GetParam().keep_going)
    ExecuteSql(base, "DELETE FROM SLDMSP WHERE Prestamo IN (SELECT Prestamo FROM MSP WHERE Prestamo LIKE 'G-%'"
                     " AND CAST(substr(Prestamo, 3) AS INTEGER) % 97 = 0)");
  const RunState before = StateOf(base);

  const std::string copy = TestPath(".copy.db");
  const auto fresh_copy = [&] {
    std::filesystem::remove(copy + "-journal");
    std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
  };
  RunOptions options;
  options.database = copy;
  options.periodo = "2026-01-M";
  options.module_path = DUXAM_MODULE_PATH;
  options.built_module = true;
  options.store_loan_updates = !GetParam().revert;
  options.format = Format::kCsv;
  options.jobs = 4;  // the loans read on reader threads, as a run reads them by default
  options.keep_going = GetParam().keep_going;
  options.max_left_out = kLoans;
  fresh_copy();
  ASSERT_EQ(RunStoppingAt(options, GetParam().revert, 0), 0);
  const RunState committed = StateOf(copy);
  ASSERT_NE(committed, before);
  if (GetParam().keep_going) {
    ASSERT_EQ(SqliteTestDatabase(copy).Query("SELECT count(*) FROM LOANS_LEFT_OUT"),
              (Rows{std::to_string(kLoans / 97)}));
  }

  int stops = 0, as_before = 0;
  for (long n = 1;; ++n) {
    fresh_copy();
    const int status = RunStoppingAt(options, GetParam().revert, n);
    if (status == 0) break;  // the run completed before its n-th step
    ASSERT_EQ(status, kStopped) << "step " << n;
    ++stops;
    const RunState after = StateOf(copy);
    as_before += after == before ? 1 : 0;
    ASSERT_TRUE(after == before || after == committed)
        << "stopped at step " << n << "\nbefore: " << Describe(before) << "\ncommitted: " << Describe(committed)
        << "\nafter: " << Describe(after);
  }
  EXPECT_EQ(StateOf(copy), committed);
  // Stops before the commit point leave the database as before, stops after
  // it (the journal deleted) as committed: both must have happened.
  EXPECT_GT(as_before, 0);
  EXPECT_LT(as_before, stops);
  std::printf("%d stops; %d left the database as before\n", stops, as_before);
}

INSTANTIATE_TEST_SUITE_P(Record, CrashRun,
                         ::testing::Values(Stopped{"rerun", false, false}, Stopped{"revert", true, false},
                                           Stopped{"migration", false, true},
                                           Stopped{"keep_going", false, false, true},
                                           Stopped{"keep_going_migration", false, true, true},
                                           Stopped{"new_and_gone", false, false, false, true},
                                           Stopped{"new_and_gone_revert", true, false, false, true}),
                         [](const ::testing::TestParamInfo<Stopped>& stopped) {
                           return std::string(stopped.param.name);
                         });

}  // namespace
}  // namespace duxam::batch::testing
