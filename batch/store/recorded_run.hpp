// A run as the store's record gives it, whatever database holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duxam::batch {

// A loan a run left out (--keep-going): the loan, the bad row (its table,
// its key and field as the message names them) or, for an amount that is
// not finite, the code and the amount posted, and the message printed.
struct LeftOutLoan {
  std::optional<std::string> prestamo;  // none: MSP's loan number is no text
  std::string table, key, field;
  std::optional<std::string> concepto;
  std::optional<double> amount;
  std::string message;
};

// A run as the record keeps it; what run 0 ("before the record") does not
// know is empty.
struct RunRecord {
  std::int64_t run = 0;
  std::optional<std::string> periodo;
  std::string action;                  // "run", "revert of run N", "before the record"
  std::optional<std::int64_t> reverts;  // a revert: the run it undid
  std::optional<std::string> started, finished;  // UTC, ISO 8601
  std::optional<std::string> user, host, note, version, module, module_sha256, options;
  // The rows it posted (computed), and what became of the period's stored
  // rows: replaced by a changed one (rows_replaced), left as they were
  // (rows_unchanged), written where none was (rows_new), removed
  // (rows_gone). A run recorded before schema version 4 replaced every
  // stored row of its loans: rows_replaced counts them, the other three
  // are none.
  std::optional<std::int64_t> loans_read, rows_posted, rows_replaced;
  std::optional<std::int64_t> rows_unchanged, rows_new, rows_gone;
  std::optional<double> interest, charge, total;
  // The loans the run was limited to (--loan); none: every loan of the period.
  std::optional<std::vector<std::string>> loans;
  // The loans it left out (--keep-going), counted in RUNS.Left_Out (none
  // for a run recorded before the count) and each kept in LOANS_LEFT_OUT.
  std::optional<std::int64_t> left_out;
  std::vector<LeftOutLoan> left_out_loans;
};

}  // namespace duxam::batch
