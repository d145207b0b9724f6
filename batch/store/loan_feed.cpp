#include "batch/store/loan_feed.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "batch/resource.hpp"
#include "batch/store/stop_at_exit.hpp"

namespace duxam::batch {
namespace {

// A loan as a reader left it: checked, or the InputError it failed with;
// `fatal` for a failure that ended the reading (the database's, or the
// reader's own), after which nothing comes.
struct FedLoan {
  PartLoan part;
  std::exception_ptr error;
  bool fatal = false;
};
using Chunk = std::vector<FedLoan>;

}  // namespace

KeyValue KeyValue::Of(const FieldValue& value) {
  return {value.kind, value.integer, value.real, std::string(value.bytes)};
}

FieldValue KeyValue::View() const { return {kind, integer, real, bytes}; }

std::optional<KeyRange> KeyRanges::Next() {
  if (done_) return std::nullopt;
  KeyRange range{cut_, std::nullopt};
  FieldValue key;
  for (int i = 0; !done_; ++i) {
    if (!keys_->Next(key)) {
      done_ = true;
      break;
    }
    if (i >= kLoansPerRange && key.kind != FieldKind::kNull) {
      cut_ = KeyValue::Of(key);
      range.end = cut_;
      break;
    }
  }
  return range;
}

LoanCompleter CompleteFrom(LoanConcepts concepts) {
  auto shared = std::make_shared<LoanConcepts>(std::move(concepts));
  return [shared](LoanInput& input, const std::optional<InputError>& balance_error) {
    return shared->Complete(input, balance_error);
  };
}

struct LoanFeed::Shared {
  std::unique_ptr<KeySplitter> splitter;
  std::function<std::unique_ptr<RangeReader>()> open_reader;
  LoanCompleter complete;
  std::size_t window;  // ranges taken and not yet handed on, at most

  std::mutex lock;
  std::condition_variable ready;  // a range read, or the last one taken
  std::condition_variable room;   // the calling thread took a range
  std::int64_t taken = 0;         // ranges taken by the readers
  std::int64_t handed = 0;        // ranges handed to the calling thread
  bool split_whole = false;       // no range left to take: `taken` is all
  std::map<std::int64_t, Chunk> read;
  std::atomic<bool> stop{false};

  // The first failure that ended a reader outside its ranges' reading
  // (running out of memory as it handed a range over): nothing may escape a
  // thread, and the range it held never comes, so the calling thread takes
  // it at once.
  std::exception_ptr escaped;

  std::vector<std::thread> threads;
  // A run ended at the module's stop message ends the process with exit()
  // from inside the call: the readers are stopped and joined first.
  std::optional<StopAtExit> at_exit;
  Chunk current;
  std::size_t place = 0;
  std::exception_ptr failure;
};

namespace {

void StopReaders(LoanFeed::Shared& s) {
  {
    const std::lock_guard guard(s.lock);
    s.stop = true;
  }
  s.room.notify_all();
  for (std::thread& thread : s.threads)
    if (thread.joinable()) thread.join();
}

std::atomic<bool> readers_started{false};

}  // namespace

bool ReadersStarted() { return readers_started; }

void NoteReadersStarted() { readers_started = true; }

LoanFeed::LoanFeed(std::unique_ptr<KeySplitter> splitter, int readers,
                   std::function<std::unique_ptr<RangeReader>()> open_reader, LoanCompleter complete)
    : shared_(std::make_unique<Shared>()) {
  shared_->splitter = std::move(splitter);
  shared_->open_reader = std::move(open_reader);
  shared_->complete = std::move(complete);
  // Two ranges a reader: one read ahead while the calling thread takes the
  // other, so that no reader waits on a slow range of another.
  shared_->window = 2 * static_cast<std::size_t>(readers);
  shared_->threads.reserve(static_cast<std::size_t>(readers));
  NoteReadersStarted();
  try {
    for (int i = 0; i < readers; ++i)
      shared_->threads.push_back(StartThread(
          "reader thread " + std::to_string(i + 1) + " of " + std::to_string(readers), [this] { Read(); }));
  } catch (...) {
    StopReaders(*shared_);  // the threads started, when one cannot be
    throw;
  }
  shared_->at_exit.emplace([shared = shared_.get()] { StopReaders(*shared); });
}

LoanFeed::~LoanFeed() {
  shared_->at_exit.reset();
  StopReaders(*shared_);
}

void LoanFeed::Read() {
  try {
    ReadRanges();
  } catch (...) {
    Shared& s = *shared_;
    {
      const std::lock_guard guard(s.lock);
      if (!s.escaped) s.escaped = std::current_exception();
    }
    s.ready.notify_all();
  }
}

// A reader thread: takes the next range, reads it whole, hands it over.
void LoanFeed::ReadRanges() {
  Shared& s = *shared_;
  std::unique_ptr<RangeReader> reader;
  for (;;) {
    std::int64_t number = 0;
    KeyRange range;
    Chunk chunk;
    {
      std::unique_lock guard(s.lock);
      s.room.wait(guard, [&] {
        return s.stop || s.split_whole || static_cast<std::size_t>(s.taken - s.handed) < s.window;
      });
      if (s.stop || s.split_whole) return;
      number = s.taken;
      try {
        std::optional<KeyRange> next = s.splitter->Next();
        if (!next) {
          s.split_whole = true;
          s.ready.notify_all();
          s.room.notify_all();  // the other readers waiting for a range end too
          return;
        }
        range = std::move(*next);
      } catch (...) {
        chunk.push_back({{}, std::current_exception(), true});
      }
      ++s.taken;
      if (!chunk.empty()) {
        s.split_whole = true;
        s.read.emplace(number, std::move(chunk));
        s.ready.notify_all();
        s.room.notify_all();
        return;
      }
    }
    bool fatal = false;
    try {
      // A range holds about KeyRanges::kLoansPerRange loans: the chunk is
      // made that large at once, not moved over as it grows.
      chunk.reserve(KeyRanges::kLoansPerRange + 1);
      if (!reader) reader = s.open_reader();
      reader->Start(range);
      for (;;) {
        if (s.stop) return;
        FedLoan fed;
        try {
          if (!reader->Next(fed.part)) break;
        } catch (const InputError&) {
          fed.error = std::current_exception();
        }
        chunk.push_back(std::move(fed));
      }
    } catch (...) {
      chunk.push_back({{}, std::current_exception(), true});
      fatal = true;
    }
    // Only the range the calling thread takes next wakes it: any other
    // would wake it for nothing (a wake-up costs the waker a system call,
    // and on a virtual machine an interrupt of another processor).
    bool next_to_take = false;
    {
      const std::lock_guard guard(s.lock);
      s.read.emplace(number, std::move(chunk));
      next_to_take = number == s.handed;
    }
    if (next_to_take) s.ready.notify_one();
    if (fatal) return;
  }
}

bool LoanFeed::Next(LoanInput& input) {
  Shared& s = *shared_;
  if (s.failure) std::rethrow_exception(s.failure);
  for (;;) {
    while (s.place == s.current.size()) {
      std::unique_lock guard(s.lock);
      s.ready.wait(guard, [&] {
        return s.escaped || s.read.contains(s.handed) || (s.split_whole && s.handed == s.taken);
      });
      if (s.escaped) {
        s.failure = s.escaped;
        std::rethrow_exception(s.failure);
      }
      const auto found = s.read.find(s.handed);
      if (found == s.read.end()) return false;
      s.current = std::move(found->second);
      s.read.erase(found);
      ++s.handed;
      s.place = 0;
      guard.unlock();
      s.room.notify_one();  // room for one more range: one reader takes it
    }
    FedLoan& fed = s.current[s.place++];
    if (fed.error) {
      if (fed.fatal) s.failure = fed.error;
      std::rethrow_exception(fed.error);
    }
    // The loan and its balance come over; the concept, which the reader
    // left empty, is given in place.
    input.loan = std::move(fed.part.input.loan);
    input.balance = std::move(fed.part.input.balance);
    if (s.complete(input, fed.part.balance_error)) return true;
  }
}

}  // namespace duxam::batch
