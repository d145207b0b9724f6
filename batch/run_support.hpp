// What a period run and an explanation share: the run's input, one call with its records loaded, a posted row, and printing a
// query's rows.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/host_services.hpp"
#include "batch/output.hpp"
#include "batch/payroll_database.hpp"

namespace duxam::batch {

// What every loan of the run shares.
struct RunInput {
  PayrollPeriod period;
  PayrollType type;
  HostServices::Variables variables;
};
// Checks the schema, then reads the period, its payroll type and the system
// variables.
RunInput ReadRunInput(PayrollDatabase& db, std::string_view periodo);

// Loads the loan into the records, empties the concept table and its row
// buffer, makes the loan's balance the one the service answers, and calls.
void CallModule(const LoanInput& loan, const RunInput& input, HostServices& host,
                const std::function<void()>& call);

// A row of GLO:TAB_N.
struct PostedRow {
  std::string_view concepto;
  double valor;
};
PostedRow RowOf(const unsigned char* row);

// Prints the statement's rows in the format, its result columns as the
// output's columns; `each` sees every row as it is printed. A table needs
// the widest cell of each column: given in `widths`, or found by a first
// pass over the rows when `widths` is empty.
void PrintQuery(Statement& query, Format format, const std::function<void(const Statement&)>& each,
                std::vector<std::size_t> widths = {});

// The width of a cell in the table format.
std::size_t WidthOf(const Cell& cell);

}  // namespace duxam::batch
