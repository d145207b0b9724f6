// The file of `-o FILE`: what the run writes goes first into a temporary
// file beside FILE (same folder, so that renaming it is atomic), and FILE is
// replaced only by Publish, which the run calls after its commit. Until
// then FILE is as it was; a run that ends early, by an error or an
// exception, removes the temporary file, so FILE is never left half-written.
//
//   OutputFile output("rows.csv");   // creates .rows.csv.XXXXXX beside it
//   write through output.stream() ...
//   output.Finish();                 // flushed and synced: any write error shows here
//   commit
//   output.Publish();                // renamed over rows.csv
//
// The temporary file is created with O_EXCL under a random name (no other
// program's file is ever taken over), with the mode a new file gets from
// the umask, or, when FILE already exists, with FILE's permissions, which
// replacing it keeps. A FILE that exists and is not a regular file (a
// device such as /dev/null, a pipe) cannot be replaced: it is written
// straight away, and Publish has nothing to rename.
//
// A FILE that is a symbolic link stays one: what it leads to is written (the
// temporary file beside that, and renamed over it), as writing through the
// link would; a dangling link gets its target created.
//
// Every failure throws OutputFileError with a message that names FILE; one
// for want of file descriptors or memory as the file is opened throws
// ResourceError (batch/resource.hpp).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "batch/file_names.hpp"
#include "batch/output/output.hpp"

namespace duxam::batch {

// An output error (exit status 7) that names FILE.
class OutputFileError : public OutputError {
 public:
  using OutputError::OutputError;
};

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the output is written (buffered). The first failed write is kept,
  // with its cause, and reported by Finish.
  std::FILE* stream() const { return stream_; }
  // Flushes and syncs the output to the disk and closes it: when it returns,
  // the whole output is safely in the temporary file.
  void Finish();
  // Renames the finished output over FILE (finishing it first if needed),
  // and syncs the folder so that the rename itself is on the disk.
  void Publish();

  const std::string& path() const { return path_; }

 private:
  void CreateTemporary(const struct stat* existing);
  void OpenStream();
  // Closes what is open and removes the temporary file unless published.
  void Discard();
  static ssize_t WriteAll(void* self, const char* data, std::size_t size);
  [[noreturn]] void Fail(const std::string& what, int error);
  // Fail, or ResourceError when the process ran out of descriptors or memory.
  [[noreturn]] void FailToOpen(const std::string& what, int error);

  // FILE as named (in messages), and the file it leads to (the one written).
  std::string Named() const;

  std::string path_;       // FILE
  std::string target_;     // FILE with its links followed
  std::string temporary_;  // beside the target; empty when FILE is written straight away
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int write_error_ = 0;  // the errno of the first failed write
  bool failed_ = false;  // a failure was reported: there is nothing to publish
  bool published_ = false;
};

}  // namespace duxam::batch
