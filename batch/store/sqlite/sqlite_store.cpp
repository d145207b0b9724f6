#include "batch/store/sqlite/sqlite_store.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "batch/store/loan_feed.hpp"
#include "batch/store/row_spool.hpp"
#include "batch/store/store_checks.hpp"
#include "batch/store/store_record.hpp"
#include "batch/store/store_statement.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {
namespace {

// How the loans' balances are read: joined to each loan by the loan query,
// or walked beside the loans (BalanceWalk), which spares a search of
// SLDMSP's index for every loan.
enum class BalanceRead { kJoined, kWalked };

// The loans of a payroll type (?1), each with its balance when joined (a
// missing balance comes back as NULLs). The concepts, a few shared by every
// loan, are read apart. `narrower` narrows the loans by ?2; `more` adds
// columns after the loan's and the balance's.
std::string LoanQuery(BalanceRead balances, std::string_view narrower = "", std::string_view more = "") {
  const bool joined = balances == BalanceRead::kJoined;
  return "SELECT " + ColumnList("m", kMspColumns) + (joined ? ", " + ColumnList("s", kSldmspColumns) : "") +
         std::string(more) + " FROM MSP m" +
         (joined ? " LEFT JOIN SLDMSP s ON s.Prestamo = m.Prestamo AND s.Codigo = m.Codigo" : "") +
         " WHERE m.Tipo_Nomina = ?1" + std::string(narrower) + " ORDER BY m.Prestamo";
}

// A range of the loans for a reader thread: from the first loan, or from
// the loan number ?2; the last column says whether the row is at or past
// the range's end ?3 (NULL for a range to the last loan: never). SQLite
// compares the numbers itself, in the order it sorts them by, so that the
// ranges together hold every loan the whole query gives, in its order
// (NULL numbers, which sort first, fall in the first range).
std::string RangeQuery(BalanceRead balances, bool from_first_loan) {
  return LoanQuery(balances, from_first_loan ? "" : " AND m.Prestamo >= ?2", ", m.Prestamo >= ?3");
}

template <std::size_t N>
std::array<FieldValue, N> Columns(const Statement& stmt, int first) {
  std::array<FieldValue, N> row;
  for (std::size_t i = 0; i < N; ++i) row[i] = stmt.Column(first + static_cast<int>(i));
  return row;
}

// The loans' filled fields wait in the connection's temporary database
// until the last loan has passed (the rows wait in a RowSpool): a bad loan
// leaves the payroll database untouched.
// run_scope holds the loans a run is limited to (--loan), run_left_out
// those it leaves out (--keep-going), run_removed the stored rows a re-run
// removes (StageRemovedRows).
constexpr const char* kRunLoansTable = R"sql(
  CREATE TEMP TABLE run_loans (Prestamo TEXT, F_Ult_Int TEXT, Per_I INTEGER, Old_F_Ult_Int TEXT, Old_Per_I INTEGER);
  CREATE TEMP TABLE run_scope (Prestamo TEXT PRIMARY KEY);
  CREATE TEMP TABLE run_left_out (Prestamo TEXT PRIMARY KEY);
  CREATE TEMP TABLE run_removed (Prestamo TEXT, Fila INTEGER, PRIMARY KEY (Prestamo, Fila)) WITHOUT ROWID;
)sql";

// The period's stored rows (TAB_N as t) a run replaces, compares or counts:
// every loan's, or, when the run is limited (bit 1 of parameter `scope`,
// ScopeOf), the named loans' only; without those it leaves out (bit 2).
std::string InScope(int scope) {
  const std::string p = "?" + std::to_string(scope);
  return " AND ((" + p + " & 1) = 0 OR t.Prestamo IN (SELECT Prestamo FROM temp.run_scope))" +
         " AND ((" + p + " & 2) = 0 OR t.Prestamo NOT IN (SELECT Prestamo FROM temp.run_left_out))";
}

// Writes the spooled rows into TAB_N under the period, in the table's key
// order (loan, then Fila), as they were spooled. They go in by statements of
// many rows each: within one statement SQLite keeps its place in the table
// and appends each row without searching for it from the top again.
constexpr std::size_t kRowsPerInsert = 256;

// The period's rows as they are inserted: the run's own values are
// parameters ?1, ?2, ... of every row, and each row's follow, row by row.
struct RowsInsert {
  std::vector<WrittenColumn> columns = InsertOrder(kCurrentSchema.rows);
  std::size_t run_values = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [](const WrittenColumn& c) { return OfTheRun(c.posted); }));
  std::size_t row_values = columns.size() - run_values;

  // The parameter of column `column` (of the insert's order) in the
  // statement's row `row`.
  int Parameter(std::size_t column, std::size_t row) const {
    const std::size_t index = column < run_values ? column : run_values + row * row_values + (column - run_values);
    return static_cast<int>(index + 1);
  }

  // "INSERT ... VALUES (?1, ?2, ?3, ...), (?1, ?2, ?7, ...)" of `rows`
  // rows. Built from the program's columns and a count, never from input.
  std::string Sql(std::size_t rows) const {
    std::string sql = "INSERT INTO main." + std::string(kCurrentSchema.rows.table) + " (" + ColumnList("", columns) +
                      ") VALUES ";
    for (std::size_t i = 0; i < rows; ++i) {
      sql += i > 0 ? ", (" : "(";
      for (std::size_t c = 0; c < columns.size(); ++c) sql += (c > 0 ? ", ?" : "?") + std::to_string(Parameter(c, i));
      sql += ")";
    }
    return sql;
  }
};

void WriteRows(Database& db, RowSpool& spool, std::string_view periodo, std::int64_t run) {
  const RowsInsert shape;
  Statement many(db, shape.Sql(kRowsPerInsert));
  Statement one(db, shape.Sql(1));
  for (std::size_t c = 0; c < shape.run_values; ++c)
    for (Statement* insert : {&many, &one}) {
      if (shape.columns[c].posted == Posted::kPeriodo) insert->Bind(shape.Parameter(c, 0), periodo);
      else insert->Bind(shape.Parameter(c, 0), run);
    }
  // The rows that do not fill a last statement of many go one at a time.
  const auto in_full_batches = spool.Rows() - spool.Rows() % static_cast<std::int64_t>(kRowsPerInsert);
  // A batch's texts are kept here until its statement has run, bound where
  // they stand: the spool's buffer moves on as it is read. Each string keeps
  // its room from batch to batch.
  std::vector<std::string> texts(kRowsPerInsert * shape.row_values);
  spool.Rewind();
  SpooledRow row;
  for (std::int64_t i = 0; spool.Next(row); ++i) {
    const bool batched = i < in_full_batches;
    Statement& insert = batched ? many : one;
    const std::size_t place = batched ? static_cast<std::size_t>(i) % kRowsPerInsert : 0;
    for (std::size_t c = shape.run_values; c < shape.columns.size(); ++c) {
      const int parameter = shape.Parameter(c, place);
      std::string& kept = texts[place * shape.row_values + (c - shape.run_values)];
      switch (shape.columns[c].posted) {
        case Posted::kPrestamo: insert.BindUnchanged(parameter, kept.assign(row.prestamo)); break;
        case Posted::kConcepto: insert.BindUnchanged(parameter, kept.assign(row.concepto)); break;
        case Posted::kFila: insert.Bind(parameter, row.fila); break;
        case Posted::kValor: insert.Bind(parameter, row.valor); break;
        case Posted::kNot:
        case Posted::kPeriodo:
        case Posted::kRun: break;
      }
    }
    if (place + 1 == (batched ? kRowsPerInsert : 1)) {
      insert.Step();
      insert.Reset();
    }
  }
}

bool SameName(std::string_view a, std::string_view b) {
  return sqlite3_stricmp(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

// The affinity SQLite gives a declared column type.
enum class Affinity { kText, kNumeric, kInteger, kReal, kBlob };
Affinity AffinityOf(std::string type) {
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("INT")) return Affinity::kInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::kText;
  if (type.empty() || has("BLOB")) return Affinity::kBlob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::kReal;
  return Affinity::kNumeric;
}

// Whether a column of that declared type keeps the values written to it as
// they are: a text column turns numbers into texts, a numeric one texts of
// digits into numbers; a STRICT table refuses any other type.
bool CanHold(const std::string& type, bool strict, Holds holds) {
  std::string upper = type;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (strict) {
    if (upper == "ANY") return true;
    switch (holds) {
      case Holds::kText:
      case Holds::kDate: return upper == "TEXT";
      case Holds::kWhole: return upper == "INT" || upper == "INTEGER" || upper == "REAL";
      case Holds::kReal: return upper == "REAL";
      case Holds::kAny: return false;
    }
  }
  const Affinity affinity = AffinityOf(type);
  if (holds == Holds::kAny) return affinity == Affinity::kBlob;
  if (holds == Holds::kText) return affinity == Affinity::kText || affinity == Affinity::kBlob;
  return affinity != Affinity::kText;
}

// The balances can be walked in key order beside the loans, and give what
// the join gives, where SQLite matches the keys as plain bytes: a database
// in UTF-8, and the four key columns (the tables as the loan query names
// them) of text affinity with the BINARY collation. Then a loan's key (its
// loan number and concept, texts: a loan with another passes no check)
// matches only a text of the same bytes, and SLDMSP's key order is that of
// the bytes, after NULLs and numbers and before blobs. Elsewhere the
// balances are joined.
bool BalancesWalkable(const Database& db) {
  Statement encoding(db, "PRAGMA encoding");
  if (!encoding.Step() || encoding.Column(0).bytes != "UTF-8") return false;
  for (const auto& [table, column] : {std::pair{"MSP", "Prestamo"}, std::pair{"MSP", "Codigo"},
                                      std::pair{"SLDMSP", "Prestamo"}, std::pair{"SLDMSP", "Codigo"}}) {
    const char* type = nullptr;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db.Handle(), nullptr, table, column, &type, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK)
      return false;
    if (collation == nullptr || sqlite3_stricmp(collation, "BINARY") != 0) return false;
    if (AffinityOf(type == nullptr ? "" : type) != Affinity::kText) return false;
  }
  return true;
}

// SQLite's order of a key column's value against a text, as BINARY sorts
// them: NULLs and numbers first, then texts by their bytes, then blobs.
int CompareToText(const FieldValue& value, std::string_view text) {
  switch (value.kind) {
    case FieldKind::kText: {
      const int order = value.bytes.compare(text);
      return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    case FieldKind::kBlob: return 1;
    default: return -1;
  }
}

// The balances of the loans, read in SLDMSP's key order while the loans
// come in theirs: each loan's balance is found a step or two after the last
// one's, where the join would search the index from its root. Balances of
// other loans between two loans are stepped over, a few at most; past that
// the walk searches the index from the loan's key, so that a payroll type
// with few of the table's loans costs no more than the join.
class BalanceWalk {
 public:
  explicit BalanceWalk(const Database& db)
      : from_(db, "SELECT " + ColumnList("s", kSldmspColumns) +
                      " FROM SLDMSP s WHERE (s.Prestamo, s.Codigo) >= (?1, ?2) ORDER BY s.Prestamo, s.Codigo") {}

  // The balance row of the key, valid until the next Find; nullptr when
  // SLDMSP holds none.
  const Statement* Find(std::string_view prestamo, std::string_view codigo) {
    // The loans come in key order: a key before the last one's (never
    // met) is searched for.
    const bool behind = std::pair(prestamo, codigo) < std::pair<std::string_view, std::string_view>(last_prestamo_,
                                                                                                      last_codigo_);
    if (!sought_ || behind) Seek(prestamo, codigo);
    int order = Compare(prestamo, codigo);
    for (int step = 0; order < 0; ++step) {
      if (step == kMostSteps) Seek(prestamo, codigo);
      else StepOn();
      order = Compare(prestamo, codigo);
    }
    last_prestamo_ = prestamo;
    last_codigo_ = codigo;
    return order == 0 ? &from_ : nullptr;
  }
  // The key of the row Find gave.
  const FieldValue& FoundPrestamo() const { return key_[0]; }
  const FieldValue& FoundCodigo() const { return key_[1]; }

 private:
  static constexpr int kMostSteps = 16;

  void Seek(std::string_view prestamo, std::string_view codigo) {
    from_.Reset();
    from_.Bind(1, prestamo).Bind(2, codigo);
    sought_ = true;
    StepOn();
  }
  // The next row, its key read once.
  void StepOn() {
    at_row_ = from_.Step();
    if (at_row_) key_ = {from_.Column(0), from_.Column(1)};
  }
  // The current row's key against the loan's; past the last row, after.
  int Compare(std::string_view prestamo, std::string_view codigo) const {
    if (!at_row_) return 1;
    const int first = CompareToText(key_[0], prestamo);
    return first != 0 ? first : CompareToText(key_[1], codigo);
  }

  Statement from_;
  bool sought_ = false;
  bool at_row_ = false;
  std::array<FieldValue, 2> key_;  // the current row's, valid until the next step
  std::string last_prestamo_, last_codigo_;
};

// The loan and its balance of the current row of a LoanQuery, checked, into
// `input`: the balance joined to it, or, with a walk, found by the walk. The
// balance's fault is the loan's only after its concept's, so it is kept
// for LoanConcepts::Complete.
void ReadLoanRow(const Statement& stmt, BalanceWalk* walk, LoanInput& input,
                 std::optional<InputError>& balance_error) {
  constexpr int kSldmspFirst = static_cast<int>(kMspColumns.size());
  const auto msp = Columns<kMspColumns.size()>(stmt, 0);
  ParseLoanInto(msp, input.loan);
  std::array<FieldValue, kSldmspColumns.size()> sldmsp{};  // NULLs: none
  if (walk == nullptr) {
    sldmsp = Columns<kSldmspColumns.size()>(stmt, kSldmspFirst);
  } else if (const Statement* found = walk->Find(input.loan.prestamo, input.loan.codigo)) {
    sldmsp = {walk->FoundPrestamo(), walk->FoundCodigo(), found->Column(2)};
  }
  ReadLoanBalance(sldmsp, input, balance_error);
}

// The loans of a payroll type, one at a time: only the current loan is held
// in memory, with the few loan concepts met so far.
class LoanCursor final : public LoanStream {
 public:
  LoanCursor(const Database& db, BalanceRead balances, std::string_view tipo_nomina, LoanConcepts concepts)
      : stmt_(db, LoanQuery(balances)), concepts_(std::move(concepts)) {
    stmt_.Bind(1, tipo_nomina);
    if (balances == BalanceRead::kWalked) walk_.emplace(db);
  }
  bool Next(LoanInput& input) override {
    for (;;) {
      if (!stmt_.Step()) return false;
      ReadLoanRow(stmt_, walk_ ? &*walk_ : nullptr, input, balance_error_);
      if (concepts_.Complete(input, balance_error_)) return true;
    }
  }

 private:
  Statement stmt_;
  std::optional<BalanceWalk> walk_;
  LoanConcepts concepts_;
  std::optional<InputError> balance_error_;
};

// A connection of a reader thread, opened once the run holds its lock, in a
// read transaction of its own for the whole run: it sees the state the run
// sees. Its page cache is its share of the readers' memory.
class ReaderConnection {
 public:
  ReaderConnection(const std::string& path, int cache_kib) : db_(path, Access::kReadOnly) {
    db_.Execute(("PRAGMA main.cache_size = -" + std::to_string(cache_kib)).c_str());
    read_.emplace(db_, "BEGIN");
  }
  const Database& Db() const { return db_; }

 private:
  Database db_;
  std::optional<Transaction> read_;
};

// The loan numbers of a payroll type in key order, on a reader connection
// of their own.
class SqliteKeyCursor final : public KeyCursor {
 public:
  SqliteKeyCursor(const std::string& path, std::string_view tipo_nomina, int cache_kib)
      : connection_(path, cache_kib),
        keys_(connection_.Db(), "SELECT m.Prestamo FROM MSP m WHERE m.Tipo_Nomina = ?1 ORDER BY m.Prestamo") {
    keys_.Bind(1, tipo_nomina);
  }
  bool Next(FieldValue& key) override {
    if (!keys_.Step()) return false;
    key = keys_.Column(0);
    return true;
  }

 private:
  ReaderConnection connection_;
  Statement keys_;
};

class SqliteRangeReader final : public RangeReader {
 public:
  SqliteRangeReader(const std::string& path, BalanceRead balances, std::string_view tipo_nomina, int cache_kib)
      : connection_(path, cache_kib),
        from_first_(connection_.Db(), RangeQuery(balances, true)),
        from_key_(connection_.Db(), RangeQuery(balances, false)),
        past_end_(static_cast<int>(kMspColumns.size() +
                                   (balances == BalanceRead::kJoined ? kSldmspColumns.size() : 0))) {
    from_first_.Bind(1, tipo_nomina);
    from_key_.Bind(1, tipo_nomina);
    if (balances == BalanceRead::kWalked) walk_.emplace(connection_.Db());
  }
  void Start(const KeyRange& range) override {
    stmt_ = range.first ? &from_key_ : &from_first_;
    stmt_->Reset();
    if (range.first) stmt_->Bind(2, range.first->View());
    if (range.end) stmt_->Bind(3, range.end->View()); else stmt_->BindNull(3);
  }
  bool Next(PartLoan& part) override {
    if (!stmt_->Step() || stmt_->Column(past_end_).integer == 1) return false;
    ReadLoanRow(*stmt_, walk_ ? &*walk_ : nullptr, part.input, part.balance_error);
    return true;
  }

 private:
  ReaderConnection connection_;
  Statement from_first_;
  Statement from_key_;
  int past_end_;  // the column that says whether the row is past the range
  std::optional<BalanceWalk> walk_;
  Statement* stmt_ = &from_first_;
};

// "?1, ?2, ..., ?n".
std::string Placeholders(std::size_t n) {
  std::string list;
  for (std::size_t i = 1; i <= n; ++i) list += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return list;
}

// The store's statements (batch/store/store_statement.hpp) in SQLite's
// words.
std::string SqlOf(StoreStatement statement) {
  const std::string runs_columns = ColumnList("", kRunsWritten);
  switch (statement) {
    case StoreStatement::kPeriod: return "SELECT " + ColumnList("t", kCprColumns) + " FROM CPR t WHERE t.Periodo = ?1";
    case StoreStatement::kType:
      return "SELECT " + ColumnList("t", kTnmColumns) + " FROM TNM t WHERE t.Tipo_Nomina = ?1";
    case StoreStatement::kVariables:
      return "SELECT " + ColumnList("v", kVsvColumns) +
             " FROM VSV v WHERE v.Tipo_Nomina = '' OR v.Tipo_Nomina = ?1 ORDER BY v.Tipo_Nomina <> ''";
    case StoreStatement::kCountLoans: return "SELECT count(*) FROM MSP WHERE Tipo_Nomina = ?1";
    // One loan: its balance joined.
    case StoreStatement::kLoanByNumber: return LoanQuery(BalanceRead::kJoined, " AND m.Prestamo = ?2");
    case StoreStatement::kConcept: return "SELECT " + ColumnList("c", kCmpColumns) + " FROM CMP c WHERE c.Codigo = ?1";
    case StoreStatement::kBalance:
      return "SELECT " + ColumnList("s", kSldmspColumns) + " FROM SLDMSP s WHERE s.Prestamo = ?1 AND s.Codigo = ?2";
    case StoreStatement::kObjectKind: return "SELECT type FROM main.sqlite_schema WHERE name = ?1 COLLATE NOCASE";
    case StoreStatement::kHasColumn:
      return "SELECT 1 FROM pragma_table_info(?1, 'main') WHERE name = ?2 COLLATE NOCASE";
    case StoreStatement::kAddScopeLoan: return "INSERT OR IGNORE INTO temp.run_scope (Prestamo) VALUES (?1)";
    case StoreStatement::kAddLeftOutLoan: return "INSERT OR IGNORE INTO temp.run_left_out (Prestamo) VALUES (?1)";
    case StoreStatement::kCountRows: return "SELECT count(*) FROM main.TAB_N t WHERE t.Periodo = ?1" + InScope(2);
    case StoreStatement::kLargestRun: return "SELECT coalesce(max(Run), 0), 9223372036854775807 FROM main.RUNS";
    // SQLite numbers no run itself.
    case StoreStatement::kOwnRunNumberAhead:
    case StoreStatement::kTakeOwnRunNumber: return "";
    // The period's rows are read whole, as the run reads them anyway.
    case StoreStatement::kUnrecordedPeriodRun:
      return "SELECT t.Run FROM main.TAB_N t WHERE t.Periodo = ?1 AND t.Run NOT IN (SELECT Run FROM main.RUNS) LIMIT 1";
    case StoreStatement::kRunNumbers: return "SELECT Run FROM main.RUNS";
    case StoreStatement::kUnrecordedReplacedBy:
      return UnrecordedRunSql("main.TAB_N_REPLACED", "Replaced_By", "main.RUNS");
    case StoreStatement::kUnrecordedFieldsRun: return UnrecordedRunSql("main.MSP_REPLACED", "Run", "main.RUNS");
    case StoreStatement::kLatestRun:
      return "SELECT " + runs_columns + " FROM main.RUNS WHERE Periodo = ?1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRuns:
      return "SELECT " + runs_columns + " FROM main.RUNS WHERE ?1 IS NULL OR Periodo = ?1 OR Run = 0 ORDER BY Run DESC";
    case StoreStatement::kInsertRun:
      return "INSERT INTO main.RUNS (" + runs_columns + ") VALUES (" + Placeholders(std::size(kRunsWritten)) + ")";
    case StoreStatement::kLatestRunBeforeLeftOut:
      return "SELECT " + ColumnList("", kRunsWrittenBeforeLeftOut) +
             ", NULL, NULL, NULL, NULL FROM main.RUNS WHERE Periodo = ?1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRunsBeforeLeftOut:
      return "SELECT " + ColumnList("", kRunsWrittenBeforeLeftOut) +
             ", NULL, NULL, NULL, NULL FROM main.RUNS WHERE ?1 IS NULL OR Periodo = ?1 OR Run = 0 ORDER BY Run DESC";
    case StoreStatement::kLatestRunBeforeCounts:
      return "SELECT " + ColumnList("", kRunsWrittenBeforeCounts) +
             ", NULL, NULL, NULL FROM main.RUNS WHERE Periodo = ?1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRunsBeforeCounts:
      return "SELECT " + ColumnList("", kRunsWrittenBeforeCounts) +
             ", NULL, NULL, NULL FROM main.RUNS WHERE ?1 IS NULL OR Periodo = ?1 OR Run = 0 ORDER BY Run DESC";
    case StoreStatement::kInsertLeftOut:
      return "INSERT INTO main.LOANS_LEFT_OUT (Run, Place, Prestamo, Source_Table, Source_Key, Field, Concepto,"
             " Amount, Message) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    case StoreStatement::kLeftOutBy:
      return "SELECT Prestamo, Source_Table, Source_Key, Field, Concepto, Amount, Message"
             " FROM main.LOANS_LEFT_OUT WHERE Run = ?1 ORDER BY Place";
    case StoreStatement::kPeriods:
      return "SELECT c.Periodo, c.Tipo_Nomina, c.F_Ini, c.F_Fin FROM main.CPR c ORDER BY c.Periodo";
    case StoreStatement::kLoansByType: return "SELECT m.Tipo_Nomina, count(*) FROM main.MSP m GROUP BY m.Tipo_Nomina";
    case StoreStatement::kRowsByPeriod: return "SELECT t.Periodo, count(*) FROM main.TAB_N t GROUP BY t.Periodo";
    // With max(), SQLite takes the other columns from the row of the largest.
    case StoreStatement::kLatestRunByPeriod:
      return "SELECT r.Periodo, max(r.Run), r.Finished, r.User FROM main.RUNS r"
             " WHERE r.Run > 0 AND r.Periodo IS NOT NULL GROUP BY r.Periodo";
    // The values a stored field replaces are kept where they differ: as the
    // loan was read in the run's transaction, so that MSP is not read again
    // (a run that a reader holds back cannot spill its cache, and each page
    // read beyond it costs a failed spill).
    case StoreStatement::kKeepReplacedFields:
      return R"sql(
        INSERT INTO main.MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)
        SELECT ?1, Prestamo, 'F_Ult_Int', Old_F_Ult_Int, F_Ult_Int FROM temp.run_loans
          WHERE Old_F_Ult_Int IS NOT F_Ult_Int
        UNION ALL
        SELECT ?1, Prestamo, 'Per_I', Old_Per_I, Per_I FROM temp.run_loans
          WHERE Old_Per_I IS NOT Per_I
      )sql";
    case StoreStatement::kUpdateLoanFields:
      return "UPDATE main.MSP SET F_Ult_Int = u.F_Ult_Int, Per_I = u.Per_I"
             " FROM temp.run_loans AS u WHERE MSP.Prestamo = u.Prestamo";
    case StoreStatement::kKeepRevertedFields:
      return "INSERT INTO main.MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)"
             " SELECT ?2, Prestamo, Field, New_Value, Old_Value FROM main.MSP_REPLACED WHERE Run = ?1";
    case StoreStatement::kPutBackFUltInt:
      return "UPDATE main.MSP SET F_Ult_Int = r.Old_Value FROM main.MSP_REPLACED r"
             " WHERE r.Run = ?1 AND r.Field = 'F_Ult_Int' AND r.Prestamo = MSP.Prestamo";
    case StoreStatement::kPutBackPerI:
      return "UPDATE main.MSP SET Per_I = r.Old_Value FROM main.MSP_REPLACED r"
             " WHERE r.Run = ?1 AND r.Field = 'Per_I' AND r.Prestamo = MSP.Prestamo";
    case StoreStatement::kReplacedOutside:
      return "SELECT t.Periodo, t.Prestamo FROM main.TAB_N_REPLACED t WHERE t.Replaced_By = ?1"
             " AND (t.Periodo IS NOT ?2 OR (?3 <> 0 AND t.Prestamo NOT IN (SELECT Prestamo FROM temp.run_scope)))"
             " LIMIT 1";
    // Each staged row found by TAB_N's key: CROSS JOIN keeps the few
    // staged rows outside, where the planner would read the period whole.
    case StoreStatement::kKeepRemovedRows:
      return "INSERT INTO main.TAB_N_REPLACED (" + ColumnList("", kCurrentSchema.rows.columns) +
             ", Replaced_By) SELECT " + ColumnList("t", kCurrentSchema.rows.columns) +
             ", ?2 FROM temp.run_removed d CROSS JOIN main.TAB_N t ON t.Periodo = ?1 AND t.Prestamo = d.Prestamo"
             " AND t.Fila = d.Fila";
    case StoreStatement::kDeleteRemovedRows:
      return "DELETE FROM main.TAB_N WHERE Periodo = ?1 AND (Prestamo, Fila) IN"
             " (SELECT Prestamo, Fila FROM temp.run_removed)";
    case StoreStatement::kLoanFieldsToRevert:
      return R"sql(
        SELECT r.Prestamo, r.Field, CAST(r.New_Value AS TEXT), CAST(r.Old_Value AS TEXT),
               m.Prestamo IS NOT NULL
                 AND (CASE r.Field WHEN 'F_Ult_Int' THEN m.F_Ult_Int ELSE m.Per_I END) IS r.New_Value,
               CAST((CASE r.Field WHEN 'F_Ult_Int' THEN m.F_Ult_Int ELSE m.Per_I END) AS TEXT),
               m.Prestamo IS NOT NULL, r.Old_Value
          FROM main.MSP_REPLACED r LEFT JOIN main.MSP m ON m.Prestamo = r.Prestamo
          WHERE r.Run = ?1
          ORDER BY r.Prestamo, r.Field
      )sql";
  }
  return "";
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, Access access) : db_(path, access) {}

void SqliteStore::CreateSchema() {
  Statement count(db_, "SELECT count(*) FROM sqlite_schema");
  count.Step();
  if (count.Column(0).integer != 0)
    throw DatabaseError(db_.Path() + ": already holds tables; the schema goes into a new database");
  Transaction transaction(db_, "BEGIN IMMEDIATE");
  db_.Execute(kSchemaSql);
  transaction.Commit();
}

void SqliteStore::EachRow(const std::string& sql, const std::function<bool(Row)>& each) {
  Statement stmt(db_, sql);
  std::vector<FieldValue> row(static_cast<std::size_t>(stmt.ColumnCount()));
  while (stmt.Step()) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = stmt.Column(static_cast<int>(i));
    if (!each(row)) return;
  }
}

// A statement is prepared once, at its first use, and kept for the run.
void SqliteStore::Query(StoreStatement statement, std::span<const FieldValue> params,
                        const std::function<bool(Row)>& each) {
  std::optional<Statement>& kept = statements_[statement];
  if (!kept) {
    const std::string sql = SqlOf(statement);
    if (sql.empty()) return;  // none in SQLite: no rows
    kept.emplace(db_, sql);
  }
  Statement& stmt = *kept;
  stmt.Reset();
  for (std::size_t i = 0; i < params.size(); ++i) stmt.Bind(static_cast<int>(i + 1), params[i]);
  // Reset however the reading ends, so that no statement is left running.
  struct Done {
    Statement& stmt;
    ~Done() { stmt.Reset(); }
  } done{stmt};
  std::vector<FieldValue> row(static_cast<std::size_t>(stmt.ColumnCount()));
  while (stmt.Step()) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = stmt.Column(static_cast<int>(i));
    if (!each(row)) return;
  }
}

std::optional<TableInfo> SqliteStore::DescribeTable(std::string_view table) {
  Statement kind(db_, "SELECT type, strict FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE");
  kind.Bind(1, table);
  if (!kind.Step()) return std::nullopt;
  TableInfo info{std::string(kind.Column(0).bytes), kind.Column(1).integer != 0, {}};
  Statement columns(db_,
                    "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk, hidden FROM pragma_table_xinfo(?1)");
  columns.Bind(1, table);
  while (columns.Step()) {
    ColumnInfo column{std::string(columns.Column(0).bytes), std::string(columns.Column(1).bytes), false, false};
    const std::int64_t hidden = columns.Column(5).integer;
    column.generated = hidden == 2 || hidden == 3;
    // An INTEGER PRIMARY KEY is the row's number: SQLite fills it.
    const bool row_number = columns.Column(4).integer == 1 && SameName(column.type, "INTEGER");
    column.required = columns.Column(2).integer != 0 && columns.Column(3).integer == 0 && !row_number && hidden == 0;
    info.columns.push_back(std::move(column));
  }
  return info;
}

std::vector<std::string> SqliteStore::ColumnNames(std::string_view table) {
  Statement info(db_, "SELECT name FROM pragma_table_info(?1)");
  info.Bind(1, table);
  std::vector<std::string> names;
  while (info.Step()) names.emplace_back(info.Column(0).bytes);
  return names;
}

std::vector<UniqueIndex> SqliteStore::UniqueIndexes(std::string_view table) {
  Statement list(db_, "SELECT name, origin FROM pragma_index_list(?1) WHERE \"unique\" AND NOT partial");
  list.Bind(1, table);
  std::vector<UniqueIndex> indexes;
  while (list.Step())
    indexes.push_back({std::string(list.Column(0).bytes), list.Column(1).bytes == "pk", {}, false});
  Statement info(db_, "SELECT name FROM pragma_index_info(?1)");
  for (UniqueIndex& index : indexes) {
    info.Reset();
    info.Bind(1, index.name);
    while (info.Step()) {
      const FieldValue name = info.Column(0);
      if (name.kind == FieldKind::kNull) index.on_expression = true;
      else index.columns.emplace_back(name.bytes);
    }
  }
  return indexes;
}

bool SqliteStore::SameName(std::string_view ours, std::string_view theirs) const {
  return batch::SameName(ours, theirs);
}

// Messages name a column as the database spells it.
std::string SqliteStore::ShownColumn(const WrittenTable&, const std::string& theirs) const { return theirs; }

// The schema keeps a date as its ISO text.
Holds SqliteStore::KeptAs(Holds holds) const { return holds == Holds::kDate ? Holds::kText : holds; }

bool SqliteStore::CanHold(const ColumnInfo& column, bool strict, Holds holds) const {
  return batch::CanHold(column.type, strict, holds);
}

// SQLite has no rights of its own: the file's are checked at the open.
void SqliteStore::CheckMayWrite(const WrittenTable&) {}

// The readers' page caches share 8 MiB, besides the run's own caches.
std::unique_ptr<LoanStream> SqliteStore::ReadLoans(std::string_view tipo_nomina, int readers,
                                                   LoanConcepts concepts) {
  const BalanceRead balances = BalancesWalkable(db_) ? BalanceRead::kWalked : BalanceRead::kJoined;
  if (readers == 0) return std::make_unique<LoanCursor>(db_, balances, tipo_nomina, std::move(concepts));
  const int cache_kib = std::max(8192 / (readers + 1), 256);
  const std::string path = db_.Path();
  const std::string type(tipo_nomina);
  return std::make_unique<LoanFeed>(
      std::make_unique<KeyRanges>(std::make_unique<SqliteKeyCursor>(path, type, cache_kib)), readers,
      [path, balances, type, cache_kib] {
        return std::make_unique<SqliteRangeReader>(path, balances, type, cache_kib);
      },
      CompleteFrom(std::move(concepts)));
}

// Readers on connections of their own see the run's state where BeginRun
// found that nothing can commit meanwhile; a database in memory, or
// SQLite's private one, is this connection's alone.
bool SqliteStore::ParallelSnapshotReads() const {
  return one_state_for_readers_ && !db_.Path().empty() && db_.Path() != ":memory:";
}

std::string SqliteStore::Name() const { return db_.Path(); }

void SqliteStore::BeginRun(bool writes) {
  transaction_.emplace(db_, writes ? "BEGIN IMMEDIATE" : "BEGIN");
  // Page caches of 8 MiB for the payroll database and for the run's tables
  // keep a million-loan run well inside 64 MiB while sparing it most spills.
  db_.Execute("PRAGMA main.cache_size = -8192; PRAGMA temp.cache_size = -8192");
  // Readers on connections of their own see the run's state when nothing
  // can commit meanwhile: a run that writes holds the write lock, and a dry
  // run of a rollback-journal database holds its shared lock, which keeps
  // every writer from committing. A WAL database lets writers commit under
  // a reader, and SQLite here has no snapshot to share: one thread reads.
  Statement mode(db_, "PRAGMA main.journal_mode");
  one_state_for_readers_ = writes || (mode.Step() && !SameName(mode.Column(0).bytes, "wal"));
  db_.Execute(kRunLoansTable);
  add_update_.emplace(db_, "INSERT INTO temp.run_loans (Prestamo, F_Ult_Int, Per_I, Old_F_Ult_Int, Old_Per_I)"
                           " VALUES (?1, ?2, ?3, ?4, ?5)");
}

void SqliteStore::AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int,
                                std::int32_t per_i, const std::optional<std::string>& old_f_ult_int,
                                std::int32_t old_per_i) {
  add_update_->Bind(1, prestamo);
  if (f_ult_int) add_update_->Bind(2, *f_ult_int); else add_update_->BindNull(2);
  add_update_->Bind(3, static_cast<std::int64_t>(per_i));
  if (old_f_ult_int) add_update_->Bind(4, *old_f_ult_int); else add_update_->BindNull(4);
  add_update_->Bind(5, static_cast<std::int64_t>(old_per_i));
  add_update_->Step();
  add_update_->Reset();
}

std::int64_t SqliteStore::MoveRowsToReplaced(std::string_view periodo, std::int64_t run) {
  const auto& rows = kCurrentSchema.rows.columns;
  Statement(db_, "INSERT INTO main.TAB_N_REPLACED (" + ColumnList("", rows) + ", Replaced_By) SELECT " +
                     ColumnList("t", rows) + ", ?2 FROM main.TAB_N t WHERE t.Periodo = ?1" + InScope(3))
      .Bind(1, periodo)
      .Bind(2, run)
      .Bind(3, Scope())
      .Step();
  return sqlite3_changes64(db_.Handle());
}

void SqliteStore::DeleteStoredRows(std::string_view periodo) {
  Statement(db_, std::string("DELETE FROM main.TAB_N AS t WHERE t.Periodo = ?1") + InScope(2))
      .Bind(1, periodo)
      .Bind(2, Scope())
      .Step();
}

void SqliteStore::WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) {
  WriteRows(db_, spool, periodo, run);
}

void SqliteStore::StageRemovedRows(RowSpool& removed) {
  Statement add(db_, "INSERT INTO temp.run_removed (Prestamo, Fila) VALUES (?1, ?2)");
  removed.Rewind();
  SpooledRow row;
  while (removed.Next(row)) {
    add.Bind(1, row.prestamo).Bind(2, row.fila);
    add.Step();
    add.Reset();
  }
}

// The loans' fields wait in temp.run_loans already.
void SqliteStore::StageLoanUpdates() {}

std::vector<std::string> SqliteStore::Triggers(std::string_view table) {
  Statement triggers(db_, "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE"
                          " ORDER BY name");
  triggers.Bind(1, table);
  std::vector<std::string> names;
  while (triggers.Step()) names.emplace_back(triggers.Column(0).bytes);
  return names;
}

// A constraint's refusal is the table's; a trigger's RAISE, or an error
// where the table has triggers, one of its triggers'. The words are
// SQLite's, without the database's path.
std::optional<Refusal> SqliteStore::RefusalOf(const DatabaseError& e, bool has_triggers) {
  const int code = sqlite3_extended_errcode(db_.Handle());
  if ((code & 0xFF) != SQLITE_CONSTRAINT && (code & 0xFF) != SQLITE_ERROR) return std::nullopt;
  if (code != SQLITE_CONSTRAINT_TRIGGER && (code & 0xFF) == SQLITE_ERROR && !has_triggers) return std::nullopt;
  std::string text = e.what();
  const std::string prefix = db_.Path() + ": ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  const bool by_trigger = code == SQLITE_CONSTRAINT_TRIGGER || (code & 0xFF) == SQLITE_ERROR;
  return Refusal{by_trigger ? RefusedBy::kTrigger : RefusedBy::kTable, std::move(text)};
}

int SqliteStore::SchemaVersion() {
  Statement stmt(db_, "PRAGMA main.user_version");
  stmt.Step();
  const std::int64_t stored = stmt.Column(0).integer;
  // A database made before the record has no version of its own.
  if (stored == 0) return kSchemaBeforeRecord;
  return CheckedSchemaVersion(db_.Path(), stored, "PRAGMA user_version");
}

void SqliteStore::Execute(const std::string& script) { db_.Execute(script.c_str()); }

std::string_view SqliteStore::SchemaScript() const { return kSchemaSql; }
std::string SqliteStore::TableName(std::string_view table) const { return "main." + std::string(table); }

void SqliteStore::CommitRun(std::optional<std::int64_t>) {
  transaction_->Commit();
  transaction_.reset();
}

// The nearest loans: every loan number of the type, stepped through.
void SqliteStore::EachLoanNumber(std::string_view tipo_nomina, const std::function<void(std::string_view)>& each) {
  Statement loans(db_, "SELECT m.Prestamo FROM main.MSP m WHERE m.Tipo_Nomina = ?1");
  loans.Bind(1, tipo_nomina);
  while (loans.Step()) {
    const FieldValue prestamo = loans.Column(0);
    if (prestamo.kind == FieldKind::kText) each(prestamo.bytes);
  }
}

namespace {

// A side's rows (ReadPeriodRows), read through one statement.
class SqlitePeriodRows : public PeriodRowStream {
 public:
  SqlitePeriodRows(const Database& db, const std::string& sql) : stmt_(db, sql) {}
  Statement& Query() { return stmt_; }
  const Statement& Query() const { return stmt_; }
  bool Next(SpooledRow& row) override {
    if (!stmt_.Step()) return false;
    row.prestamo = stmt_.Column(0).bytes;
    row.empleado = stmt_.Column(1).bytes;
    row.fila = stmt_.Column(2).integer;
    row.concepto = stmt_.Column(3).bytes;
    row.n = 0;
    row.valor = AmountOf(stmt_.Column(4)).value_or(0);
    return true;
  }

 private:
  Statement stmt_;
};

// The same on a reader connection of their own (ReadPeriodRowsApart).
class SqlitePeriodRowsApart final : public PeriodRowStream {
 public:
  SqlitePeriodRowsApart(const std::string& path, int cache_kib, const std::string& sql)
      : connection_(path, cache_kib), rows_(connection_.Db(), sql) {}
  Statement& Query() { return rows_.Query(); }
  bool Next(SpooledRow& row) override { return rows_.Next(row); }
  std::optional<std::int64_t> Run() const override { return rows_.Query().Column(5).integer; }

 private:
  ReaderConnection connection_;  // first: it outlives the statement
  SqlitePeriodRows rows_;
};

// A side's rows of `table` (as t) in the period (parameter 1), `held`
// further; with `employees`, each row's MSP.Empleado; `more` columns after.
std::string PeriodRowsOf(const char* table, bool employees, const std::string& held, const char* more = "") {
  return "SELECT t.Prestamo, " + std::string(employees ? "coalesce(m.Empleado, '')" : "''") +
         ", t.Fila, t.Concepto, t.Valor" + more + " FROM main." + table + " t" +
         (employees ? " LEFT JOIN main.MSP m ON m.Prestamo = t.Prestamo" : "") + " WHERE t.Periodo = ?1" + held;
}
// The rows stored now come along TAB_N's key, loan numbers in byte order
// whatever the column's collation, as the run's loans come.
constexpr const char* kAlongTabNKey = " ORDER BY t.Prestamo COLLATE BINARY, t.Fila";

}  // namespace

// The rows stored now are read along TAB_N's key; those of a run are the
// rows each table held from the run that posted them until the run that
// replaced them (TAB_N's were replaced by none yet): TAB_N's read along
// its key, merged with the replaced ones sorted. Loan numbers in byte order
// whatever the column's collation, as the run's loans come.
std::unique_ptr<PeriodRowStream> SqliteStore::ReadPeriodRows(std::string_view periodo,
                                                             std::optional<std::int64_t> at, bool employees,
                                                             bool /*alone: each stream is a statement of its own*/) {
  const std::string sql =
      at ? PeriodRowsOf("TAB_N", employees, InScope(2) + " AND t.Run <= ?3") + " UNION ALL " +
               PeriodRowsOf("TAB_N_REPLACED", employees, InScope(2) + " AND t.Run <= ?3 AND t.Replaced_By > ?3") +
               " ORDER BY 1 COLLATE BINARY, 3"
         : PeriodRowsOf("TAB_N", employees, InScope(2)) + kAlongTabNKey;
  auto stream = std::make_unique<SqlitePeriodRows>(db_, sql);
  stream->Query().Bind(1, periodo).Bind(2, Scope());
  if (at) stream->Query().Bind(3, *at);
  return stream;
}

// A reader connection as the loans' readers have (the run's state, where
// ParallelSnapshotReads), with a page cache of 2 MiB; every loan's rows.
std::unique_ptr<PeriodRowStream> SqliteStore::ReadPeriodRowsApart(std::string_view periodo) {
  if (!ParallelSnapshotReads()) return nullptr;
  auto stream =
      std::make_unique<SqlitePeriodRowsApart>(db_.Path(), 2048, PeriodRowsOf("TAB_N", false, "", ", t.Run") +
                                                                    kAlongTabNKey);
  stream->Query().Bind(1, periodo);
  return stream;
}

const StoreKind kSqliteKind{
    nullptr,
    false,
    // A file's path is refused by the open, if at all.
    [](const std::string&, const StoreOptions&, const NamedTexts&) -> std::optional<std::string> {
      return std::nullopt;
    },
    [](const std::string& database, Access access, const StoreOptions& options) -> std::unique_ptr<PayrollStore> {
      SetLockWait(options.lock_wait);
      return std::make_unique<SqliteStore>(database, access);
    },
    [](const std::string& database, const StoreOptions& options) {
      SetLockWait(options.lock_wait);
      SqliteStore(database, Access::kCreate).CreateSchema();
    },
    SqliteFiles};

}  // namespace duxam::batch
