// Running out of a resource (memory, threads, file descriptors): such
// failures told apart from the database's, the input's and the output's; a
// reader thread's failure outside its reading brought to the calling
// thread; and duxam-run under real limits, set in the child as ulimit sets
// them: status 9, one message naming the resource, nothing written.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>

#include "batch/resource.hpp"
#include "batch/run/host_services.hpp"
#include "batch/store/loan_feed.hpp"
#include "batch/store/sqlite/sqlite_store.hpp"
#if DUXAM_TEST_MARIADB
#include <errmsg.h>

#include "batch/store/mariadb/mariadb.hpp"
#endif
#include "hostrt.h"
#include "kvrt.h"
#include "program.hpp"
#include "test_database.hpp"

namespace {

// Where allocations through operator new fail: nowhere, on every thread
// but `allocating_thread` (memory runs out on the reader threads alone), or
// everywhere.
enum class Failing { kNowhere, kOtherThreads, kEverywhere };
std::atomic<Failing> failing{Failing::kNowhere};
std::thread::id allocating_thread;

bool AllocationFails() {
  switch (failing.load()) {
    case Failing::kNowhere: return false;
    case Failing::kOtherThreads: return std::this_thread::get_id() != allocating_thread;
    case Failing::kEverywhere: return true;
  }
  return false;
}

// Allocations fail as said while it lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(Failing where) {
    allocating_thread = std::this_thread::get_id();
    failing = where;
  }
  ~FailingAllocations() { failing = Failing::kNowhere; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace

// Not inlined: the compiler would see its callers' `new` meet free().
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (AllocationFails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace duxam::batch::testing {
namespace {

constexpr int kResource = 9;

TEST(ResourceFailures, ErrnosThatAreResources) {
  struct Case {
    int error;
    std::optional<Resource> resource;
  };
  const Case cases[] = {
      {ENOMEM, Resource::kMemory},          {EMFILE, Resource::kFileDescriptors},
      {ENFILE, Resource::kFileDescriptors}, {ENOSPC, std::nullopt},
      {EACCES, std::nullopt},               {EAGAIN, std::nullopt},  // a thread's only where one starts
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceOfErrno(c.error), c.resource) << c.error;
  EXPECT_EQ(ResourceOfThreadStart(EAGAIN), Resource::kThreads);
  EXPECT_EQ(ResourceOfThreadStart(ENOMEM), Resource::kMemory);
  EXPECT_EQ(ResourceOfThreadStart(EINVAL), std::nullopt);
}

// SQLite keeps an errno only for its file operations: another code's is an
// earlier failure's.
TEST(ResourceFailures, SqliteCodesThatAreResources) {
  struct Case {
    const char* kind;
    int rc;
    int system_errno;
    std::optional<Resource> resource;
  };
  const Case cases[] = {
      {"out of memory", SQLITE_NOMEM, 0, Resource::kMemory},
      {"out of memory in a file operation", SQLITE_IOERR_NOMEM, 0, Resource::kMemory},
      {"no descriptor for the file", SQLITE_CANTOPEN, EMFILE, Resource::kFileDescriptors},
      {"no descriptor in the system", SQLITE_CANTOPEN, ENFILE, Resource::kFileDescriptors},
      {"no memory to map the shared memory", SQLITE_IOERR_SHMMAP, ENOMEM, Resource::kMemory},
      {"a file that is not there", SQLITE_CANTOPEN, ENOENT, std::nullopt},
      {"a file that may not be opened", SQLITE_CANTOPEN, EACCES, std::nullopt},
      {"a full disk", SQLITE_IOERR_WRITE, ENOSPC, std::nullopt},
      {"a lock, after a descriptor failure", SQLITE_BUSY, EMFILE, std::nullopt},
      {"not a database", SQLITE_NOTADB, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceOfSqlite(c.rc, c.system_errno), c.resource) << c.kind;
}

// libpq's and dlopen's messages as they give them (the cause after the last
// ": "); a server's words and a name that holds a cause's words are not
// this process's resources.
TEST(ResourceFailures, LibraryMessagesThatAreResources) {
  struct Case {
    const char* message;
    std::optional<Resource> resource;
  };
  const Case cases[] = {
      {"out of memory\n", Resource::kMemory},
      {"cannot allocate memory for input buffer\n", Resource::kMemory},
      {"out of memory allocating GSSAPI buffer (8192)\n", Resource::kMemory},
      {"connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: could not create socket: Too many open "
       "files\n",
       Resource::kFileDescriptors},
      {"connection to server at \"a\" (10.0.0.1), port 5432 failed: Connection refused\n"
       "connection to server at \"b\" (10.0.0.2), port 5432 failed: could not create socket: Too many open files "
       "in system\n",
       Resource::kFileDescriptors},
      {"/opt/m/libduxam.so: cannot open shared object file: Too many open files", Resource::kFileDescriptors},
      {"connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: FATAL:  out of memory\n", std::nullopt},
      {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n",
       std::nullopt},
      {"/out of memory/libduxam.so: cannot open shared object file: No such file or directory", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceOfMessage(c.message), c.resource) << c.message;
}

#if DUXAM_TEST_MARIADB
// MariaDB's connector tells a read buffer it could not grow as a lost
// connection, with its NET marked as stopped by itself (1; a socket that
// failed or closed marks 2) and realloc's ENOMEM left in errno; a socket it
// could not create with the errno in its message.
TEST(ResourceFailures, MariadbConnectorFailuresThatAreResources) {
  struct Case {
    const char* kind;
    unsigned number;
    unsigned char net_error;
    int system_errno;
    const char* message;
    std::optional<Resource> resource;
  };
  const Case cases[] = {
      {"an allocation", CR_OUT_OF_MEMORY, 0, ENOMEM, "Client run out of memory", Resource::kMemory},
      {"a read buffer that could not grow", CR_SERVER_LOST, 1, ENOMEM, "Lost connection to server during query",
       Resource::kMemory},
      {"a connection killed", CR_SERVER_LOST, 2, EAGAIN, "Lost connection to server during query", std::nullopt},
      {"a connection closed, ENOMEM left from before", CR_SERVER_LOST, 2, ENOMEM,
       "Lost connection to server during query", std::nullopt},
      {"a read stopped without ENOMEM", CR_SERVER_LOST, 1, 0, "Lost connection to server during query",
       std::nullopt},
      {"no descriptor for a Unix socket", CR_SOCKET_CREATE_ERROR, 0, 0, "Can't create UNIX socket (24)",
       Resource::kFileDescriptors},
      {"no descriptor in the system for a TCP socket", CR_IPSOCK_ERROR, 0, 0, "Can't create TCP/IP socket (23)",
       Resource::kFileDescriptors},
      {"a socket refused", CR_SOCKET_CREATE_ERROR, 0, EMFILE, "Can't create UNIX socket (13)", std::nullopt},
      {"a server not there, a path that holds an errno", CR_CONNECTION_ERROR, 0, EMFILE,
       "Can't connect to local server through socket '/run/m (24)' (2)", std::nullopt},
      {"the server's own error", 1205, 0, ENOMEM, "Lock wait timeout exceeded; try restarting transaction",
       std::nullopt},
  };
  const std::unique_ptr<MYSQL, void (*)(MYSQL*)> db(mysql_init(nullptr), mysql_close);
  ASSERT_NE(db, nullptr);
  for (const Case& c : cases) {
    db->net.error = c.net_error;
    EXPECT_EQ(my::ResourceOfConnector(db.get(), c.number, c.message, c.system_errno), c.resource) << c.kind;
  }
}
#endif

TEST(ResourceFailures, TheMessageNamesTheResource) {
  EXPECT_STREQ(ResourceError(Resource::kFileDescriptors, "p.db: cannot open", "Too many open files").what(),
               "p.db: cannot open: the process ran out of file descriptors (Too many open files)");
  EXPECT_STREQ(ResourceError(Resource::kMemory, "p.db").what(), "p.db: the process ran out of memory");
  try {
    ThrowIfOutOf(EMFILE, "cannot open out.csv");
    ADD_FAILURE() << "EMFILE is a resource";
  } catch (const ResourceError& e) {
    EXPECT_EQ(e.resource(), Resource::kFileDescriptors);
  }
  EXPECT_NO_THROW(ThrowIfOutOf(ENOENT, "cannot open out.csv"));
}

// Ranges of no loans, as many as asked for.
class EmptyRanges final : public KeySplitter {
 public:
  explicit EmptyRanges(int count) : left_(count) {}
  std::optional<KeyRange> Next() override {
    if (left_ == 0) return std::nullopt;
    --left_;
    return KeyRange{};
  }

 private:
  int left_;
};

class NoLoans final : public RangeReader {
 public:
  void Start(const KeyRange&) override {}
  bool Next(PartLoan&) override { return false; }
};

// A reader that runs out of memory as it opens, and again as it would hand
// the failure over, must not end the process (an exception leaving a
// thread calls std::terminate): the calling thread fails with it, at this
// call and every one after. (A ReaderThreads test: ThreadSanitizer's suite
// runs it.)
TEST(ReaderThreads, AReaderOutOfMemoryFailsTheCallingThread) {
  const FailingAllocations failing_readers(Failing::kOtherThreads);  // from the readers' start
  LoanFeed feed(
      std::make_unique<EmptyRanges>(8), 3, [] { return std::unique_ptr<RangeReader>(std::make_unique<NoLoans>()); },
      [](LoanInput&, const std::optional<InputError>&) { return true; });
  LoanInput input;
  EXPECT_THROW(feed.Next(input), std::bad_alloc);
  EXPECT_THROW(feed.Next(input), std::bad_alloc);
}

// The services the module calls (a balance other than its loan's, the stop
// message) run out of memory inside the call: nothing crosses the module,
// and the run fails with it after the call, not as a bad row.
TEST(ResourceFailures, AServiceOutOfMemoryFailsTheRunAfterTheCall) {
  const std::string db = MakeSampleDatabase();
  SqliteStore store(db, Access::kReadWrite);
  HostServices host(store, {}, OnStop::kContinue);
  struct Case {
    const char* service;
    void (*call)();
  };
  const Case cases[] = {
      {"a balance", [] { O_SLDMSP("M-01", "PER", 0, 0, 0); }},
      {"the stop message", [] { RT_STOP("a stop message too long for a short string"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    bool crossed = false;
    {
      const FailingAllocations failing_all(Failing::kEverywhere);
      try {
        c.call();
      } catch (...) {
        crossed = true;
      }
    }
    EXPECT_FALSE(crossed) << "an exception left the service";
    EXPECT_THROW(host.ThrowCallFailure(), std::bad_alloc);
    EXPECT_NO_THROW(host.ThrowCallFailure()) << "the failure is thrown once";
  }
}

// The limits the child sets on itself before it runs duxam-run; the stack's
// as most systems have it, since each thread's counts against the address
// space.
struct Limits {
  rlim_t address_space = RLIM_INFINITY;
  rlim_t descriptors = RLIM_INFINITY;
};

Outcome RunUnder(const Limits& limits, const std::vector<std::string>& args) {
  return RunDuxamRunWith(args, [&limits] {
    // The standard streams alone, as a shell starts a program.
    if (close_range(3, ~0U, 0) != 0) _exit(127);
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
    stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, rlim_t{8} << 20);
    const auto set = [](int resource, rlim_t limit) {
      const rlimit both{limit, limit};
      return limit == RLIM_INFINITY || setrlimit(resource, &both) == 0;
    };
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || !set(RLIMIT_AS, limits.address_space) ||
        !set(RLIMIT_NOFILE, limits.descriptors))
      _exit(127);
  });
}

// Many more loans than a range holds (512): every reader opens its
// connection.
const std::string& ManyLoans() {
  static const std::string db = [] {
    const std::string path = MakeSampleDatabase(".many.db");
    AddLoans(path, 20'000);
    return path;
  }();
  return db;
}

struct LimitCase {
  const char* kind;
  Limits limits;
  std::vector<std::string> options;
  std::vector<const char*> resources;  // any one of them
  bool jobs_hint;                      // the message says a smaller --jobs needs less
};

// Status 9, one line naming the resource, nothing stored or printed, and no
// -o file made.
void ExpectRanOut(const LimitCase& c, TestDatabase& db) {
  SCOPED_TRACE(c.kind);
  const std::string before = db.Contents();
  const std::string output = TestPath(".rows.csv");
  std::filesystem::remove(output);
  std::vector<std::string> args{db.Argument(), "2026-01-M", "--format", "csv", "-o", output};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome run = RunUnder(c.limits, args);
  EXPECT_EQ(run.status, kResource) << run.err;
  EXPECT_EQ(run.err.rfind("duxam-run: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("; nothing was written\n")) << run.err;
  EXPECT_TRUE(std::any_of(c.resources.begin(), c.resources.end(), [&](const char* resource) {
    return run.err.find(std::string("the process ran out of ") + resource) != std::string::npos;
  })) << run.err;
  EXPECT_EQ(run.err.find("a smaller --jobs needs") != std::string::npos, c.jobs_hint) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(std::filesystem::exists(output));
  db.WaitForOtherSessions();
  EXPECT_TRUE(db.Contents() == before) << "the database changed";
  std::size_t left = 0;  // the output's temporary file beside it
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(output).parent_path()))
    left += entry.path().filename().string().starts_with("." + std::filesystem::path(output).filename().string());
  EXPECT_EQ(left, 0u);
}

// A fresh copy of the database of many loans for each run.
void ExpectRanOutOnManyLoans(const LimitCase& c) {
  SqliteTestDatabase copy(TestPath(".run.db"));
  std::filesystem::copy_file(ManyLoans(), copy.Argument(), std::filesystem::copy_options::overwrite_existing);
  ExpectRanOut(c, copy);
}

// Each reader has a connection of its own: 15 of them, the run's and the
// splitter's, the spool and the output need more than 20 descriptors, a run
// on one thread fewer. With fewer still, the run's own files and the
// module's are what runs out.
TEST(ResourceFailures, RunOutOfFileDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build's UndefinedBehaviorSanitizer checks an object's type through a pipe, "
                  "which a descriptor limit leaves it no room for: it then reports every such object as bad";
#endif
  const LimitCase cases[] = {
      // One descriptor more than a run on one thread needs: the readers'
      // second connection finds none, however few of the readers start
      // before the loans are all read (on two busy cores, some never do).
      {"the readers' connections", {.descriptors = 7}, {"--jobs", "16"}, {"file descriptors"}, true},
      {"the run's own files", {.descriptors = 5}, {"--jobs", "1"}, {"file descriptors"}, false},
      {"the module's file", {.descriptors = 4}, {"--jobs", "1"}, {"file descriptors"}, false},
  };
  for (const LimitCase& c : cases) ExpectRanOutOnManyLoans(c);
  const Outcome one_thread = RunUnder({.descriptors = 7}, {ManyLoans(), "2026-01-M", "--dry-run", "--jobs", "1"});
  EXPECT_EQ(one_thread.status, 0) << one_thread.err;
}

// Address space: each reader thread's stack (8 MiB) and memory arena count
// against it, so 15 readers' stacks alone outgrow 100 MiB; where it runs
// out first, starting a thread or allocating, depends on the machine. The
// sanitizers reserve terabytes of it for their shadow memory, so no limit
// of a few MiB can hold them.
TEST(ResourceFailures, RunOutOfMemoryOrThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit this test sets";
#endif
  ExpectRanOutOnManyLoans({"15 readers' stacks in 100 MiB",
                           {.address_space = rlim_t{100} << 20},
                           {"--jobs", "16"},
                           {"threads", "memory"},
                           true});
}

// A loan whose Base the store must read whole, SQLite, libpq or MariaDB's
// connector: more than the whole limit.
class ResourceOnEveryDatabase : public OnEveryDatabase {};
DUXAM_ON_EVERY_DATABASE(ResourceOnEveryDatabase);

TEST_P(ResourceOnEveryDatabase, AValueBiggerThanTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit this test sets";
#endif
  const auto db = Sample();
  db->Execute(db->Sql("UPDATE MSP SET Base = zeroblob(64 * 1024 * 1024) WHERE Prestamo = 'M-01'",
                      "UPDATE MSP SET Base = repeat('x', 64 * 1024 * 1024) WHERE Prestamo = 'M-01'",
                      // The schema's VARCHAR(64) cannot hold it: an owner's LONGTEXT does.
                      "ALTER TABLE MSP MODIFY Base LONGTEXT NOT NULL DEFAULT '';"
                      "UPDATE MSP SET Base = repeat('x', 64 * 1024 * 1024) WHERE Prestamo = 'M-01'"));
  ExpectRanOut({"a value bigger than the limit", {.address_space = rlim_t{48} << 20}, {"--jobs", "1"}, {"memory"},
                false},
               *db);
}

// One descriptor beyond the standard streams: the database's (SQLite's
// file, a server's socket, opened first) takes it, and the run's own
// temporary file finds none; one more and the run is done.
TEST_P(ResourceOnEveryDatabase, RunOutOfFileDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build's UndefinedBehaviorSanitizer checks an object's type through a pipe, "
                  "which a descriptor limit leaves it no room for: it then reports every such object as bad";
#endif
  const auto db = Sample();
  ExpectRanOut({"the run's own file", {.descriptors = 4}, {"--jobs", "1"}, {"file descriptors"}, false}, *db);
  const Outcome one_more = RunUnder({.descriptors = 5}, {db->Argument(), "2026-01-M", "--dry-run", "--jobs", "1"});
  EXPECT_EQ(one_more.status, 0) << one_more.err;
}

}  // namespace
}  // namespace duxam::batch::testing
