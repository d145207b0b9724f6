#include "batch/output/output_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "batch/resource.hpp"

namespace duxam::batch {
namespace {

constexpr int kAttempts = 100;  // names taken by chance before giving up
constexpr std::size_t kBufferSize = 64 * 1024;

// The folder of a path as open() takes it ("." for a bare name), and the
// name within it.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six random letters or digits for a temporary name.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the name still differs by process and
    // time; O_EXCL keeps it safe either way.
    const auto mix =
        static_cast<unsigned long>(getpid()) * 2654435761UL ^ static_cast<unsigned long>(std::time(nullptr));
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) throw OutputFileError("the output file's name is empty");
  try {
    std::error_code error;
    const std::filesystem::path target = FollowLinks(path_, error);
    if (error) Fail("cannot follow the links of", error.value());
    target_ = target.string();
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail("cannot write", EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
      fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) FailToOpen("cannot open", errno);
    } else {
      CreateTemporary(exists ? &existing : nullptr);
    }
    OpenStream();
  } catch (...) {
    Discard();  // no destructor runs for an object that was never made
    throw;
  }
}

void OutputFile::CreateTemporary(const struct stat* existing) {
  const std::string stem = FolderOf(target_) + "/." + NameOf(target_) + ".";
  for (int attempt = 0; fd_ < 0 && attempt < kAttempts; ++attempt) {
    temporary_ = stem + RandomSuffix();
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    FailToOpen("cannot create a temporary file beside", error);
  }
  if (existing != nullptr && fchmod(fd_, existing->st_mode & 07777) != 0)
    Fail("cannot give the temporary file the permissions of", errno);
}

// A stream whose every write goes through WriteAll, which keeps the cause
// of a failure that the stream's error flag alone would lose.
void OutputFile::OpenStream() {
  cookie_io_functions_t io{};
  io.write = &OutputFile::WriteAll;
  stream_ = fopencookie(this, "w", io);
  if (stream_ == nullptr) FailToOpen("cannot open", errno);
  // Rows are written a line at a time: fewer, larger writes.
  std::setvbuf(stream_, nullptr, _IOFBF, kBufferSize);
}

ssize_t OutputFile::WriteAll(void* self, const char* data, std::size_t size) {
  auto& file = *static_cast<OutputFile*>(self);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(file.fd_, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (file.write_error_ == 0) file.write_error_ = n < 0 ? errno : EIO;
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(written);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!published_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::Finish() {
  if (failed_) throw OutputFileError(path_ + " was not written whole: it is not replaced");
  if (stream_ == nullptr) return;
  int error = 0;
  if (std::fclose(stream_) != 0 || write_error_ != 0) error = write_error_ != 0 ? write_error_ : EIO;
  stream_ = nullptr;
  // A device or a pipe may not sync; only a file that replaces FILE must be.
  if (error == 0 && !temporary_.empty() && fsync(fd_) != 0) error = errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) Fail("cannot write", error);
}

void OutputFile::Publish() {
  Finish();
  if (published_ || temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
  published_ = true;
  const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = folder < 0 ? errno : fsync(folder) != 0 ? errno : 0;
  if (folder >= 0) close(folder);
  if (error != 0) Fail("cannot sync the folder of", error);
}

std::string OutputFile::Named() const {
  return target_.empty() || target_ == path_ ? path_ : path_ + " (a link to " + target_ + ")";
}

// Opening comes before the run stores anything: a want of descriptors or
// memory there is the process's, not the output's.
void OutputFile::FailToOpen(const std::string& what, int error) {
  ThrowIfOutOf(error, what + " " + Named());
  Fail(what, error);
}

void OutputFile::Fail(const std::string& what, int error) {
  failed_ = true;
  throw OutputFileError(what + " " + Named() + ": " + std::strerror(error));
}

}  // namespace duxam::batch
