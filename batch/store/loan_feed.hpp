// The loans of a run read and checked on reader threads, each with a
// connection of its own, and handed in key order to the one thread that
// calls the module (the concept table is one per process, so the calls stay
// on that thread). The loans are cut into ranges of the loan key, each of
// about the same count; a reader takes the next range not yet taken, reads
// it whole and hands it over, and the calling thread takes the ranges in
// key order. So the loans, and the bad rows among them, come in the order a
// single cursor gives them, whatever reader read them first.
//
// Only a few ranges are read ahead of the calling thread: the memory held
// does not grow with the period.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "batch/store/field_value.hpp"
#include "batch/store/loader.hpp"
#include "batch/store/payroll_store.hpp"

namespace duxam::batch {

// A loan number as the database holds it (any storage class), kept past
// the row it was read from.
struct KeyValue {
  FieldKind kind = FieldKind::kNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;

  static KeyValue Of(const FieldValue& value);
  FieldValue View() const;
};

// A stretch of the loans in key order: from `first` (none: from the first
// loan) up to `end`, not included (none: through the last loan).
struct KeyRange {
  std::optional<KeyValue> first;
  std::optional<KeyValue> end;
};

// Cuts the loans into ranges in key order, one after the other; used by one
// thread at a time.
class KeySplitter {
 public:
  virtual ~KeySplitter() = default;
  // The range after the last one given; nullopt once the last loan is in one.
  virtual std::optional<KeyRange> Next() = 0;
};

// The loan numbers of a payroll type in key order, as a database walks
// them: each valid until the next call; false after the last.
class KeyCursor {
 public:
  virtual ~KeyCursor() = default;
  virtual bool Next(FieldValue& key) = 0;
};

// The one rule of the ranges, whatever the database: the loans cut every
// kLoansPerRange loans, a cut falling on a number, never on NULL (a range
// from a NULL would hold nothing that sorts after it).
class KeyRanges final : public KeySplitter {
 public:
  static constexpr int kLoansPerRange = 512;
  explicit KeyRanges(std::unique_ptr<KeyCursor> keys) : keys_(std::move(keys)) {}
  std::optional<KeyRange> Next() override;

 private:
  std::unique_ptr<KeyCursor> keys_;
  std::optional<KeyValue> cut_;
  bool done_ = false;
};

// A loan as a reader thread reads it: its fields and its balance checked,
// the balance's fault kept, not thrown; its concept comes on the calling
// thread, in loan order, and is checked before the balance's fault counts.
struct PartLoan {
  LoanInput input;
  std::optional<InputError> balance_error;
};

// A reader thread's own view of the loans: one range at a time, each loan's
// own fields checked (InputError for a bad one, after which the next loan
// comes).
class RangeReader {
 public:
  virtual ~RangeReader() = default;
  virtual void Start(const KeyRange& range) = 0;
  virtual bool Next(PartLoan& part) = 0;
};

// Completes a loan on the calling thread, in the caller's record: its
// concept, then its balance's fault (the reader's) thrown; false for a loan
// to pass over.
using LoanCompleter = std::function<bool(LoanInput& input, const std::optional<InputError>& balance_error)>;

// Completes each loan from `concepts`, read on the calling thread from the
// run's own connection: a bad concept fails the first loan that names it in
// loan order.
LoanCompleter CompleteFrom(LoanConcepts concepts);

// Whether this process has started reader threads, or tried to: a run that
// runs out of a resource after it needs less with a smaller --jobs.
bool ReadersStarted();
// Said by whoever starts reader threads of its own (a re-run's plan beside
// its loans, batch/store/row_match.hpp), before its first connection.
void NoteReadersStarted();

class LoanFeed final : public LoanStream {
 public:
  // `open_reader` is called on each reader thread, which then owns what it
  // opened. The splitter is used under the feed's lock.
  LoanFeed(std::unique_ptr<KeySplitter> splitter, int readers,
           std::function<std::unique_ptr<RangeReader>()> open_reader, LoanCompleter complete);
  ~LoanFeed() override;
  LoanFeed(const LoanFeed&) = delete;
  LoanFeed& operator=(const LoanFeed&) = delete;

  // The next loan in key order; rethrows a bad loan's InputError at its
  // place, and a reader's other failure there and at every call after it.
  // A failure that ended a reader outside its reading (running out of
  // memory) comes at the next call. A reader thread that cannot be started
  // throws ResourceError from the constructor.
  bool Next(LoanInput& input) override;

  struct Shared;

 private:
  // A reader thread's body: ReadRanges, whose every failure goes to the
  // calling thread.
  void Read();
  void ReadRanges();

  std::unique_ptr<Shared> shared_;
};

}  // namespace duxam::batch
