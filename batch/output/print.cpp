/*
 * Turns a run's rows, or a dry run's changes, into printed text through a RowWriter. Rows take one
 * of two paths into WriteRows: PrintRows replays the spool with widths gathered beforehand, while
 * FormattedRows passes each row to a second thread that writes text into a temporary file, which
 * Print later copies out. PrintChanges walks the changes itself and counts them by kind on the
 * way.
 */
#include "batch/output/print.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <vector>

#include "batch/store/loan_feed.hpp"
#include "batch/store/row_pipe.hpp"

namespace duxam::batch {

// Keeps a running maximum per column, so cells 3, 7 and 5 wide leave 7. Every row must pass here
// before a table is printed, measured with the same decimals that PrintRows will use.
void RowWidths::Widen(const SpooledRow& row) {
  for (std::size_t i = 0; i < std::size(kPrintedColumns); ++i)
    widths_[i] = std::max(widths_[i], WidthOf(kPrintedColumns[i].cell(row), decimals_));
}

namespace {

// The rows of `rows` written in the columns of kPrintedColumns.
template <typename Rows>
void WriteRows(const PrintFormat& print, const RowWidths& widths, Rows& rows) {
  std::vector<OutputColumn> columns;
  for (std::size_t i = 0; i < std::size(kPrintedColumns); ++i)
    columns.push_back({kPrintedColumns[i].name, widths.Widths()[i]});
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  SpooledRow row;
  PrintedCells cells;
  // Next is the one thing asked of Rows, so this loop serves both the rewound spool and the pipe
  // fed by another thread.
  while (rows.Next(row)) {
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kPrintedColumns[i].cell(row);
    writer.Write(cells);
  }
  writer.Finish();
}

}  // namespace

void PrintRows(RowSpool& spool, const PrintFormat& print, const RowWidths& widths) {
  spool.Rewind();
  WriteRows(print, widths, spool);
}

// State shared by the caller and the formatting thread. That thread writes file and failure; Print
// looks at them after rows->Finish().
struct FormattedRows::Work {
  static constexpr std::size_t kBatchesAhead = 8;  // the loans' pass waits for no formatting that keeps up
  std::string folder = TemporarySpace();
  std::FILE* file = nullptr;
  std::exception_ptr failure;
  std::optional<RowsToThread> rows;  // last: its thread uses the rest

  ~Work() {
    // The thread goes first, because it may still be writing to the file closed next. The file is
    // null when the constructor failed to open it.
    rows.reset();
    if (file != nullptr) std::fclose(file);
  }
  // The formatting's thread. Its writes go to the temporary space: a
  // failure is that space's, not the output's.
  void Run(Format format, Decimals decimals, RowPipe& pipe) {
    // Failures are kept for Print to rethrow on the caller's thread. Abandoned rows are no failure
    // and leave nothing behind; an OutputError is turned into the temporary folder's error, with
    // errno copied before other calls can change it.
    try {
      WriteRows({{file, "the run's formatted rows"}, format, decimals}, RowWidths(decimals), pipe);
    } catch (const RowsAbandoned&) {
    } catch (const OutputError&) {
      const int error = errno;
      try {
        FailTemporaryFile(folder, "cannot write it", error);
      } catch (...) {
        failure = std::current_exception();
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

FormattedRows::FormattedRows(Format format, Decimals decimals) : work_(std::make_unique<Work>()) {
  work_->file = OpenTemporaryFile(work_->folder);
  if (work_->file == nullptr) FailTemporaryFile(work_->folder, "cannot create it", errno);
  // Started because the run may use more threads than one: a smaller
  // --jobs needs fewer.
  NoteReadersStarted();
  // Comes after the file is open, since the thread may use it at once. The raw pointer stays valid
  // because Work lives on the heap and its destructor ends the thread.
  work_->rows.emplace("the thread formatting the run's rows", Work::kBatchesAhead,
                      [work = work_.get(), format, decimals](RowPipe& pipe) { work->Run(format, decimals, pipe); });
}

// Defined here because unique_ptr needs the complete Work to delete it.
FormattedRows::~FormattedRows() = default;

void FormattedRows::Add(const SpooledRow& row) { work_->rows->Add(row); }

void FormattedRows::Print(Destination out) {
  work_->rows->Finish();
  if (work_->failure) std::rethrow_exception(work_->failure);
  // A stream that was written to must be flushed or repositioned before it is read, and the flush
  // also brings out a late write error such as a full disk.
  if (std::fflush(work_->file) != 0 || std::fseek(work_->file, 0, SEEK_SET) != 0)
    FailTemporaryFile(work_->folder, "cannot read it back", errno);
  std::vector<char> piece(std::size_t{1} << 20);
  for (;;) {
    const std::size_t read = std::fread(piece.data(), 1, piece.size(), work_->file);
    // Tested before the zero check, so that a read error is not taken for the end. A file of 2.5
    // MiB comes as pieces of 1, 1 and 0.5 MiB, then 0.
    if (std::ferror(work_->file) != 0) FailTemporaryFile(work_->folder, "cannot read it back", errno);
    if (read == 0) break;
    WriteOutput(out, {piece.data(), read});
  }
  FlushOutput(out);
}

namespace {

std::array<Cell, std::size(kChangeColumns)> CellsOf(const RowChange& change) {
  std::array<Cell, std::size(kChangeColumns)> cells;
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kChangeColumns[i].cell(change);
  return cells;
}

}  // namespace

ChangeCounts PrintChanges(const Changes& changes, const PrintFormat& print) {
  std::vector<OutputColumn> columns;
  for (const ChangeColumn& column : kChangeColumns) columns.push_back({column.name});
  // A table needs the widest cell of each column first.
  if (print.format == Format::kTable)
    changes([&](const RowChange& change) {
      const auto cells = CellsOf(change);
      for (std::size_t i = 0; i < cells.size(); ++i)
        columns[i].width = std::max(columns[i].width, WidthOf(cells[i], print.decimals));
    });
  RowWriter writer(print.out, print.format, std::move(columns), print.decimals);
  // A change that is neither "new" nor "changed" counts as gone.
  ChangeCounts counts;
  changes([&](const RowChange& change) {
    writer.Write(CellsOf(change));
    (change.change == "new" ? counts.added : change.change == "changed" ? counts.changed : counts.gone) += 1;
  });
  writer.Finish();
  return counts;
}

void FillChangeCounts(JsonSummary& json, const ChangeCounts& counts) {
  json.Whole("new", counts.added);
  json.Whole("changed", counts.changed);
  json.Whole("gone", counts.gone);
}

}  // namespace duxam::batch
