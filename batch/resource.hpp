// The process ran out of a resource: memory, threads or file descriptors.
// Such a failure is the machine's (a limit such as ulimit's, or a machine
// that is full), not the database's, the input's or the output's: it ends
// the run with status 9 and one message naming the resource, whichever
// thread met it, and is told apart here from the failures it would
// otherwise pass for.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace duxam::batch {

enum class Resource { kMemory, kThreads, kFileDescriptors };

// "memory", "threads", "file descriptors".
std::string_view NameOf(Resource resource);

// "WHAT: the process ran out of RESOURCE (DETAIL)"; no detail: no brackets.
class ResourceError : public std::runtime_error {
 public:
  ResourceError(Resource resource, const std::string& what, const std::string& detail = {});
  Resource resource() const { return resource_; }

 private:
  Resource resource_;
};

// The resource an errno says the process ran out of: ENOMEM memory,
// EMFILE and ENFILE file descriptors; none for any other.
std::optional<Resource> ResourceOfErrno(int error);

// The resource behind an SQLite result code: SQLITE_NOMEM (and
// SQLITE_IOERR_NOMEM) memory; SQLITE_CANTOPEN or an SQLITE_IOERR whose
// system errno (sqlite3_system_errno) is one of ResourceOfErrno's.
std::optional<Resource> ResourceOfSqlite(int rc, int system_errno);

// The resource a starting thread lacked (std::thread's system_error):
// EAGAIN threads, else as ResourceOfErrno.
std::optional<Resource> ResourceOfThreadStart(int error);

// A thread started to run `body`; one that cannot start for want of a
// resource is ResourceError "WHAT cannot be started", as every thread of a
// run is told.
std::thread StartThread(const std::string& what, std::function<void()> body);

// The resource a library's own message of a failure names, for libraries
// that tell it only in words: libpq's messages of the client's side ("out
// of memory", "cannot allocate memory for ...", a socket's "Too many open
// files") and dlopen's; the cause is read after the last ": " of a line,
// and a line holding a server's words is not read. The program never sets
// a locale, so these, and the system's texts they carry (strerror's), are
// the untranslated ones.
std::optional<Resource> ResourceOfMessage(std::string_view message);

// Throws ResourceError naming `what` when `error` is one of
// ResourceOfErrno's, with the system's text; returns otherwise.
void ThrowIfOutOf(int error, const std::string& what);

}  // namespace duxam::batch
