#include "batch/resource.hpp"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace duxam::batch {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A message's cause comes last, after its context ("could not create
// socket: Too many open files"); what comes before (a path, a host) is not
// read, so that no name can pass for a cause.
std::string_view CauseOf(std::string_view line) {
  const std::size_t colon = line.rfind(": ");
  std::string_view cause = colon == std::string_view::npos ? line : line.substr(colon + 2);
  while (!cause.empty() && (cause.back() == ' ' || cause.back() == '\r')) cause.remove_suffix(1);
  return cause;
}

}  // namespace

std::string_view NameOf(Resource resource) {
  switch (resource) {
    case Resource::kMemory: return "memory";
    case Resource::kThreads: return "threads";
    case Resource::kFileDescriptors: return "file descriptors";
  }
  return "a resource";
}

ResourceError::ResourceError(Resource resource, const std::string& what, const std::string& detail)
    : std::runtime_error(what + ": the process ran out of " + std::string(NameOf(resource)) +
                         (detail.empty() ? "" : " (" + detail + ")")),
      resource_(resource) {}

std::optional<Resource> ResourceOfErrno(int error) {
  switch (error) {
    case ENOMEM: return Resource::kMemory;
    case EMFILE:
    case ENFILE: return Resource::kFileDescriptors;
    default: return std::nullopt;
  }
}

std::optional<Resource> ResourceOfSqlite(int rc, int system_errno) {
  if ((rc & 0xFF) == SQLITE_NOMEM || rc == SQLITE_IOERR_NOMEM) return Resource::kMemory;
  // SQLite keeps the errno of its failed file operations only.
  if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_IOERR) return ResourceOfErrno(system_errno);
  return std::nullopt;
}

std::optional<Resource> ResourceOfThreadStart(int error) {
  // pthread_create's EAGAIN: a limit on threads, or no room for a stack.
  if (error == EAGAIN) return Resource::kThreads;
  return ResourceOfErrno(error);
}

std::thread StartThread(const std::string& what, std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    const auto resource = ResourceOfThreadStart(e.code().value());
    if (!resource) throw;
    throw ResourceError(*resource, what + " cannot be started", e.code().message());
  }
}

std::optional<Resource> ResourceOfMessage(std::string_view message) {
  struct Cause {
    std::string text;  // lower case; a cause that begins with it
    Resource resource;
  };
  const std::array<Cause, 5> causes{{
      {"out of memory", Resource::kMemory},
      {"cannot allocate memory", Resource::kMemory},  // libpq's buffers, and strerror(ENOMEM)
      {Lower(std::strerror(ENOMEM)), Resource::kMemory},
      {Lower(std::strerror(EMFILE)), Resource::kFileDescriptors},
      {Lower(std::strerror(ENFILE)), Resource::kFileDescriptors},
  }};
  // libpq tells each host it tried on a line of its own. A line holding the
  // server's words ("FATAL:  out of memory": libpq sets them off by two
  // blanks) tells of the server's resources, not this process's.
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    const std::string_view line = message.substr(0, end);
    const std::string cause = Lower(CauseOf(line));
    if (line.find(":  ") == std::string_view::npos)
      for (const Cause& c : causes)
        if (!c.text.empty() && cause.starts_with(c.text)) return c.resource;
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
  }
  return std::nullopt;
}

void ThrowIfOutOf(int error, const std::string& what) {
  if (const auto resource = ResourceOfErrno(error)) throw ResourceError(*resource, what, std::strerror(error));
}

}  // namespace duxam::batch
