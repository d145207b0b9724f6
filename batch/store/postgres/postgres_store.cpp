#include "batch/store/postgres/postgres_store.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <span>

#include "batch/display_width.hpp"
#include "batch/resource.hpp"
#include "batch/store/loan_feed.hpp"
#include "batch/store/row_spool.hpp"
#include "batch/store/server_words.hpp"
#include "batch/store/shell_quote.hpp"
#include "batch/store/store_checks.hpp"
#include "batch/store/store_record.hpp"
#include "batch/store/store_statement.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {
namespace {

using pg::Param;
using pg::Result;

// The texts of a result's first column, a name a row.
std::vector<std::string> FirstColumn(const Result& result) {
  std::vector<std::string> texts;
  for (int r = 0; r < result.Rows(); ++r) texts.emplace_back(result.Text(r, 0));
  return texts;
}

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

Param Text(std::string_view text) { return std::string(text); }

// A parameter of the store's as the server takes it: a text.
Param ParamOf(const FieldValue& value) {
  switch (value.kind) {
    case FieldKind::kNull: return std::nullopt;
    case FieldKind::kInteger: return pg::Whole(value.integer);
    case FieldKind::kReal: return pg::Real(value.real);
    case FieldKind::kText:
    case FieldKind::kBlob: return Text(value.bytes);
  }
  return std::nullopt;
}

template <std::size_t N>
std::array<FieldValue, N> Columns(const Result& result, int row, int first) {
  std::array<FieldValue, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = result.Value(row, first + static_cast<int>(i));
  return values;
}

// The loans of a payroll type ($1), each with its balance; a missing
// balance comes back as NULLs. Loan numbers in byte order, as SQLite sorts
// them: `byte_order` says that MSP.Prestamo's own collation sorts so, and
// then the loans are ordered by it, which lets the server walk the keys'
// indexes of MSP and SLDMSP and send the first loan at once; any other
// collation needs COLLATE "C", a sort of every loan before the first comes.
// `narrower` narrows the loans by $2.
// The loan number as the loans are ordered and their ranges cut.
std::string LoanKey(bool byte_order) { return byte_order ? "m.Prestamo" : "m.Prestamo COLLATE \"C\""; }

std::string LoanQuery(bool byte_order, std::string_view narrower = "") {
  return "SELECT " + ColumnList("m", kMspColumns) + ", " + ColumnList("s", kSldmspColumns) +
         " FROM MSP m"
         " LEFT JOIN SLDMSP s ON s.Prestamo = m.Prestamo AND s.Codigo = m.Codigo"
         " WHERE m.Tipo_Nomina = $1" +
         std::string(narrower) + " ORDER BY " + LoanKey(byte_order);
}

// The loans of a range of the key, narrowed by `narrower` (its bounds $2,
// $3), each loan's balance looked up by its key: a few hundred loans, where
// the planner, misled by a range that spans a bound of its histogram, may
// otherwise choose to hash the whole of SLDMSP (OFFSET 0 keeps the lookup
// a lookup).
std::string RangeLoanQuery(bool byte_order, std::string_view narrower) {
  return "SELECT " + ColumnList("m", kMspColumns) + ", " + ColumnList("s", kSldmspColumns) +
         " FROM MSP m"
         " LEFT JOIN LATERAL (SELECT " + ColumnList("b", kSldmspColumns) +
         " FROM SLDMSP b WHERE b.Prestamo = m.Prestamo AND b.Codigo = m.Codigo OFFSET 0) s ON TRUE"
         " WHERE m.Tipo_Nomina = $1" +
         std::string(narrower) + " ORDER BY " + LoanKey(byte_order);
}

// The loan numbers of a payroll type ($1) in the loans' order.
std::string LoanKeyQuery(bool byte_order) {
  return "SELECT m.Prestamo FROM MSP m WHERE m.Tipo_Nomina = $1 ORDER BY " + LoanKey(byte_order);
}

// Whether the Prestamo column of `table` (MSP's, TAB_N's) has a collation
// that sorts as bytes: libc's C or POSIX, named by the column or as the
// database's default (a server before version 15 has no datlocprovider:
// libc is its only provider). Anything else, or a catalog that does not
// say, counts as another order.
bool LoanNumbersInByteOrder(pg::Connection& db, std::string_view table = "msp") {
  const Result order = db.Query(R"sql(
    SELECT CASE WHEN c.collname = 'default' AND c.collnamespace = 'pg_catalog'::regnamespace
                THEN coalesce(to_jsonb(d) ->> 'datlocprovider', 'c') = 'c' AND d.datcollate IN ('C', 'POSIX')
                ELSE c.collprovider = 'c' AND c.collcollate IN ('C', 'POSIX') END IS TRUE
      FROM pg_attribute a JOIN pg_collation c ON c.oid = a.attcollation
      CROSS JOIN pg_database d
      WHERE a.attrelid = to_regclass($1) AND a.attname = 'prestamo' AND d.datname = current_database()
  )sql", {Text(table)});
  return order.Rows() == 1 && order.Text(0, 0) == "t";
}

// The run's own tables, in the session's temporary schema, made before the
// run's transaction begins (a read-only transaction creates none; writing
// into a temporary table it allows). The loans' filled fields wait in
// memory until the last loan has passed, then go into run_loans; run_scope
// holds the loans a run is limited to (--loan), run_removed the stored rows
// a re-run removes (StageRemovedRows).
constexpr const char* kRunTables = R"sql(
  CREATE TEMP TABLE run_loans (Prestamo TEXT, F_Ult_Int DATE, Per_I INTEGER, Old_F_Ult_Int DATE, Old_Per_I INTEGER);
  CREATE TEMP TABLE run_scope (Prestamo TEXT PRIMARY KEY);
  CREATE TEMP TABLE run_left_out (Prestamo TEXT PRIMARY KEY);
  CREATE TEMP TABLE run_removed (Prestamo TEXT, Fila BIGINT, PRIMARY KEY (Prestamo, Fila));
)sql";

// The period's stored rows (TAB_N as t) a run replaces, compares or counts:
// every loan's, or, when the run is limited (bit 1 of `scope`,
// PayrollStore::Scope), the named loans' only; without those it leaves out
// (bit 2, run_left_out: --keep-going). `scope` is the parameter's place, or
// (InScopeOf) the value's text.
std::string InScopeOf(const std::string& scope) {
  const std::string p = scope + "::integer";
  return " AND ((" + p + " & 1) = 0 OR t.Prestamo IN (SELECT Prestamo FROM pg_temp.run_scope))" +
         " AND ((" + p + " & 2) = 0 OR t.Prestamo NOT IN (SELECT Prestamo FROM pg_temp.run_left_out))";
}
std::string InScope(int scope) { return InScopeOf("$" + std::to_string(scope)); }

// The types that hold the run's values as they are: a REAL only in DOUBLE
// PRECISION, a whole number in INTEGER or BIGINT, a text (a loan field's
// value as it was, too) in TEXT or VARCHAR (whose length the server checks
// at the write), a date in DATE.
bool TypeHolds(std::string_view type, Holds holds) {
  switch (holds) {
    case Holds::kText:
    case Holds::kAny: return type == "text" || type.starts_with("character varying");
    case Holds::kWhole: return type == "integer" || type == "bigint";
    case Holds::kReal: return type == "double precision";
    case Holds::kDate: return type == "date";
  }
  return false;
}

// What a relation (pg_class as c) is, as messages name it.
constexpr const char* kKindName =
    "CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' WHEN 'm' THEN 'materialized view'"
    " WHEN 'f' THEN 'foreign table' WHEN 'S' THEN 'sequence' ELSE 'relation' END";

// A column as messages name it: one the run writes as the program spells
// it (the server holds unquoted names in lower case), so that the message
// reads as SQLite's; any other as the server holds it.
std::string ProgramSpelling(const WrittenTable& written, const std::string& name) {
  for (const WrittenColumn& c : written.columns)
    if (Lower(c.name) == name) return std::string(c.name);
  return name;
}

// The loan and its balance of row `r` of a LoanQuery (or RangeLoanQuery),
// checked; the balance's fault kept.
void ReadLoanRow(const Result& rows, int r, LoanInput& input, std::optional<InputError>& balance_error) {
  constexpr int kSldmspFirst = static_cast<int>(kMspColumns.size());
  ReadLoanColumns(Columns<kMspColumns.size()>(rows, r, 0), Columns<kSldmspColumns.size()>(rows, r, kSldmspFirst),
                  input, balance_error);
}

// The loan of row `r`, then its concept; the balance's fault counts only
// after the concept's. False for a loan passed over (its concept was found
// bad at an earlier loan).
bool ReadLoan(const Result& rows, int r, LoanConcepts& concepts, LoanInput& input) {
  std::optional<InputError> balance_error;
  ReadLoanRow(rows, r, input, balance_error);
  return concepts.Complete(input, balance_error);
}

// The rows of a server-side cursor declared on `db`, a batch at a time:
// each batch is asked for ahead, when the one before comes, so that the
// server makes it while the rows before are used. The connection answers
// other statements between two batches. The cursor is closed at the end.
class CursorRows {
 public:
  CursorRows(pg::Connection& db, std::string name, const std::string& query, const std::vector<Param>& params,
             int rows_per_fetch)
      : db_(db),
        name_(std::move(name)),
        fetch_("FETCH FORWARD " + std::to_string(rows_per_fetch) + " FROM " + name_),
        rows_per_fetch_(rows_per_fetch) {
    db_.Query("DECLARE " + name_ + " NO SCROLL CURSOR FOR " + query, params);
    db_.SendAhead(fetch_.c_str());
  }
  ~CursorRows() {
    // A failed transaction has closed it already, and the run ends anyway.
    try {
      if (!db_.Lost()) db_.Query("CLOSE " + name_);
    } catch (const DatabaseError&) {
    }
  }
  CursorRows(const CursorRows&) = delete;
  CursorRows& operator=(const CursorRows&) = delete;

  // The next row: its result and place in it, valid until the next call;
  // nullopt after the last.
  std::optional<int> Next() {
    if (!rows_ || row_ == rows_->Rows()) {
      if (done_) return std::nullopt;
      rows_.emplace(db_.Ahead());
      row_ = 0;
      done_ = rows_->Rows() < rows_per_fetch_;
      if (!done_) db_.SendAhead(fetch_.c_str());
      if (rows_->Rows() == 0) return std::nullopt;
    }
    return row_++;
  }
  const Result& Rows() const { return *rows_; }

 private:
  pg::Connection& db_;
  const std::string name_;
  const std::string fetch_;
  const int rows_per_fetch_;
  std::optional<Result> rows_;
  int row_ = 0;
  bool done_ = false;
};

// The loans of a payroll type on the run's own connection, through a
// cursor: the connection answers the module's lookups (a balance, a loan)
// between two batches.
class LoanCursor final : public LoanStream {
 public:
  LoanCursor(pg::Connection& db, std::string_view tipo_nomina, bool byte_order, LoanConcepts concepts)
      : rows_(db, "duxam_loans", LoanQuery(byte_order), {Text(tipo_nomina)}, 1000), concepts_(std::move(concepts)) {}

  bool Next(LoanInput& input) override {
    for (;;) {
      const std::optional<int> row = rows_.Next();
      if (!row) return false;
      if (ReadLoan(rows_.Rows(), *row, concepts_, input)) return true;
    }
  }

 private:
  CursorRows rows_;
  LoanConcepts concepts_;
};

// A reader's connection: in a REPEATABLE READ READ ONLY transaction of its
// own that sees exactly the run's snapshot (`snapshot`, as
// pg_export_snapshot named it), for the whole run.
std::unique_ptr<pg::Connection> SnapshotReader(const std::string& uri, const std::optional<std::string>& schema,
                                               const std::string& snapshot) {
  auto db = std::make_unique<pg::Connection>(uri, schema, false);
  // SET takes no parameter: the name, the server's own, is checked to be
  // a snapshot's (hexadecimal digits and dashes) before it goes in.
  db->Execute(("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT '" + snapshot + "'").c_str());
  return db;
}

// The loan numbers of a payroll type in key order, through a cursor on a
// reader's connection of their own.
class SnapshotKeyCursor final : public KeyCursor {
 public:
  SnapshotKeyCursor(std::unique_ptr<pg::Connection> db, std::string_view tipo_nomina, bool byte_order)
      : db_(std::move(db)), rows_(*db_, "duxam_keys", LoanKeyQuery(byte_order), {Text(tipo_nomina)}, 10'000) {}
  bool Next(FieldValue& key) override {
    const std::optional<int> row = rows_.Next();
    if (!row) return false;
    key = rows_.Rows().Value(*row, 0);
    return true;
  }

 private:
  std::unique_ptr<pg::Connection> db_;
  CursorRows rows_;
};

// The loans of one range of the key at a time, on a reader's connection.
class SnapshotRangeReader final : public RangeReader {
 public:
  SnapshotRangeReader(std::unique_ptr<pg::Connection> db, std::string tipo_nomina, bool byte_order)
      : db_(std::move(db)), tipo_nomina_(std::move(tipo_nomina)), byte_order_(byte_order) {}
  // The server sorts NULL after every number: loans without one belong to
  // the last range.
  void Start(const KeyRange& range) override {
    std::vector<Param> params{tipo_nomina_};
    std::string narrower;
    const auto bound = [&](const KeyValue& key, const char* comparison) {
      params.push_back(ParamOf(key.View()));
      return LoanKey(byte_order_) + comparison + "$" + std::to_string(params.size());
    };
    if (range.first)
      narrower += range.end ? " AND " + bound(*range.first, " >= ")
                            : " AND (" + bound(*range.first, " >= ") + " OR m.Prestamo IS NULL)";
    if (range.end) narrower += " AND " + bound(*range.end, " < ");
    rows_.emplace(db_->Query(RangeLoanQuery(byte_order_, narrower), params));
    row_ = 0;
  }
  bool Next(PartLoan& part) override {
    if (row_ == rows_->Rows()) return false;
    ReadLoanRow(*rows_, row_++, part.input, part.balance_error);
    return true;
  }

 private:
  std::unique_ptr<pg::Connection> db_;
  std::string tipo_nomina_;
  bool byte_order_;
  std::optional<Result> rows_;
  int row_ = 0;
};

// The readers' connections, opened on the calling thread and each taken by
// one reader thread.
class ReaderConnections {
 public:
  explicit ReaderConnections(std::vector<std::unique_ptr<pg::Connection>> connections)
      : connections_(std::move(connections)) {}
  std::unique_ptr<pg::Connection> Take() {
    const std::lock_guard guard(lock_);
    std::unique_ptr<pg::Connection> taken = std::move(connections_.back());
    connections_.pop_back();
    return taken;
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<pg::Connection>> connections_;
};

// RUNS's columns in the order of kRunsWritten; User is a reserved word.
std::string RunsColumns(std::span<const WrittenColumn> columns = kRunsWritten) {
  std::string list;
  for (const WrittenColumn& c : columns)
    list += (list.empty() ? "" : ", ") + (c.name == "User" ? std::string("\"user\"") : std::string(c.name));
  return list;
}

// "$1, $2, ..., $n".
std::string Placeholders(std::size_t n) {
  std::string list;
  for (std::size_t i = 1; i <= n; ++i) list += (i > 1 ? ", $" : "$") + std::to_string(i);
  return list;
}

// The payroll's tables, as batch/store/postgres/schema_postgres.sql names them.
constexpr const char* kSchemaTables =
    "'tnm', 'cpr', 'cmp', 'msp', 'sldmsp', 'vsv', 'tab_n', 'runs', 'tab_n_replaced', 'msp_replaced', "
    "'schema_version', 'loans_left_out'";

// The lock's fixed first key: "DUXR" as four bytes.
constexpr std::uint32_t kLockNamespace = 0x44555852;

// The store's statements (batch/store/store_statement.hpp) in PostgreSQL's
// words. Texts are sorted as bytes (COLLATE "C"), as SQLite sorts them.
std::string SqlOf(StoreStatement statement) {
  switch (statement) {
    case StoreStatement::kPeriod: return "SELECT " + ColumnList("t", kCprColumns) + " FROM CPR t WHERE t.Periodo = $1";
    case StoreStatement::kType:
      return "SELECT " + ColumnList("t", kTnmColumns) + " FROM TNM t WHERE t.Tipo_Nomina = $1";
    case StoreStatement::kVariables:
      return "SELECT " + ColumnList("v", kVsvColumns) +
             " FROM VSV v WHERE v.Tipo_Nomina = '' OR v.Tipo_Nomina = $1 ORDER BY v.Tipo_Nomina <> ''";
    case StoreStatement::kCountLoans: return "SELECT count(*) FROM MSP WHERE Tipo_Nomina = $1";
    // One loan: the order does not matter.
    case StoreStatement::kLoanByNumber: return LoanQuery(false, " AND m.Prestamo = $2");
    case StoreStatement::kConcept: return "SELECT " + ColumnList("c", kCmpColumns) + " FROM CMP c WHERE c.Codigo = $1";
    case StoreStatement::kBalance:
      return "SELECT " + ColumnList("s", kSldmspColumns) + " FROM SLDMSP s WHERE s.Prestamo = $1 AND s.Codigo = $2";
    case StoreStatement::kObjectKind:
      return "SELECT " + std::string(kKindName) + " FROM pg_class c WHERE c.oid = to_regclass($1)";
    case StoreStatement::kHasColumn:
      return "SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass($1) AND a.attnum > 0"
             " AND NOT a.attisdropped AND lower(a.attname) = lower($2)";
    case StoreStatement::kAddScopeLoan:
      return "INSERT INTO pg_temp.run_scope (Prestamo) VALUES ($1) ON CONFLICT DO NOTHING";
    case StoreStatement::kAddLeftOutLoan:
      return "INSERT INTO pg_temp.run_left_out (Prestamo) VALUES ($1) ON CONFLICT DO NOTHING";
    case StoreStatement::kCountRows: return "SELECT count(*) FROM TAB_N t WHERE t.Periodo = $1" + InScope(2);
    // RUNS.Run is an INTEGER or a BIGINT (CheckWrittenTables).
    case StoreStatement::kLargestRun:
      return "SELECT coalesce(max(Run), 0), CASE WHEN pg_typeof(max(Run)) = 'integer'::regtype THEN 2147483647"
             " ELSE 9223372036854775807 END FROM RUNS";
    // Runs of two periods may store at once: their numbers come from
    // RUNS.Run's identity, which no snapshot holds back (a failed run leaves
    // a gap). Its next value is read (with the USAGE that nextval needs)
    // and not taken, so that a run refused before it stores leaves no gap;
    // NULL past the sequence's end. A RUNS made without one has no row.
    case StoreStatement::kOwnRunNumberAhead:
      return R"sql(
        SELECT CASE WHEN pg_sequence_last_value(q.seq) IS NULL THEN s.seqstart
                    WHEN pg_sequence_last_value(q.seq) > s.seqmax - s.seqincrement THEN NULL
                    ELSE pg_sequence_last_value(q.seq) + s.seqincrement END
          FROM (SELECT pg_get_serial_sequence('runs', 'run')::regclass AS seq) q
          JOIN pg_sequence s ON s.seqrelid = q.seq
      )sql";
    case StoreStatement::kTakeOwnRunNumber:
      return "SELECT nextval(q.seq) FROM (SELECT pg_get_serial_sequence('runs', 'run') AS seq) q"
             " WHERE q.seq IS NOT NULL";
    case StoreStatement::kUnrecordedPeriodRun:
      return "SELECT t.Run FROM TAB_N t WHERE t.Periodo = $1 AND t.Run NOT IN (SELECT Run FROM RUNS) LIMIT 1";
    case StoreStatement::kRunNumbers: return "SELECT Run FROM RUNS";
    case StoreStatement::kUnrecordedReplacedBy: return UnrecordedRunSql("TAB_N_REPLACED", "Replaced_By", "RUNS");
    case StoreStatement::kUnrecordedFieldsRun: return UnrecordedRunSql("MSP_REPLACED", "Run", "RUNS");
    case StoreStatement::kLatestRun:
      return "SELECT " + RunsColumns() + " FROM RUNS WHERE Periodo = $1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRuns:
      return "SELECT " + RunsColumns() +
             " FROM RUNS WHERE $1::text IS NULL OR Periodo = $1::text OR Run = 0 ORDER BY Run DESC";
    case StoreStatement::kInsertRun:
      return "INSERT INTO RUNS (" + RunsColumns() + ") VALUES (" + Placeholders(std::size(kRunsWritten)) + ")";
    case StoreStatement::kLatestRunBeforeLeftOut:
      return "SELECT " + RunsColumns(kRunsWrittenBeforeLeftOut) +
             ", NULL, NULL, NULL, NULL FROM RUNS WHERE Periodo = $1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRunsBeforeLeftOut:
      return "SELECT " + RunsColumns(kRunsWrittenBeforeLeftOut) +
             ", NULL, NULL, NULL, NULL FROM RUNS WHERE $1::text IS NULL OR Periodo = $1::text OR Run = 0"
             " ORDER BY Run DESC";
    case StoreStatement::kLatestRunBeforeCounts:
      return "SELECT " + RunsColumns(kRunsWrittenBeforeCounts) +
             ", NULL, NULL, NULL FROM RUNS WHERE Periodo = $1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRunsBeforeCounts:
      return "SELECT " + RunsColumns(kRunsWrittenBeforeCounts) +
             ", NULL, NULL, NULL FROM RUNS WHERE $1::text IS NULL OR Periodo = $1::text OR Run = 0"
             " ORDER BY Run DESC";
    case StoreStatement::kInsertLeftOut:
      return "INSERT INTO LOANS_LEFT_OUT (Run, Place, Prestamo, Source_Table, Source_Key, Field, Concepto, Amount,"
             " Message) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
    case StoreStatement::kLeftOutBy:
      return "SELECT Prestamo, Source_Table, Source_Key, Field, Concepto, Amount, Message"
             " FROM LOANS_LEFT_OUT WHERE Run = $1 ORDER BY Place";
    // In byte order, as SQLite sorts them, whatever the column's collation.
    case StoreStatement::kPeriods:
      return "SELECT c.Periodo, c.Tipo_Nomina, c.F_Ini, c.F_Fin FROM CPR c ORDER BY c.Periodo COLLATE \"C\"";
    case StoreStatement::kLoansByType: return "SELECT m.Tipo_Nomina, count(*) FROM MSP m GROUP BY m.Tipo_Nomina";
    case StoreStatement::kRowsByPeriod: return "SELECT t.Periodo, count(*) FROM TAB_N t GROUP BY t.Periodo";
    case StoreStatement::kLatestRunByPeriod:
      return "SELECT DISTINCT ON (r.Periodo) r.Periodo, r.Run, r.Finished, r.\"user\" FROM RUNS r"
             " WHERE r.Run > 0 AND r.Periodo IS NOT NULL ORDER BY r.Periodo, r.Run DESC";
    // The loan fields' values are kept as texts.
    case StoreStatement::kKeepReplacedFields:
      return R"sql(
        INSERT INTO MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)
        SELECT $1::bigint, Prestamo, 'F_Ult_Int', Old_F_Ult_Int::text, F_Ult_Int::text FROM pg_temp.run_loans
          WHERE Old_F_Ult_Int IS DISTINCT FROM F_Ult_Int
        UNION ALL
        SELECT $1::bigint, Prestamo, 'Per_I', Old_Per_I::text, Per_I::text FROM pg_temp.run_loans
          WHERE Old_Per_I IS DISTINCT FROM Per_I
      )sql";
    case StoreStatement::kUpdateLoanFields:
      return "UPDATE MSP SET F_Ult_Int = u.F_Ult_Int, Per_I = u.Per_I"
             " FROM pg_temp.run_loans AS u WHERE MSP.Prestamo = u.Prestamo";
    case StoreStatement::kKeepRevertedFields:
      return "INSERT INTO MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)"
             " SELECT $2::bigint, Prestamo, Field, New_Value, Old_Value FROM MSP_REPLACED WHERE Run = $1";
    case StoreStatement::kPutBackFUltInt:
      return "UPDATE MSP SET F_Ult_Int = r.Old_Value::date FROM MSP_REPLACED r"
             " WHERE r.Run = $1 AND r.Field = 'F_Ult_Int' AND r.Prestamo = MSP.Prestamo";
    case StoreStatement::kPutBackPerI:
      return "UPDATE MSP SET Per_I = r.Old_Value::integer FROM MSP_REPLACED r"
             " WHERE r.Run = $1 AND r.Field = 'Per_I' AND r.Prestamo = MSP.Prestamo";
    case StoreStatement::kReplacedOutside:
      return "SELECT t.Periodo, t.Prestamo FROM TAB_N_REPLACED t WHERE t.Replaced_By = $1"
             " AND (t.Periodo IS DISTINCT FROM $2 OR ($3::integer <> 0 AND t.Prestamo NOT IN"
             " (SELECT Prestamo FROM pg_temp.run_scope))) LIMIT 1";
    // Each staged row looked up by TAB_N's key, one at a time (a lateral
    // read with LIMIT, a row's ctid by a subquery of its own): a join
    // would read the period whole for the few rows a re-run removes. TAB_N
    // is a plain table (CheckWrittenTable), where a ctid names one row.
    case StoreStatement::kKeepRemovedRows:
      return "INSERT INTO TAB_N_REPLACED (" + ColumnList("", kCurrentSchema.rows.columns) + ", Replaced_By) SELECT " +
             ColumnList("r", kCurrentSchema.rows.columns) + ", $2::bigint FROM pg_temp.run_removed d CROSS JOIN LATERAL"
             " (SELECT " + ColumnList("t", kCurrentSchema.rows.columns) +
             " FROM TAB_N t WHERE t.Periodo = $1 AND t.Prestamo = d.Prestamo AND t.Fila = d.Fila LIMIT 1) r";
    case StoreStatement::kDeleteRemovedRows:
      return "DELETE FROM TAB_N WHERE ctid = ANY (ARRAY(SELECT (SELECT t.ctid FROM TAB_N t WHERE t.Periodo = $1"
             " AND t.Prestamo = d.Prestamo AND t.Fila = d.Fila) FROM pg_temp.run_removed d))";
    // Every value kept is a text.
    case StoreStatement::kLoanFieldsToRevert:
      return R"sql(
        SELECT r.Prestamo, r.Field, r.New_Value, r.Old_Value,
               (CASE r.Field WHEN 'F_Ult_Int' THEN m.F_Ult_Int::text ELSE m.Per_I::text END)
                 IS NOT DISTINCT FROM r.New_Value,
               CASE r.Field WHEN 'F_Ult_Int' THEN m.F_Ult_Int::text ELSE m.Per_I::text END,
               m.Prestamo IS NOT NULL, r.Old_Value
          FROM MSP_REPLACED r LEFT JOIN MSP m ON m.Prestamo = r.Prestamo
          WHERE r.Run = $1
          ORDER BY r.Prestamo COLLATE "C", r.Field COLLATE "C"
      )sql";
  }
  return "";
}

}  // namespace

std::array<std::int32_t, 2> PeriodLockKey(std::string_view schema, std::string_view periodo) {
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (const char c : schema) add(static_cast<unsigned char>(c));
  add(0);  // the schema ends here: "ab" + "c" is not "a" + "bc"
  for (const char c : periodo) add(static_cast<unsigned char>(c));
  return {std::bit_cast<std::int32_t>(kLockNamespace), std::bit_cast<std::int32_t>(hash)};
}

PostgresStore::PostgresStore(const std::string& uri, PostgresOptions options)
    : db_(uri, options.schema), uri_(uri), options_(std::move(options)) {}

// The session works in the first schema of its search_path that exists and
// that the role may use (current_schema()); with none, every table would
// be missing. --init creates the schema of --schema when it does not exist.
bool PostgresStore::HasSchema(bool may_create) {
  const Result schema = db_.Query("SELECT current_schema() IS NOT NULL,"
                                  " EXISTS (SELECT FROM pg_namespace WHERE nspname = $1)",
                                  {options_.schema ? Param(*options_.schema) : Param()});
  if (schema.Text(0, 0) == "t") return true;
  if (!options_.schema)
    throw DatabaseError(db_.Name() + ": the connection's search_path names no schema that exists; "
                        "name the payroll's with --schema");
  if (schema.Text(0, 1) == "t")
    throw DatabaseError(db_.Name() + ": the role may not use schema " + Quoted(*options_.schema) +
                        " (it has no USAGE privilege on it)");
  if (may_create) return false;
  throw DatabaseError(db_.Name() + ": schema " + Quoted(*options_.schema) +
                      " does not exist; --init creates it with the payroll's tables");
}

void PostgresStore::CreateSchema() {
  if (!HasSchema(true)) {
    const Result quoted = db_.Query("SELECT quote_ident($1)", {*options_.schema});
    db_.Execute(("CREATE SCHEMA " + std::string(quoted.Text(0, 0))).c_str());
  }
  const Result held = db_.Query(std::string(R"sql(
    SELECT current_schema(), string_agg(c.relname, ', ' ORDER BY c.relname COLLATE "C")
      FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
      WHERE n.nspname = current_schema() AND c.relname IN ()sql") + kSchemaTables + ")");
  if (!held.IsNull(0, 1))
    throw DatabaseError(db_.Name() + ": schema " + Quoted(held.Text(0, 0)) + " already holds " +
                        std::string(held.Text(0, 1)) + "; the schema goes where none of its tables is");
  db_.Execute("BEGIN");
  db_.Execute(kPostgresSchemaSql);
  db_.Execute("COMMIT");
}

// lock_timeout bounds every wait for a lock of one statement; the run's
// wait counts from its start, so each statement gets what is left. A
// timeout of 0 would wait for ever: the least is a millisecond.
void PostgresStore::SetLockTimeout(std::chrono::steady_clock::time_point start) {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto left = std::max(options_.lock_wait - spent, std::chrono::milliseconds(1));
  db_.Query("SELECT set_config('lock_timeout', $1, false)", {std::to_string(left.count()) + "ms"});
}

void PostgresStore::LockPeriod(std::chrono::steady_clock::time_point start) {
  const Result schema = db_.Query("SELECT coalesce(current_schema(), '')");
  const auto key = PeriodLockKey(schema.Text(0, 0), options_.periodo);
  const std::vector<Param> keys{pg::Whole(key[0]), pg::Whole(key[1])};
  const std::string held = PeriodHeldMessage(db_.Name(), options_.periodo, options_.lock_wait);
  if (options_.lock_wait.count() == 0) {
    if (db_.Query("SELECT pg_try_advisory_lock($1::integer, $2::integer)", keys).Text(0, 0) != "t")
      throw DatabaseError(held);
    return;
  }
  try {
    db_.Query("SELECT pg_advisory_lock($1::integer, $2::integer)", keys);
  } catch (const pg::ServerError& e) {
    if (e.SqlState() == "55P03") throw DatabaseError(held);
    throw;
  }
  SetLockTimeout(start);
}

void PostgresStore::BeginRun(bool writes) {
  const auto start = std::chrono::steady_clock::now();
  HasSchema(false);  // throws why the session has no schema to work in
  db_.Execute(kRunTables);
  SetLockTimeout(start);
  if (writes) LockPeriod(start);
  db_.Execute(writes ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PostgresStore::Query(StoreStatement statement, std::span<const FieldValue> params,
                          const std::function<bool(Row)>& each) {
  std::vector<Param> sent;
  for (const FieldValue& param : params) sent.push_back(ParamOf(param));
  const Result rows = db_.Query(SqlOf(statement), sent);
  std::vector<FieldValue> row(static_cast<std::size_t>(PQnfields(rows.Raw())));
  for (int r = 0; r < rows.Rows(); ++r) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = rows.Value(r, static_cast<int>(i));
    if (!each(row)) return;
  }
}

std::string PostgresStore::Name() const { return db_.Name(); }

void PostgresStore::EachRow(const std::string& sql, const std::function<bool(Row)>& each) {
  const Result rows = db_.Query(sql);
  std::vector<FieldValue> row(static_cast<std::size_t>(PQnfields(rows.Raw())));
  for (int r = 0; r < rows.Rows(); ++r) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = rows.Value(r, static_cast<int>(i));
    if (!each(row)) return;
  }
}

std::optional<TableInfo> PostgresStore::DescribeTable(std::string_view table) {
  const Result kind = db_.Query("SELECT CASE WHEN c.relkind = 'p' THEN 'table' ELSE " + std::string(kKindName) +
                                    " END FROM pg_class c WHERE c.oid = to_regclass($1)",
                                {Text(table)});
  if (kind.Rows() == 0) return std::nullopt;
  TableInfo info{std::string(kind.Text(0, 0)), false, {}};
  const Result columns = db_.Query(R"sql(
    SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,
           a.atthasdef OR a.attidentity <> '', a.attgenerated <> ''
      FROM pg_attribute a
      WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped
      ORDER BY a.attnum
  )sql", {Text(table)});
  for (int r = 0; r < columns.Rows(); ++r)
    info.columns.push_back({std::string(columns.Text(r, 0)), std::string(columns.Text(r, 1)), columns.Text(r, 4) == "t",
                            columns.Text(r, 2) == "t" && columns.Text(r, 3) == "f"});
  return info;
}

std::vector<std::string> PostgresStore::ColumnNames(std::string_view table) {
  return FirstColumn(db_.Query(
      "SELECT a.attname FROM pg_attribute a"
      " WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
      {Text(table)}));
}

std::vector<UniqueIndex> PostgresStore::UniqueIndexes(std::string_view table) {
  const Result rows = db_.Query(R"sql(
    SELECT c.relname, i.indisprimary, a.attname
      FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid
      CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, place)
      LEFT JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum AND k.attnum > 0
      WHERE i.indrelid = to_regclass($1) AND i.indisunique AND i.indpred IS NULL AND k.place <= i.indnkeyatts
      ORDER BY c.relname COLLATE "C", k.place
  )sql", {Text(table)});
  std::vector<UniqueIndex> indexes;
  for (int r = 0; r < rows.Rows(); ++r) {
    if (indexes.empty() || indexes.back().name != rows.Text(r, 0))
      indexes.push_back({std::string(rows.Text(r, 0)), rows.Text(r, 1) == "t", {}, false});
    if (rows.IsNull(r, 2)) indexes.back().on_expression = true;
    else indexes.back().columns.emplace_back(rows.Text(r, 2));
  }
  return indexes;
}

// The server holds unquoted names in lower case.
bool PostgresStore::SameName(std::string_view ours, std::string_view theirs) const { return Lower(ours) == theirs; }

std::string PostgresStore::ShownColumn(const WrittenTable& written, const std::string& theirs) const {
  return ProgramSpelling(written, theirs);
}

// A loan field's value as it was is kept as its text.
Holds PostgresStore::KeptAs(Holds holds) const { return holds == Holds::kAny ? Holds::kText : holds; }

bool PostgresStore::CanHold(const ColumnInfo& column, bool, Holds holds) const { return TypeHolds(column.type, holds); }

// A user who may only read finds out before the run, not at its commit.
void PostgresStore::CheckMayWrite(const WrittenTable& written) {
  const std::string table(written.table);
  const std::string rights = written.key_columns == 0        ? "UPDATE"
                             : written.table == "TAB_N" ? "INSERT, DELETE"
                                                        : "INSERT";
  if (db_.Query("SELECT has_table_privilege(to_regclass($1), $2)", {table, rights}).Text(0, 0) != "t")
    throw DatabaseError(db_.Name() + ": the connection's user may not write table " + table + " (" + rights +
                        "), which the run writes");
}

// One connection reads the loans, through a cursor.
// With readers, each on a connection of its own that imports the run's
// snapshot, and one more connection cutting the ranges; where the server
// refuses one of them, on the run's own connection.
std::unique_ptr<LoanStream> PostgresStore::ReadLoans(std::string_view tipo_nomina, int readers,
                                                     LoanConcepts concepts) {
  const bool byte_order = LoanNumbersInByteOrder(db_);
  std::vector<std::unique_ptr<pg::Connection>> connections =
      readers > 0 ? SnapshotReaders(readers + 1) : std::vector<std::unique_ptr<pg::Connection>>{};
  if (connections.empty()) return std::make_unique<LoanCursor>(db_, tipo_nomina, byte_order, std::move(concepts));
  auto keys = std::make_unique<SnapshotKeyCursor>(std::move(connections.back()), tipo_nomina, byte_order);
  connections.pop_back();
  auto taken = std::make_shared<ReaderConnections>(std::move(connections));
  return std::make_unique<LoanFeed>(
      std::make_unique<KeyRanges>(std::move(keys)), readers,
      [taken, type = std::string(tipo_nomina), byte_order] {
        return std::make_unique<SnapshotRangeReader>(taken->Take(), type, byte_order);
      },
      CompleteFrom(std::move(concepts)));
}

// The snapshot is the run's transaction's, which its first statement took
// after the run's lock. A connection the server refuses (max_connections,
// the role's CONNECTION LIMIT, a pooler's limit) or that cannot import the
// snapshot (a pooler that does not keep a transaction on one server
// connection) is told, and the run goes on with none.
std::vector<std::unique_ptr<pg::Connection>> PostgresStore::SnapshotReaders(int count) {
  const std::string snapshot = ExportedSnapshot();
  std::vector<std::unique_ptr<pg::Connection>> readers;
  try {
    while (static_cast<int>(readers.size()) < count) readers.push_back(SnapshotReader(uri_, options_.schema, snapshot));
  } catch (const DatabaseError& e) {
    std::fprintf(stderr, "duxam-run: %s; the loans are read on the run's one connection\n", Escaped(e.what()).c_str());
    return {};
  }
  return readers;
}

std::string PostgresStore::ExportedSnapshot() {
  std::string snapshot(db_.Query("SELECT pg_export_snapshot()").Text(0, 0));
  if (snapshot.empty() || snapshot.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos)
    throw DatabaseError(db_.Name() + ": the server named its snapshot '" + Escaped(snapshot) +
                        "', which is no snapshot's name");
  return snapshot;
}

void PostgresStore::AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int,
                                  std::int32_t per_i, const std::optional<std::string>& old_f_ult_int,
                                  std::int32_t old_per_i) {
  updates_.push_back({std::string(prestamo), f_ult_int, per_i, old_f_ult_int, old_per_i});
}

std::vector<std::string> PostgresStore::Triggers(std::string_view table) {
  return FirstColumn(db_.Query(
      "SELECT tgname FROM pg_trigger WHERE tgrelid = to_regclass($1) AND NOT tgisinternal"
      " ORDER BY tgname COLLATE \"C\"",
      {Text(table)}));
}

// Class 23 is a constraint's refusal, class 22 a value the column's type
// refuses (a text too long, bytes that are no UTF-8): the table's. Any
// other failure of a table with triggers may be one of them, raising.
std::optional<Refusal> PostgresStore::RefusalOf(const DatabaseError& e, bool has_triggers) {
  const auto* server = dynamic_cast<const pg::ServerError*>(&e);
  if (server == nullptr) return std::nullopt;
  const std::string_view state = server->SqlState();
  const bool by_table = state.starts_with("23") || state.starts_with("22");
  if (!by_table && !has_triggers) return std::nullopt;
  return Refusal{by_table ? RefusedBy::kTable : RefusedBy::kTrigger, server->Detail()};
}

std::int64_t PostgresStore::MoveRowsToReplaced(std::string_view periodo, std::int64_t run) {
  const auto& rows = kCurrentSchema.rows.columns;
  return db_.Query("INSERT INTO TAB_N_REPLACED (" + ColumnList("", rows) + ", Replaced_By) SELECT " +
                       ColumnList("t", rows) + ", $2::bigint FROM TAB_N t WHERE t.Periodo = $1" + InScope(3),
                   {Text(periodo), pg::Whole(run), pg::Whole(Scope())})
      .Changed();
}

void PostgresStore::DeleteStoredRows(std::string_view periodo) {
  db_.Query("DELETE FROM TAB_N t WHERE t.Periodo = $1" + InScope(2), {Text(periodo), pg::Whole(Scope())});
}

// The rows go in through COPY.
void PostgresStore::StageRemovedRows(RowSpool& removed) {
  removed.Rewind();
  SpooledRow row;
  db_.CopyIn("COPY pg_temp.run_removed (Prestamo, Fila) FROM STDIN", [&](pg::CopyRows& rows) {
    if (!removed.Next(row)) return false;
    rows.Text(row.prestamo);
    rows.Whole(row.fila);
    rows.EndRow();
    return true;
  });
}

// The run's rows come in through COPY, in their key order.
void PostgresStore::WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) {
  spool.Rewind();
  SpooledRow row;
  const std::vector<WrittenColumn> columns = InsertOrder(kCurrentSchema.rows);
  const std::string copy =
      "COPY " + std::string(kCurrentSchema.rows.table) + " (" + ColumnList("", columns) + ") FROM STDIN";
  db_.CopyIn(copy, [&](pg::CopyRows& rows) {
    if (!spool.Next(row)) return false;
    for (const WrittenColumn& column : columns) {
      switch (column.posted) {
        case Posted::kPeriodo: rows.Text(periodo); break;
        case Posted::kRun: rows.Whole(run); break;
        case Posted::kPrestamo: rows.Text(row.prestamo); break;
        case Posted::kFila: rows.Whole(row.fila); break;
        case Posted::kConcepto: rows.Text(row.concepto); break;
        case Posted::kValor: rows.Real(row.valor); break;
        case Posted::kNot: rows.Null(); break;
      }
    }
    rows.EndRow();
    return true;
  });
}

// The loans' fields, kept in memory, go into pg_temp.run_loans.
void PostgresStore::StageLoanUpdates() {
  std::size_t next = 0;
  db_.CopyIn("COPY pg_temp.run_loans (Prestamo, F_Ult_Int, Per_I, Old_F_Ult_Int, Old_Per_I) FROM STDIN",
             [&](pg::CopyRows& rows) {
               if (next == updates_.size()) return false;
               const LoanUpdate& u = updates_[next++];
               const auto date = [&rows](const std::optional<std::string>& d) {
                 if (d) rows.Text(*d); else rows.Null();
               };
               rows.Text(u.prestamo);
               date(u.f_ult_int);
               rows.Whole(u.per_i);
               date(u.old_f_ult_int);
               rows.Whole(u.old_per_i);
               rows.EndRow();
               return true;
             });
}

// A schema without SCHEMA_VERSION is that before the record.
int PostgresStore::SchemaVersion() {
  if (db_.Query("SELECT to_regclass('schema_version') IS NULL").Text(0, 0) == "t") return kSchemaBeforeRecord;
  const Result stored = db_.Query("SELECT min(Version), max(Version), count(*) FROM SCHEMA_VERSION");
  const FieldValue version = stored.Value(0, 1);
  if (stored.Value(0, 2).integer != 1 || stored.Text(0, 0) != stored.Text(0, 1))
    throw DatabaseError(db_.Name() + ": its table SCHEMA_VERSION holds " + std::string(stored.Text(0, 2)) +
                        " rows, where it holds the one row of the schema's version");
  return CheckedSchemaVersion(db_.Name(), version.integer, "SCHEMA_VERSION");
}

void PostgresStore::Execute(const std::string& script) { db_.Execute(script.c_str()); }

std::string_view PostgresStore::SchemaScript() const { return kPostgresSchemaSql; }
std::string PostgresStore::TableName(std::string_view table) const { return std::string(table); }

// A connection lost while the server commits leaves the outcome unknown:
// the record says whether the run is there. So does libpq running out of
// memory, which may come as it takes in the server's answer, after the
// server committed. A transaction the server had failed already ends as a
// rollback, which COMMIT reports as done.
void PostgresStore::CommitRun(std::optional<std::int64_t> recorded) {
  std::string tag;
  std::string unknown;  // why the outcome is unknown
  try {
    tag = std::string(db_.Query("COMMIT").Tag());
  } catch (const ResourceError& e) {
    unknown = "the process ran out of " + std::string(NameOf(e.resource())) + " during the commit";
  } catch (const DatabaseError& e) {
    if (!db_.Lost()) throw;
    unknown = "the connection was lost during the commit";
  }
  if (!unknown.empty())
    throw OutcomeUnknown(OutcomeUnknownMessage(db_.Name(), unknown, recorded, options_.periodo, options_.schema));
  if (tag != "COMMIT") throw DatabaseError(db_.Name() + ": the server rolled the run's transaction back");
}

namespace {

PostgresOptions PostgresOptionsOf(const StoreOptions& options) {
  return {options.schema, options.periodo, options.lock_wait};
}

}  // namespace

// Through a cursor, a batch at a time: a million loan numbers are never
// held at once.
void PostgresStore::EachLoanNumber(std::string_view tipo_nomina,
                                   const std::function<void(std::string_view)>& each) {
  constexpr int kRowsPerFetch = 10000;
  db_.Query("DECLARE duxam_loan_numbers NO SCROLL CURSOR FOR SELECT m.Prestamo FROM MSP m WHERE m.Tipo_Nomina = $1",
            {Text(tipo_nomina)});
  const std::string fetch = "FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM duxam_loan_numbers";
  for (;;) {
    const Result rows = db_.Query(fetch);
    for (int r = 0; r < rows.Rows(); ++r)
      if (!rows.IsNull(r, 0)) each(rows.Text(r, 0));
    if (rows.Rows() < kRowsPerFetch) break;
  }
  db_.Query("CLOSE duxam_loan_numbers");
}

namespace {

// A side's rows (ReadPeriodRows) through a server-side cursor of its own, a
// batch of rows at a time, so that memory does not grow with the period
// and several sides can be read at once.
class PostgresPeriodRows final : public PeriodRowStream {
 public:
  // Big batches spare round trips: a row is some 50 bytes.
  static constexpr int kRowsPerFetch = 10000;
  PostgresPeriodRows(pg::Connection& db, const std::string& sql, const std::vector<Param>& params)
      : db_(db), cursor_("duxam_side_" + std::to_string(++cursors_)) {
    db_.Query("DECLARE " + cursor_ + " NO SCROLL CURSOR FOR " + sql, params);
  }
  ~PostgresPeriodRows() override {
    // A failed transaction has closed it already, and the command ends anyway.
    try {
      if (!db_.Lost()) db_.Query("CLOSE " + cursor_);
    } catch (const DatabaseError&) {
    }
  }
  PostgresPeriodRows(const PostgresPeriodRows&) = delete;
  PostgresPeriodRows& operator=(const PostgresPeriodRows&) = delete;

  bool Next(SpooledRow& row) override {
    if (!rows_ || row_ == rows_->Rows()) {
      if (done_) return false;
      rows_.emplace(db_.Query("FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM " + cursor_));
      row_ = 0;
      done_ = rows_->Rows() < kRowsPerFetch;
      if (rows_->Rows() == 0) return false;
    }
    const int r = row_++;
    row.prestamo = rows_->Text(r, 0);
    row.empleado = rows_->Text(r, 1);
    row.fila = rows_->Value(r, 2).integer;
    row.concepto = rows_->Text(r, 3);
    row.n = 0;
    row.valor = AmountOf(rows_->Value(r, 4)).value_or(0);
    return true;
  }

 private:
  static inline int cursors_ = 0;  // each stream's cursor a name of its own
  pg::Connection& db_;
  std::string cursor_;
  std::optional<Result> rows_;
  int row_ = 0;
  bool done_ = false;
};


// A side read alone (ReadPeriodRows): COPY (SELECT ...) TO STDOUT, a line
// a row, which spares the cursor's batches and their results.
class PostgresCopiedRows final : public PeriodRowStream {
 public:
  // `with_run`: each row's run follows its amount.
  PostgresCopiedRows(pg::Connection& db, const std::string& sql, bool with_run = false)
      : db_(db), with_run_(with_run) {
    db_.BeginCopyOut("COPY (" + sql + ") TO STDOUT");
  }
  ~PostgresCopiedRows() override { db_.EndCopyOut(); }
  PostgresCopiedRows(const PostgresCopiedRows&) = delete;
  PostgresCopiedRows& operator=(const PostgresCopiedRows&) = delete;

  bool Next(SpooledRow& row) override {
    std::string_view line;
    if (!db_.NextCopyLine(line)) return false;
    std::array<std::string_view, 6> fields;
    const std::size_t count = with_run_ ? 6 : 5;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t tab = i + 1 < count ? line.find('\t') : std::string_view::npos;
      fields[i] = line.substr(0, tab);
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    row.prestamo = Unescaped(fields[0], prestamo_);
    row.empleado = Unescaped(fields[1], empleado_);
    row.fila = 0;
    std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), row.fila);
    row.concepto = Unescaped(fields[3], concepto_);
    row.n = 0;
    // Read exactly: the session writes every REAL as its shortest exact text.
    double valor = 0;
    if (std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), valor).ec ==
        std::errc::result_out_of_range)
      valor = fields[4].starts_with('-') ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
    row.valor = valor;
    if (with_run_) std::from_chars(fields[5].data(), fields[5].data() + fields[5].size(), run_);
    return true;
  }
  std::optional<std::int64_t> Run() const override {
    return with_run_ ? std::optional(run_) : std::nullopt;
  }

 private:
  // A text field of COPY's text format: its backslash escapes undone (into
  // `into` only where it holds one).
  static std::string_view Unescaped(std::string_view field, std::string& into) {
    if (field.find('\\') == std::string_view::npos) return field;
    into.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '\\' || i + 1 == field.size()) {
        into += field[i];
        continue;
      }
      switch (const char c = field[++i]) {
        case 'b': into += '\b'; break;
        case 'f': into += '\f'; break;
        case 'n': into += '\n'; break;
        case 'r': into += '\r'; break;
        case 't': into += '\t'; break;
        case 'v': into += '\v'; break;
        default: into += c;  // a backslash
      }
    }
    return into;
  }

  pg::Connection& db_;
  bool with_run_;
  std::int64_t run_ = 0;
  std::string prestamo_, empleado_, concepto_;
};

// The same on a connection of its own (ReadPeriodRowsApart).
class PostgresCopiedRowsApart final : public PeriodRowStream {
 public:
  PostgresCopiedRowsApart(std::unique_ptr<pg::Connection> db, const std::string& sql)
      : db_(std::move(db)), rows_(*db_, sql, true) {}
  bool Next(SpooledRow& row) override { return rows_.Next(row); }
  std::optional<std::int64_t> Run() const override { return rows_.Run(); }

 private:
  std::unique_ptr<pg::Connection> db_;  // first: it outlives the copy
  PostgresCopiedRows rows_;
};

}  // namespace

// The rows stored now are TAB_N's; those of a run are the rows each table
// held from the run that posted them until the run that replaced them
// (TAB_N's were replaced by none yet). Loan numbers in byte order, as the
// run's loans come: TAB_N's rows now walk its key's index where its
// Prestamo sorts as bytes (an explicit COLLATE "C" is another collation to
// the planner, which would sort the whole period); else they are sorted.
// A side read alone goes through COPY, which takes no parameters: its
// values are then written in as literals.
std::string PostgresStore::PeriodRowsQuery(std::optional<std::int64_t> at, bool employees, const std::string& period,
                                           const std::string& scope, const std::string& run, bool with_run) {
  const bool by_key = !at && LoanNumbersInByteOrder(db_, "tab_n");
  const std::string rows =
      at ? "(SELECT Periodo, Prestamo, Fila, Concepto, Valor FROM TAB_N WHERE Periodo = " + period + " AND Run <= " +
               run + "::bigint UNION ALL SELECT Periodo, Prestamo, Fila, Concepto, Valor FROM "
               "TAB_N_REPLACED WHERE Periodo = " + period + " AND Run <= " + run + "::bigint AND Replaced_By > " +
               run + "::bigint)"
         : "TAB_N";
  return "SELECT t.Prestamo, " + std::string(employees ? "coalesce(m.Empleado, '')" : "''") +
         ", t.Fila, t.Concepto, t.Valor" + (with_run ? ", t.Run" : "") + " FROM " + rows + " t" +
         (employees ? " LEFT JOIN MSP m ON m.Prestamo = t.Prestamo" : "") + " WHERE t.Periodo = " + period +
         (scope.empty() ? "" : InScopeOf(scope)) + " ORDER BY t.Prestamo" + (by_key ? "" : " COLLATE \"C\"") +
         ", t.Fila";
}

std::unique_ptr<PeriodRowStream> PostgresStore::ReadPeriodRows(std::string_view periodo,
                                                               std::optional<std::int64_t> at, bool employees,
                                                               bool alone) {
  if (alone)
    return std::make_unique<PostgresCopiedRows>(
        db_, PeriodRowsQuery(at, employees, db_.Literal(periodo), std::to_string(Scope()),
                             at ? std::to_string(*at) : ""));
  std::vector<Param> params{Text(periodo), pg::Whole(Scope())};
  if (at) params.push_back(pg::Whole(*at));
  return std::make_unique<PostgresPeriodRows>(db_, PeriodRowsQuery(at, employees, "$1", "$2", "$3"), params);
}

// A connection that imports the run's snapshot, as the loans' readers do;
// none where the server refuses it (the run then plans after its loans).
std::unique_ptr<PeriodRowStream> PostgresStore::ReadPeriodRowsApart(std::string_view periodo) {
  std::unique_ptr<pg::Connection> reader;
  try {
    reader = SnapshotReader(uri_, options_.schema, ExportedSnapshot());
  } catch (const DatabaseError&) {
    return nullptr;
  }
  return std::make_unique<PostgresCopiedRowsApart>(
      std::move(reader), PeriodRowsQuery(std::nullopt, false, db_.Literal(periodo), "", "", true));
}

const StoreKind kPostgresKind{
    [](const std::string& database) { return pg::IsPostgresUri(database); },
    true,
    [](const std::string& database, const StoreOptions& options, const NamedTexts& texts) {
      if (auto refusal = pg::DecideConnection(database).refusal) return refusal;
      if (options.schema && options.schema->empty())
        return std::optional<std::string>("--schema needs a schema's name");
      return NotUtf8(texts, "a PostgreSQL database");
    },
    [](const std::string& database, Access, const StoreOptions& options) -> std::unique_ptr<PayrollStore> {
      return std::make_unique<PostgresStore>(database, PostgresOptionsOf(options));
    },
    [](const std::string& database, const StoreOptions& options) {
      PostgresStore(database, PostgresOptionsOf(options)).CreateSchema();
    },
    // A database on a server has no file here.
    [](const std::string&) { return std::vector<DatabaseFile>{}; }};

}  // namespace duxam::batch
