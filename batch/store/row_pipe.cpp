/*
 * Runs the reader of a pipe's rows on a thread of its own, ending the pipe before the thread is
 * joined.
 */
#include "batch/store/row_pipe.hpp"

#include <utility>

#include "batch/resource.hpp"

namespace duxam::batch {

RowsToThread::RowsToThread(const std::string& what, std::size_t ahead, std::function<void(RowPipe&)> read)
    : rows_(ahead) {
  thread_ = StartThread(what, [this, read = std::move(read)] {
    try {
      read(rows_);
    } catch (const RowsAbandoned&) {
    }
    // Frees a writer waiting in HandOver for room once `read` has returned early; it would
    // otherwise wait for ever.
    rows_.Stop();
  });
  at_exit_.emplace([this] { Stop(false); });
}

void RowsToThread::Stop(bool whole) {
  if (!thread_.joinable()) return;
  // Must come before the join: a reader waiting in Swap goes on only once it is handed a batch.
  if (open_) rows_.End(whole ? nullptr : std::make_exception_ptr(RowsAbandoned{}));
  open_ = false;
  thread_.join();
}

}  // namespace duxam::batch
