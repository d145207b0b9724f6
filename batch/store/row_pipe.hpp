// Rows handed from one thread to another a batch at a time: the reading of
// a side ahead of its merge, a re-run's rows to the merge that plans its
// writes, a run's rows to their formatting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/store/row_spool.hpp"
#include "batch/store/stop_at_exit.hpp"

namespace duxam::batch {

// What a writer ends its pipe with when it drops the rows unfinished: the
// reader's Next throws it, and the reader stops without a failure.
struct RowsAbandoned {};

// Rows handed from one thread to another a batch at a time, their texts in
// one buffer a batch; at most `ahead` batches wait for the reader, so the
// memory held does not grow with the rows.
class RowPipe {
 public:
  explicit RowPipe(std::size_t ahead) : ahead_(ahead) { filling_.rows.reserve(kRowsPerBatch); }

  // The writer's side: a row, then End after the last, or with the failure
  // that ended the rows. False once the reader has stopped: nothing more is
  // wanted.
  bool Put(const SpooledRow& row) {
    Keep(row, filling_);
    return filling_.rows.size() < kRowsPerBatch || HandOver();
  }
  void End(std::exception_ptr failure = nullptr) {
    filling_.last = true;
    filling_.failure = std::move(failure);
    HandOver();
  }

  // The reader's side: as SideRows::Next, the writer's failure thrown by
  // the Next that reaches it; Stop when no more rows are wanted.
  bool Next(SpooledRow& row) {
    while (place_ == current_.rows.size()) {
      if (current_.last) {
        if (current_.failure) std::rethrow_exception(current_.failure);
        return false;
      }
      Swap();
    }
    const Kept& kept = current_.rows[place_++];
    const char* texts = current_.texts.data();
    row.prestamo = {texts + kept.prestamo, kept.prestamo_size};
    row.empleado = {texts + kept.empleado, kept.empleado_size};
    row.fila = kept.fila;
    row.concepto = {texts + kept.concepto, kept.concepto_size};
    row.n = kept.n;
    row.valor = kept.valor;
    return true;
  }
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kRowsPerBatch = 4096;
  struct Kept {
    std::size_t prestamo, prestamo_size, empleado, empleado_size, concepto, concepto_size;
    std::int64_t fila, n;
    double valor;
  };
  struct Batch {
    std::vector<Kept> rows;
    std::string texts;
    bool last = false;
    std::exception_ptr failure;
  };

  static void Keep(const SpooledRow& row, Batch& batch) {
    const auto text = [&batch](std::string_view t) {
      const std::size_t at = batch.texts.size();
      batch.texts.append(t);
      return at;
    };
    const std::size_t prestamo = text(row.prestamo), empleado = text(row.empleado), concepto = text(row.concepto);
    batch.rows.push_back({prestamo, row.prestamo.size(), empleado, row.empleado.size(), concepto,
                          row.concepto.size(), row.fila, row.n, row.valor});
  }
  // The writer's batch to the reader (waiting for room), and a spare one,
  // emptied with its room kept, to fill next; false once the reader stopped.
  bool HandOver() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || ready_.size() < ahead_; });
    if (stopped_) return false;
    ready_.push_back(std::move(filling_));
    filling_ = Batch();
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
    filling_.rows.clear();
    filling_.texts.clear();
    filling_.last = false;
    filling_.failure = nullptr;
    filling_.rows.reserve(kRowsPerBatch);
    return true;
  }
  // The reader's batch given back, the next one taken (waiting for it).
  void Swap() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    spare_.push_back(std::move(current_));
    current_ = std::move(ready_.front());
    ready_.pop_front();
    place_ = 0;
    lock.unlock();
    changed_.notify_all();
  }

  const std::size_t ahead_;
  Batch filling_;  // the writer's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;   // filled, not yet read
  std::vector<Batch> spare_;  // read, for the writer to fill again
  bool stopped_ = false;
  Batch current_;  // the reader's: its rows from place_ on not yet read
  std::size_t place_ = 0;
};

// Rows given one at a time on the calling thread to `read`, which takes
// them from the pipe on a thread of its own, in their order (a re-run's
// merge, the rows' formatting). Finish ends the rows after the last given
// and waits for `read` to return; dropped unfinished, the rows end
// abandoned (the pipe's Next throws RowsAbandoned, which ends `read`
// without a failure) and the thread is joined, as it is should the process
// exit under it. A `read` that returns early stops the pipe: the rows given
// after are dropped without waiting.
class RowsToThread {
 public:
  // `what` names the thread should it not start (StartThread).
  RowsToThread(const std::string& what, std::size_t ahead, std::function<void(RowPipe&)> read);
  ~RowsToThread() { Stop(false); }
  RowsToThread(const RowsToThread&) = delete;
  RowsToThread& operator=(const RowsToThread&) = delete;

  void Add(const SpooledRow& row) {
    if (open_) open_ = rows_.Put(row);
  }
  void Finish() { Stop(true); }

 private:
  void Stop(bool whole);

  RowPipe rows_;
  bool open_ = true;  // rows are still wanted
  std::thread thread_;
  std::optional<StopAtExit> at_exit_;  // last: made once the thread runs
};

}  // namespace duxam::batch
