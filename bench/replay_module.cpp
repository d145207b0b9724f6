// The replay module: loaded in the real module's place, it posts for each
// loan exactly the rows the real module posted (the same count, codes and
// amounts, bit for bit) and leaves the loan fields as it left them, read in
// order from the file bench/prepare_replay wrote (DUXAM_REPLAY_ROWS names
// it; its layout in bench/replay_file.hpp). It computes nothing and looks
// nothing up: a run with it prints and stores what the real run does, at
// the batch host's cost alone, so that a period against it shows the
// module's own share.
//
// A loan that is not the next one of the file, a file that cannot be read,
// or one that ends early stops the run: the text goes to RT_STOP, and
// should the host go on, the loan gets a row of amount NaN, which the host
// refuses, so the run fails without storing anything. Loans of the file
// left over after the run's last loan go unnoticed: a module is not told
// that the run ended. It registers as the real one does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bench/replay_file.hpp"
#include "duxam.h"
#include "hostrt.h"
#include "zd90.h"

namespace {

using namespace duxam::bench::replay;

// The file read in blocks: a period's file is tens of megabytes, which the
// run's memory is not to hold.
class Reader {
 public:
  // The file's bytes, opened at the first call.
  bool Open(const char* path) {
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return false;
    const unsigned char* magic = Take(kMagicSize);
    return magic != nullptr && std::memcmp(magic, kMagic, kMagicSize) == 0;
  }

  // The next n bytes (n at most 256), valid until the next Take; nullptr
  // when the file ends first or cannot be read.
  const unsigned char* Take(std::size_t n) {
    if (end_ - begin_ < n) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      end_ += std::fread(buffer_ + end_, 1, sizeof buffer_ - end_, file_);
      if (end_ < n) return nullptr;
    }
    const unsigned char* bytes = buffer_ + begin_;
    begin_ += n;
    return bytes;
  }

 private:
  std::FILE* file_ = nullptr;
  unsigned char buffer_[1 << 16];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

enum class State { kUnopened, kReading, kFailed };

State state = State::kUnopened;
Reader reader;

// Ends the run: the text to the host, and a row it refuses should it go on.
void Fail(const char* text) {
  if (state != State::kFailed) RT_STOP(text);
  state = State::kFailed;
  unsigned char* row = TAB_N_BUFFER();
  std::memcpy(row + TAB_N_CONCEPTO_OFFSET, "NAN", 4);
  const double amount = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(row + TAB_N_VALOR_OFFSET, &amount, sizeof amount);
  TAB_N_ADD();
}

bool Opened() {
  if (state == State::kUnopened) {
    const char* path = std::getenv(kRowsVariable);
    if (path == nullptr || *path == '\0') {
      Fail("replay module: DUXAM_REPLAY_ROWS names no file of rows (bench/prepare_replay writes one)");
      return false;
    }
    if (!reader.Open(path)) {
      Fail("replay module: DUXAM_REPLAY_ROWS names no file of rows that can be read");
      return false;
    }
    state = State::kReading;
  }
  return state == State::kReading;
}

// A text of n bytes from the file, below its room; nullptr when the file
// ends or the length does not fit.
const unsigned char* TakeText(std::size_t room, std::size_t& n) {
  const unsigned char* length = reader.Take(1);
  if (length == nullptr || *length >= room) return nullptr;
  n = *length;
  return reader.Take(n);
}

// The loan in the record must be the file's next.
bool NextLoanIsThisOne() {
  const unsigned char* msp = MSP_RECORD();
  const void* end = std::memchr(msp + MSP_PRESTAMO_OFFSET, '\0', MSP_PRESTAMO_ROOM);
  const std::size_t length = end == nullptr ? MSP_PRESTAMO_ROOM
                                            : static_cast<std::size_t>(static_cast<const unsigned char*>(end) -
                                                                       (msp + MSP_PRESTAMO_OFFSET));
  std::size_t n = 0;
  const unsigned char* key = TakeText(MSP_PRESTAMO_ROOM, n);
  if (key == nullptr) {
    Fail("replay module: the file of rows ends before this loan, or is damaged");
    return false;
  }
  if (n != length || std::memcmp(key, msp + MSP_PRESTAMO_OFFSET, n) != 0) {
    Fail("replay module: this loan is not the next one of the file of rows (another period or database?)");
    return false;
  }
  return true;
}

// The loan fields as the real call left them.
bool PutLoanFields() {
  const unsigned char* fields = reader.Take(kLoanFieldsSize);
  if (fields == nullptr) return false;
  unsigned char* msp = MSP_RECORD();
  std::memcpy(msp + MSP_F_ULT_INT_OFFSET, fields + kFUltIntAt, ZD90_DATE_SIZE);
  std::memcpy(msp + MSP_PER_I_OFFSET, fields + kPerIAt, ZD90_LONG_SIZE);
  return true;
}

bool PostRow() {
  std::size_t n = 0;
  const unsigned char* code = TakeText(TAB_N_CONCEPTO_ROOM, n);
  if (code == nullptr) return false;
  unsigned char* row = TAB_N_BUFFER();
  std::memset(row + TAB_N_CONCEPTO_OFFSET, 0, TAB_N_CONCEPTO_ROOM);
  std::memcpy(row + TAB_N_CONCEPTO_OFFSET, code, n);
  const unsigned char* amount = reader.Take(kAmountSize);
  if (amount == nullptr) return false;
  std::memcpy(row + TAB_N_VALOR_OFFSET, amount, kAmountSize);
  TAB_N_ADD();
  return true;
}

}  // namespace

extern "C" void PLATFORM_CALL DUXAM(void) {
  if (state == State::kFailed) {
    Fail("");
    return;
  }
  if (!Opened() || !NextLoanIsThisOne()) return;
  const unsigned char* count = PutLoanFields() ? reader.Take(1) : nullptr;
  bool whole = count != nullptr;
  const unsigned rows = whole ? *count : 0;  // the byte moves at the next Take
  for (unsigned i = 0; whole && i < rows; ++i) whole = PostRow();
  if (!whole) Fail("replay module: the file of rows ends inside this loan's rows, or is damaged");
}

__attribute__((constructor)) static void RegisterAtLoad() { RT_REGISTER_MODULE("DUXAM"); }
