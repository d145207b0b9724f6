#include "batch/store/database_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "batch/file_names.hpp"

namespace duxam::batch {
namespace {

namespace fs = std::filesystem;

// A path with its links followed, the folders' as well as the last name's,
// as SQLite makes a database's full name: "" when that cannot be known.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path followed = FollowLinks(path, error);
  if (error) return "";
  // Absolute first: of a relative path none of whose folders exists
  // (a bare name that is not there), weakly_canonical keeps it relative.
  const fs::path absolute = fs::absolute(followed, error);
  if (error) return "";
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? "" : resolved.string();
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open descriptor `fd` is the file at `path`.
bool DescriptorIs(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return fstat(fd, &open_file) == 0 && stat(path.c_str(), &named) == 0 && SameInode(open_file, named);
}

}  // namespace

std::vector<DatabaseFile> SqliteFiles(const std::string& database) {
  const std::string resolved = Resolved(database);
  const std::string name = resolved.empty() ? database : resolved;
  return {{name, "the database itself"},
          {name + "-journal", "the database's rollback journal"},
          {name + "-wal", "the database's write-ahead log"},
          {name + "-shm", "the database's shared-memory index"}};
}

std::optional<OutputOnDatabase> FindOutputOnDatabase(const std::vector<DatabaseFile>& files,
                                                     const std::string& output_file) {
  struct Stream {
    int fd;
    std::string_view name;
  };
  constexpr std::array<Stream, 2> kStreams{{{STDERR_FILENO, "standard error"}, {STDOUT_FILENO, "standard output"}}};
  for (const Stream& stream : kStreams)
    for (const DatabaseFile& file : files)
      if (DescriptorIs(stream.fd, file.path))
        return OutputOnDatabase{stream.fd == STDERR_FILENO,
                                std::string(stream.name) + " is " + std::string(file.what) + ": " + file.path};
  if (output_file.empty()) return std::nullopt;
  const std::string resolved = Resolved(output_file);
  for (const DatabaseFile& file : files)
    if (SameFile(output_file, file.path) || (!resolved.empty() && resolved == file.path))
      return OutputOnDatabase{false, "-o names " + std::string(file.what) + ": " + output_file};
  return std::nullopt;
}

}  // namespace duxam::batch
