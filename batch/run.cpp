#include "batch/run.hpp"

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>

#include "batch/payroll_database.hpp"
#include "batch/progress.hpp"
#include "batch/row_spool.hpp"
#include "batch/run_support.hpp"
#include "duxam.h"
#include "zd90.h"

namespace duxam::batch {
namespace {

// The module, loaded the way a host loads it: by path, then DUXAM by name.
// It stays loaded for the life of the process.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw ModuleError("cannot load the module: " + std::string(dlerror()));
    proc_ = reinterpret_cast<DUXAM_PROC>(dlsym(handle, "DUXAM"));
    if (proc_ == nullptr) throw ModuleError(path + ": the module exports no DUXAM");
  }
  void Call() const { proc_(); }

 private:
  DUXAM_PROC proc_ = nullptr;
};

// The loans' filled fields wait in the connection's temporary database
// until the last loan has passed (the rows wait in a RowSpool): a bad loan
// leaves the payroll database untouched.
constexpr const char* kRunLoansTable = R"sql(
  CREATE TEMP TABLE run_loans (Prestamo TEXT, F_Ult_Int TEXT, Per_I INTEGER);
)sql";

// The comparison of a dry run. A row is matched by loan, concept code and
// N, its place among that loan's rows of the same code (a loan can post two
// rows under one code). The stored rows are copied with their N into the
// temporary database, and both sides get an index on the match, so that a
// million-loan comparison stays a sequence of index lookups.
constexpr const char* kCompareTables = R"sql(
  CREATE TEMP TABLE run_rows (Prestamo TEXT, Concepto TEXT, N INTEGER, Valor REAL);
  CREATE TEMP TABLE old_rows (Prestamo TEXT, Concepto TEXT, N INTEGER, Valor REAL);
)sql";
constexpr const char* kStoredRows = R"sql(
  INSERT INTO temp.old_rows (Prestamo, Concepto, N, Valor)
  SELECT t.Prestamo, t.Concepto,
         (SELECT count(*) FROM main.TAB_N e
          WHERE e.Periodo = t.Periodo AND e.Prestamo = t.Prestamo AND e.Concepto = t.Concepto
            AND e.Fila <= t.Fila),
         t.Valor
  FROM main.TAB_N t WHERE t.Periodo = ?1
)sql";
constexpr const char* kMatchIndexes = R"sql(
  CREATE INDEX temp.old_rows_match ON old_rows (Prestamo, Concepto, N);
  CREATE INDEX temp.run_rows_match ON run_rows (Prestamo, Concepto, N);
)sql";
constexpr const char* kChangesQuery = R"sql(
  SELECT 'new' AS Change, r.Prestamo, r.Concepto, NULL AS Old, r.Valor AS New
    FROM temp.run_rows r
    WHERE NOT EXISTS (SELECT 1 FROM temp.old_rows o
                      WHERE o.Prestamo = r.Prestamo AND o.Concepto = r.Concepto AND o.N = r.N)
  UNION ALL
  SELECT 'changed', r.Prestamo, r.Concepto, o.Valor, r.Valor
    FROM temp.run_rows r JOIN temp.old_rows o
      ON o.Prestamo = r.Prestamo AND o.Concepto = r.Concepto AND o.N = r.N
    WHERE o.Valor IS NOT r.Valor
  UNION ALL
  SELECT 'gone', o.Prestamo, o.Concepto, o.Valor, NULL
    FROM temp.old_rows o
    WHERE NOT EXISTS (SELECT 1 FROM temp.run_rows r
                      WHERE r.Prestamo = o.Prestamo AND r.Concepto = o.Concepto AND r.N = o.N)
  ORDER BY 2, 3, 1
)sql";

// An amount as a REAL column gives it back: -0.0 comes back as 0.0. The
// printed rows are those the database holds.
double AsStored(double valor) { return valor == 0 ? 0.0 : valor; }

// Copies the spooled rows into the comparison's table.
void LoadRunRows(Database& db, RowSpool& spool) {
  Statement add(db, "INSERT INTO temp.run_rows (Prestamo, Concepto, N, Valor) VALUES (?1, ?2, ?3, ?4)");
  spool.Rewind();
  SpooledRow row;
  while (spool.Next(row)) {
    add.BindUnchanged(1, row.prestamo).BindUnchanged(2, row.concepto).Bind(3, row.n).Bind(4, row.valor);
    add.Step();
    add.Reset();
  }
}

// Writes the spooled rows into TAB_N under the period, in the table's key
// order (loan, then Fila), as they were spooled. They go in by statements of
// many rows each: within one statement SQLite keeps its place in the table
// and appends each row without searching for it from the top again.
constexpr std::size_t kRowsPerInsert = 256;

// "INSERT ... VALUES (?1, ?2, ?3, ?4, ?5), (?1, ?6, ...)" of `rows` rows:
// the period is ?1 of every row. Built from a count, never from input.
std::string InsertRowsSql(std::size_t rows) {
  std::string sql = "INSERT INTO main.TAB_N (Periodo, Prestamo, Fila, Concepto, Valor) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t first = 2 + 4 * i;
    sql += (i > 0 ? ", (?1" : "(?1");
    for (std::size_t p = first; p < first + 4; ++p) sql += ", ?" + std::to_string(p);
    sql += ")";
  }
  return sql;
}

void WriteRows(Database& db, RowSpool& spool, std::string_view periodo) {
  Statement many(db, InsertRowsSql(kRowsPerInsert));
  Statement one(db, InsertRowsSql(1));
  many.Bind(1, periodo);
  one.Bind(1, periodo);
  // The rows that do not fill a last statement of many go one at a time.
  const auto in_full_batches = spool.Rows() - spool.Rows() % static_cast<std::int64_t>(kRowsPerInsert);
  // A batch's texts are kept here until its statement has run, bound where
  // they stand: the spool's buffer moves on as it is read. Each string keeps
  // its room from batch to batch.
  std::vector<std::string> prestamos(kRowsPerInsert), conceptos(kRowsPerInsert);
  spool.Rewind();
  SpooledRow row;
  for (std::int64_t i = 0; spool.Next(row); ++i) {
    const bool batched = i < in_full_batches;
    Statement& insert = batched ? many : one;
    const std::size_t place = batched ? static_cast<std::size_t>(i) % kRowsPerInsert : 0;
    prestamos[place] = row.prestamo;
    conceptos[place] = row.concepto;
    const int first = 2 + 4 * static_cast<int>(place);
    insert.BindUnchanged(first, prestamos[place])
        .Bind(first + 1, row.fila)
        .BindUnchanged(first + 2, conceptos[place])
        .Bind(first + 3, row.valor);
    if (place + 1 == (batched ? kRowsPerInsert : 1)) {
      insert.Step();
      insert.Reset();
    }
  }
}

// Prints the spooled rows: Prestamo, Empleado, Fila, Concepto, Valor.
void PrintRows(RowSpool& spool, Format format, const std::vector<std::size_t>& widths) {
  std::vector<OutputColumn> columns{{"Prestamo"}, {"Empleado"}, {"Fila"}, {"Concepto"}, {"Valor"}};
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].width = widths[i];
  RowWriter writer(stdout, format, std::move(columns));
  spool.Rewind();
  SpooledRow row;
  std::array<Cell, 5> cells;
  while (spool.Next(row)) {
    cells = {row.prestamo, row.empleado, row.fila, row.concepto, AsStored(row.valor)};
    writer.Write(cells);
  }
  writer.Finish();
}

// The code a row carries when the module posts a concept code: what the
// row's CSTRING field holds of it.
std::string_view PostedCode(std::string_view code) {
  return code.substr(0, std::min<std::size_t>(code.size(), TAB_N_CONCEPTO_ROOM - 1));
}

struct Totals {
  std::int64_t loans = 0;
  std::int64_t rows = 0;
  double interest = 0;
  double charge = 0;
  std::int64_t loans_without_row = 0;
  std::int64_t loans_updated = 0;
};

// Counts a row as interest or charge. The module posts the interest row
// first: of two rows, the first is interest; a single row is interest when
// it carries the interest code.
void Count(Totals& totals, const LoanConcept& loan_concept, std::size_t rows, std::size_t index,
           std::string_view concepto, double valor) {
  const bool interest =
      rows == 2 ? index == 0 : concepto == PostedCode(loan_concept.cpt_int);
  (interest ? totals.interest : totals.charge) += valor;
}

void PrintSummary(const RunOptions& options, const Totals& totals, const HostServices& host,
                  std::chrono::steady_clock::duration elapsed, const std::string& extra) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::fprintf(stderr, "duxam-run: period %s%s\n", Quoted(options.periodo).c_str(),
               options.dry_run ? " (dry run: nothing written)" : "");
  std::fprintf(stderr, "  loans read         %lld\n", static_cast<long long>(totals.loans));
  std::fprintf(stderr, "  rows %-13s %lld\n", options.dry_run ? "computed" : "posted",
               static_cast<long long>(totals.rows));
  std::fprintf(stderr, "  total interest     %s\n", FormatAmount(totals.interest).c_str());
  std::fprintf(stderr, "  total charge       %s\n", FormatAmount(totals.charge).c_str());
  std::fprintf(stderr, "  loans with no row  %lld\n", static_cast<long long>(totals.loans_without_row));
  if (options.store_loan_updates)
    std::fprintf(stderr, "  loans updated      %lld\n", static_cast<long long>(totals.loans_updated));
  if (host.Stops() > 0) std::fprintf(stderr, "  stop messages      %d\n", host.Stops());
  if (!extra.empty()) std::fputs(extra.c_str(), stderr);
  std::fprintf(stderr, "  elapsed            %.3f s\n", seconds);
}

}  // namespace

void CreateDatabase(const std::string& path) {
  PayrollDatabase db(path, Access::kCreate);
  db.CreateSchema();
}

void RunPeriod(const RunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  // A module that cannot be loaded fails the run before the database is opened.
  const LoadedModule module(options.module_path);

  PayrollDatabase db(options.database, options.dry_run ? Access::kReadOnly : Access::kReadWrite);
  // Every read of the run sees one state of the database; a run that writes
  // holds the write lock from the start, so nothing can change under it.
  Transaction transaction(db.Db(), options.dry_run ? "BEGIN" : "BEGIN IMMEDIATE");
  const RunInput input = ReadRunInput(db, options.periodo);
  HostServices host(db.Db(), input.variables, options.on_stop);
  // Page caches of 8 MiB for the payroll database and for the run's tables
  // keep a million-loan run well inside 64 MiB while sparing it most spills.
  db.Db().Execute("PRAGMA main.cache_size = -8192; PRAGMA temp.cache_size = -8192");
  db.Db().Execute(kRunLoansTable);
  RowSpool spool;
  Statement add_update(db.Db(),
                       "INSERT INTO temp.run_loans (Prestamo, F_Ult_Int, Per_I) VALUES (?1, ?2, ?3)");

  Totals totals;
  // The widest cell of each printed column (Prestamo, Empleado, Fila,
  // Concepto, Valor), so that a table is printed in one pass.
  std::vector<std::size_t> widths(5, 0);
  const auto widen = [&](std::size_t column, const Cell& cell) {
    widths[column] = std::max(widths[column], WidthOf(cell));
  };
  Progress progress([&] { return db.CountLoans(input.type.tipo_nomina); });
  host.SetProgress(&progress);
  auto loans = db.Loans(input.type.tipo_nomina);
  LoanInput in;
  while (loans.Next(in)) {
    CallModule(in, input, host, [&] { module.Call(); });
    const std::size_t rows = TAB_N_COUNT();
    for (std::size_t i = 0; i < rows; ++i) {
      const PostedRow row = RowOf(TAB_N_ROW(i));
      std::int64_t same_code = 1;  // the row's N: 1 + earlier rows of the loan under its code
      for (std::size_t j = 0; j < i; ++j) same_code += RowOf(TAB_N_ROW(j)).concepto == row.concepto ? 1 : 0;
      spool.Add({in.loan.prestamo, in.loan.empleado, static_cast<std::int64_t>(i + 1), row.concepto,
                 same_code, row.valor});
      Count(totals, in.loan_concept, rows, i, row.concepto, row.valor);
      if (options.format == Format::kTable) {
        widen(0, std::string_view(in.loan.prestamo));
        widen(1, std::string_view(in.loan.empleado));
        widen(2, static_cast<std::int64_t>(i + 1));
        widen(3, row.concepto);
        widen(4, AsStored(row.valor));
      }
    }
    totals.rows += static_cast<std::int64_t>(rows);
    totals.loans_without_row += rows == 0 ? 1 : 0;
    if (options.store_loan_updates) {
      const LoanUpdate update = ReadLoanUpdate();
      if (update.f_ult_int != in.loan.f_ult_int || update.per_i != in.loan.per_i) {
        const std::optional<std::string> date = IsoDate(update.f_ult_int);
        if (!date && update.f_ult_int != DateBytes{0, 0, 0, 0})
          throw std::runtime_error("the module left MSP:F_Ult_Int of loan " +
                                   Quoted(in.loan.prestamo) + " holding no real date");
        add_update.Bind(1, in.loan.prestamo);
        if (date) add_update.Bind(2, *date); else add_update.BindNull(2);
        add_update.Bind(3, static_cast<std::int64_t>(update.per_i));
        add_update.Step();
        add_update.Reset();
        ++totals.loans_updated;
      }
    }
    progress.Update(++totals.loans);
  }
  progress.Clear();

  std::string extra;
  if (options.dry_run) {
    db.Db().Execute(kCompareTables);
    LoadRunRows(db.Db(), spool);
    Statement(db.Db(), kStoredRows).Bind(1, options.periodo).Step();
    db.Db().Execute(kMatchIndexes);
    Statement changes(db.Db(), kChangesQuery);
    std::int64_t added = 0, changed = 0, gone = 0;
    PrintQuery(changes, options.format, [&](const Statement& row) {
      const std::string_view change = row.Column(0).bytes;
      (change == "new" ? added : change == "changed" ? changed : gone) += 1;
    });
    extra = "  against the stored rows: " + std::to_string(added) + " new, " + std::to_string(changed) +
            " changed, " + std::to_string(gone) + " gone\n";
  } else {
    // One transaction: the period's earlier rows go, the run's come in, and
    // the loans' filled fields with them when asked for.
    Statement(db.Db(), "DELETE FROM main.TAB_N WHERE Periodo = ?1").Bind(1, options.periodo).Step();
    WriteRows(db.Db(), spool, options.periodo);
    if (options.store_loan_updates)
      Statement(db.Db(),
                "UPDATE main.MSP SET F_Ult_Int = u.F_Ult_Int, Per_I = u.Per_I"
                " FROM temp.run_loans AS u WHERE MSP.Prestamo = u.Prestamo")
          .Step();
    // Committed only when the rows went out whole.
    PrintRows(spool, options.format, widths);
    transaction.Commit();
  }
  PrintSummary(options, totals, host, std::chrono::steady_clock::now() - start, extra);
}

}  // namespace duxam::batch
