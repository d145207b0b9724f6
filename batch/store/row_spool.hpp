// The rows of a run, kept in an unnamed temporary file (in SQLite's
// temporary folder: TemporaryFolder()) while the loans pass
// and read back once the last loan has passed: to be written into the
// database, compared with the stored rows, and printed. A run of a million
// loans holds one loan's rows at a time in memory, and the file goes with
// the process however it ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duxam::batch {

// One row as it was spooled: its loan, its place among the loan's rows
// (Fila, 1 first), and N, its place among the loan's rows of the same code.
struct SpooledRow {
  std::string_view prestamo;
  std::string_view empleado;
  std::int64_t fila = 0;
  std::string_view concepto;
  std::int64_t n = 0;
  double valor = 0;
};

// The folder of a run's temporary files: SQLite's (TemporaryFolder()), so
// that one setting (TMPDIR) moves them all.
std::string TemporarySpace();
// An unnamed file in that folder, gone with the process however it ends;
// nullptr where it cannot be made (errno says why). And a failure of such
// a file, named as the temporary space's ("the temporary space FOLDER: the
// run's temporary file: WHAT"), `error` the errno it failed with.
std::FILE* OpenTemporaryFile(const std::string& folder);
[[noreturn]] void FailTemporaryFile(const std::string& folder, const char* what, int error);

class RowSpool {
 public:
  // The file made now, so that a run that cannot have one fails before its
  // first loan; or with the first row, so that a spool that stays empty
  // (most re-runs' replaced rows) takes no file and no buffer.
  enum class Made { kNow, kAtFirstRow };
  explicit RowSpool(Made made = Made::kNow);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Adds one row; the rows of a loan are added one after the other, in
  // their order.
  void Add(const SpooledRow& row);
  // The number of rows added.
  std::int64_t Rows() const { return rows_; }

  // Reads the rows back in the order they were added: Rewind, then Next
  // until it returns false. A row's texts stay valid until the next call.
  void Rewind();
  bool Next(SpooledRow& row);

  // Called after each row read, with the rows read since Rewind: the
  // progress of whoever reads them (the database's writes, the comparison).
  // Empty: nothing is called.
  void OnRead(std::function<void(std::int64_t)> observer) { on_read_ = std::move(observer); }

 private:
  // Throw the failure, naming the temporary space.
  [[noreturn]] void Fail(const char* what) const;
  [[noreturn]] void CutShort() const;
  void Make();
  void Flush();
  // Makes `count` unread bytes available in the buffer; false at the end.
  bool Fill(std::size_t count);
  std::string_view Take(std::size_t count);

  std::string folder_;
  std::FILE* file_ = nullptr;
  std::int64_t rows_ = 0;
  std::int64_t read_ = 0;  // since Rewind
  std::function<void(std::int64_t)> on_read_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // reading: the first unread byte
  std::size_t end_ = 0;    // the buffer's bytes in use
};

}  // namespace duxam::batch
