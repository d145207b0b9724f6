#include "batch/store/row_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "batch/resource.hpp"
#include "batch/store/sqlite/sqlite.hpp"

namespace duxam::batch {
namespace {

// Written to the file in pieces of this size.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// A row in the file: each text as its 16-bit length and its bytes, the two
// whole numbers as 32 bits, the amount as its 8 bytes. Texts are checked to
// fit their record fields before they get here.
template <typename T>
void Put(std::vector<char>& out, std::size_t& end, const T& value) {
  std::memcpy(out.data() + end, &value, sizeof value);
  end += sizeof value;
}
void PutText(std::vector<char>& out, std::size_t& end, std::string_view text) {
  Put(out, end, static_cast<std::uint16_t>(text.size()));
  // An empty view may hold no pointer at all, which memcpy may not be given.
  if (text.empty()) return;
  std::memcpy(out.data() + end, text.data(), text.size());
  end += text.size();
}
constexpr std::size_t kMostRowBytes = 3 * (2 + 0xFFFF) + 2 * 4 + 8;

}  // namespace

// A file in the folder that has no name from the start (or loses it at
// once where the file system cannot make one without), so that nothing is
// left behind however the process ends.
std::FILE* OpenTemporaryFile(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/duxam-run-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;  // fdopen's, which the caller reports
    close(fd);
    errno = error;
  }
  return file;
}

std::string TemporarySpace() { return TemporaryFolder(); }

void FailTemporaryFile(const std::string& folder, const char* what, int error) {
  const std::string where = "the temporary space " + folder + ": the run's temporary file: " + what;
  ThrowIfOutOf(error, where);
  throw std::runtime_error(where + ": " + std::strerror(error));
}

// In the temporary space SQLite uses, so that one setting (TMPDIR) moves all
// of a run's temporary files.
RowSpool::RowSpool(Made made) : folder_(TemporarySpace()) {
  if (made == Made::kNow) Make();
}

void RowSpool::Make() {
  file_ = OpenTemporaryFile(folder_);
  if (file_ == nullptr) Fail("cannot create it");
  buffer_.resize(kBufferBytes + kMostRowBytes);
}

void RowSpool::Fail(const char* what) const { FailTemporaryFile(folder_, what, errno); }

RowSpool::~RowSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

void RowSpool::CutShort() const {
  throw std::runtime_error("the temporary space " + folder_ + ": the run's temporary file: cut short");
}

void RowSpool::Add(const SpooledRow& row) {
  if (row.prestamo.size() > 0xFFFF || row.empleado.size() > 0xFFFF || row.concepto.size() > 0xFFFF)
    throw std::logic_error("a spooled text longer than its field");
  if (row.fila < 0 || row.fila > 0xFFFFFFFF || row.n < 0 || row.n > 0xFFFFFFFF)
    throw std::logic_error("a spooled row's place beyond 32 bits");
  if (file_ == nullptr) Make();
  PutText(buffer_, end_, row.prestamo);
  PutText(buffer_, end_, row.empleado);
  Put(buffer_, end_, static_cast<std::uint32_t>(row.fila));
  PutText(buffer_, end_, row.concepto);
  Put(buffer_, end_, static_cast<std::uint32_t>(row.n));
  Put(buffer_, end_, row.valor);
  ++rows_;
  if (end_ >= kBufferBytes) Flush();
}

void RowSpool::Flush() {
  if (end_ > 0 && std::fwrite(buffer_.data(), 1, end_, file_) != end_) Fail("cannot write it");
  end_ = 0;
}

void RowSpool::Rewind() {
  read_ = 0;
  if (file_ == nullptr) return;  // no row yet
  Flush();
  if (std::fflush(file_) != 0) Fail("cannot write it");
  if (std::fseek(file_, 0, SEEK_SET) != 0) Fail("cannot read it back");
  begin_ = end_ = 0;
  read_ = 0;
}

bool RowSpool::Fill(std::size_t count) {
  if (end_ - begin_ >= count) return true;
  if (file_ == nullptr) return false;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  end_ += std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (std::ferror(file_) != 0) Fail("cannot read it back");
  return end_ >= count;
}

std::string_view RowSpool::Take(std::size_t count) {
  if (!Fill(count)) CutShort();
  const std::string_view bytes(buffer_.data() + begin_, count);
  begin_ += count;
  return bytes;
}

bool RowSpool::Next(SpooledRow& row) {
  // A row is read whole into the buffer first, so that its texts stay put.
  if (!Fill(2)) {
    if (end_ != begin_) CutShort();
    return false;
  }
  std::size_t size = 0;
  const auto text_length = [&](std::size_t at) {
    std::uint16_t length = 0;
    if (!Fill(at + 2)) CutShort();
    std::memcpy(&length, buffer_.data() + begin_ + at, 2);
    return static_cast<std::size_t>(length);
  };
  size += 2 + text_length(size);         // Prestamo
  size += 2 + text_length(size);         // Empleado
  size += 4;                             // Fila
  size += 2 + text_length(size) + 4 + 8;  // Concepto, N, Valor
  const std::string_view bytes = Take(size);
  const char* p = bytes.data();
  const auto text = [&p] {
    std::uint16_t length = 0;
    std::memcpy(&length, p, 2);
    const std::string_view t(p + 2, length);
    p += 2 + length;
    return t;
  };
  const auto whole = [&p] {
    std::uint32_t value = 0;
    std::memcpy(&value, p, 4);
    p += 4;
    return static_cast<std::int64_t>(value);
  };
  row.prestamo = text();
  row.empleado = text();
  row.fila = whole();
  row.concepto = text();
  row.n = whole();
  std::memcpy(&row.valor, p, 8);
  ++read_;
  if (on_read_) on_read_(read_);
  return true;
}

}  // namespace duxam::batch
