#include "batch/store/mariadb/mariadb_store.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>

#include "batch/resource.hpp"
#include "batch/store/loan_feed.hpp"
#include "batch/store/row_spool.hpp"
#include "batch/store/server_words.hpp"
#include "batch/store/store_checks.hpp"
#include "batch/store/store_record.hpp"
#include "batch/store/store_statement.hpp"
#include "batch/store/written_tables.hpp"

namespace duxam::batch {
namespace {

// A text in the order of its bytes, whatever the collation of its column:
// utf8mb4_nopad_bin compares code points, which is the order of the UTF-8
// bytes, and pads no spaces ('M-01' and 'M-01 ' are two).
std::string Bytes(std::string_view column) { return std::string(column) + " COLLATE utf8mb4_nopad_bin"; }
// The same of a column of the server's own catalog (information_schema,
// utf8mb3).
std::string CatalogBytes(std::string_view column) {
  return "CONVERT(" + std::string(column) + " USING utf8mb4) COLLATE utf8mb4_nopad_bin";
}

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A row whose values own their bytes: a row of a result kept past the call
// that gave it.
class OwnedRow {
 public:
  explicit OwnedRow(Row row) : values_(row.begin(), row.end()), texts_(row.size()) {
    for (std::size_t i = 0; i < values_.size(); ++i)
      if (values_[i].kind == FieldKind::kText || values_[i].kind == FieldKind::kBlob) {
        texts_[i] = std::string(values_[i].bytes);
        values_[i].bytes = texts_[i];
      }
  }
  OwnedRow(const OwnedRow&) = delete;
  OwnedRow& operator=(const OwnedRow&) = delete;
  Row Values() const { return values_; }

 private:
  std::vector<FieldValue> values_;
  std::vector<std::string> texts_;
};

// The run's own tables, temporary: the loans' filled fields (staged when
// the last loan has passed), the loans a run is limited to (--loan), those
// it leaves out (--keep-going). Made before the run's transaction begins;
// a READ ONLY transaction may still write into them.
constexpr const char* kRunTables = R"sql(
  DROP TEMPORARY TABLE IF EXISTS run_loans, run_scope, run_left_out, run_removed;
  CREATE TEMPORARY TABLE run_loans (Prestamo VARCHAR(255) NOT NULL PRIMARY KEY, F_Ult_Int DATE, Per_I INTEGER,
    Old_F_Ult_Int DATE, Old_Per_I INTEGER) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
  CREATE TEMPORARY TABLE run_scope (Prestamo VARCHAR(255) NOT NULL PRIMARY KEY)
    ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
  CREATE TEMPORARY TABLE run_left_out (Prestamo VARCHAR(255) NOT NULL PRIMARY KEY)
    ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
  CREATE TEMPORARY TABLE run_removed (Prestamo VARCHAR(255) NOT NULL, Fila BIGINT NOT NULL,
    PRIMARY KEY (Prestamo, Fila)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
)sql";

// The period's stored rows (TAB_N as t) a run replaces, compares or counts:
// every loan's, or, when the run is limited (bit 1 of parameter `scope`),
// the named loans' only; without those it leaves out (bit 2).
std::string InScope(int scope) {
  const std::string p = "$" + std::to_string(scope);
  return " AND ((" + p + " & 1) = 0 OR t.Prestamo IN (SELECT Prestamo FROM run_scope))" +
         " AND ((" + p + " & 2) = 0 OR t.Prestamo NOT IN (SELECT Prestamo FROM run_left_out))";
}

// The payroll's tables, as batch/store/mariadb/schema_mariadb.sql names them.
constexpr const char* kSchemaTables =
    "'TNM', 'CPR', 'CMP', 'MSP', 'SLDMSP', 'VSV', 'TAB_N', 'RUNS', 'TAB_N_REPLACED', 'MSP_REPLACED', "
    "'SCHEMA_VERSION', 'LOANS_LEFT_OUT'";

// What a name of the database is, as messages name it.
constexpr const char* kKindName =
    "CASE TABLE_TYPE WHEN 'BASE TABLE' THEN 'table' WHEN 'SYSTEM VERSIONED' THEN 'table' WHEN 'VIEW' THEN 'view'"
    " WHEN 'SEQUENCE' THEN 'sequence' WHEN 'TEMPORARY' THEN 'table' ELSE 'relation' END";

// The loans of a payroll type ($1), each with its balance when `joined`
// (a missing balance comes back as NULLs), a batch at a time after the loan
// number $2 (`after`), in byte order; `narrower` narrows them by $2
// instead. `byte_order` says that MSP.Prestamo's own collation sorts so
// (the schema's utf8mb4_nopad_bin): then the column is compared and
// ordered as it is, and the server walks an index of it from the last key;
// any other collation needs Bytes(), a sort of the type's loans for each
// batch. `index` names the index the server is told to range over (none:
// its own choice): MSP's primary key, in its order, where the type holds
// many of the loans (no search of the primary key for each loan, as a walk
// of another index needs), or the schema's index of (Tipo_Nomina,
// Prestamo) where it holds few: left to itself the server takes that index
// on Tipo_Nomina alone and filters every loan before the last key, each
// batch.
std::string LoanQuery(bool after, std::string_view narrower = "", std::string_view limit = "",
                      bool byte_order = false, std::string_view index = "", bool joined = true) {
  const std::string key = byte_order ? "m.Prestamo" : Bytes("m.Prestamo");
  return "SELECT " + ColumnList("m", kMspColumns) + (joined ? ", " + ColumnList("s", kSldmspColumns) : "") +
         " FROM MSP m" + (index.empty() ? "" : " FORCE INDEX (" + std::string(index) + ")") +
         (joined ? " LEFT JOIN SLDMSP s ON s.Prestamo = m.Prestamo AND s.Codigo = m.Codigo" : "") +
         " WHERE m.Tipo_Nomina = $1" + (after ? " AND " + key + " > $2" : std::string()) + std::string(narrower) +
         " ORDER BY " + key + std::string(limit);
}

// The types that hold the run's values as they are (COLUMN_TYPE, then the
// column's collation): a REAL only in DOUBLE, a whole number in INT or
// BIGINT, a date in DATE, a text in VARCHAR or TEXT (whose length the server
// checks at the write) of utf8mb4 in the NO PAD binary collation, which
// keeps a key's trailing spaces its own.
bool TypeHolds(std::string_view type, Holds holds) {
  const auto text = [&] {
    return (type.starts_with("varchar") || type.starts_with("text") || type.starts_with("mediumtext") ||
            type.starts_with("longtext")) &&
           type.ends_with(" utf8mb4_nopad_bin");
  };
  switch (holds) {
    case Holds::kText:
    case Holds::kAny: return text();
    case Holds::kWhole:
      return (type.starts_with("int") || type.starts_with("bigint")) && type.find("unsigned") == std::string::npos;
    case Holds::kReal: return type.starts_with("double");
    case Holds::kDate: return type.starts_with("date ") || type == "date";
  }
  return false;
}

// A column as messages name it: one the run writes as the program spells it.
std::string ProgramSpelling(const WrittenTable& written, const std::string& name) {
  for (const WrittenColumn& c : written.columns)
    if (Lower(c.name) == Lower(name)) return std::string(c.name);
  return name;
}

// RUNS's columns in the order of kRunsWritten.
std::string RunsColumns(std::span<const WrittenColumn> columns = kRunsWritten) {
  std::string list;
  for (const WrittenColumn& c : columns) list += (list.empty() ? "" : ", ") + std::string(c.name);
  return list;
}

// "$1, $2, ..., $n".
std::string Placeholders(std::size_t n, std::size_t first = 1) {
  std::string list;
  for (std::size_t i = first; i < first + n; ++i) list += (i > first ? ", $" : "$") + std::to_string(i);
  return list;
}

// The store's statements (batch/store/store_statement.hpp) in MariaDB's
// words. Texts are sorted as bytes (Bytes), as SQLite sorts them. In a run
// that writes, the rows it will update are read `locking`.
std::string SqlOf(StoreStatement statement, bool locking) {
  switch (statement) {
    case StoreStatement::kPeriod: return "SELECT " + ColumnList("t", kCprColumns) + " FROM CPR t WHERE t.Periodo = $1";
    case StoreStatement::kType:
      return "SELECT " + ColumnList("t", kTnmColumns) + " FROM TNM t WHERE t.Tipo_Nomina = $1";
    case StoreStatement::kVariables:
      return "SELECT " + ColumnList("v", kVsvColumns) +
             " FROM VSV v WHERE v.Tipo_Nomina = '' OR v.Tipo_Nomina = $1 ORDER BY v.Tipo_Nomina <> ''";
    case StoreStatement::kCountLoans: return "SELECT count(*) FROM MSP WHERE Tipo_Nomina = $1";
    case StoreStatement::kLoanByNumber: return LoanQuery(false, " AND m.Prestamo = $2");
    case StoreStatement::kConcept: return "SELECT " + ColumnList("c", kCmpColumns) + " FROM CMP c WHERE c.Codigo = $1";
    case StoreStatement::kBalance:
      return "SELECT " + ColumnList("s", kSldmspColumns) + " FROM SLDMSP s WHERE s.Prestamo = $1 AND s.Codigo = $2";
    case StoreStatement::kObjectKind:
      return "SELECT " + std::string(kKindName) +
             " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1";
    case StoreStatement::kHasColumn:
      return "SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1"
             " AND lower(COLUMN_NAME) = lower($2)";
    case StoreStatement::kAddScopeLoan:
      return "INSERT INTO run_scope (Prestamo) VALUES ($1) ON DUPLICATE KEY UPDATE Prestamo = Prestamo";
    case StoreStatement::kAddLeftOutLoan:
      return "INSERT INTO run_left_out (Prestamo) VALUES ($1) ON DUPLICATE KEY UPDATE Prestamo = Prestamo";
    case StoreStatement::kCountRows: return "SELECT count(*) FROM TAB_N t WHERE t.Periodo = $1" + InScope(2);
    // RUNS.Run is an INT or a BIGINT (CheckWrittenTables).
    case StoreStatement::kLargestRun:
      return "SELECT coalesce(max(Run), 0), (SELECT CASE WHEN max(DATA_TYPE) = 'bigint' THEN 9223372036854775807"
             " ELSE 2147483647 END FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
             " AND TABLE_NAME = 'RUNS' AND COLUMN_NAME = 'Run') FROM RUNS";
    // Runs of two periods may store at once: their numbers come from the
    // sequence RUNS_RUN, which no snapshot holds back (a failed run leaves
    // a gap). Its next value is read and not taken, so that a run refused
    // before it stores leaves no gap; NULL past the sequence's end.
    case StoreStatement::kOwnRunNumberAhead:
      return "SELECT CASE WHEN next_not_cached_value > maximum_value THEN NULL ELSE next_not_cached_value END"
             " FROM RUNS_RUN";
    case StoreStatement::kTakeOwnRunNumber: return "SELECT NEXTVAL(RUNS_RUN)";
    case StoreStatement::kUnrecordedPeriodRun:
      return "SELECT t.Run FROM TAB_N t WHERE t.Periodo = $1 AND t.Run NOT IN (SELECT Run FROM RUNS) LIMIT 1";
    case StoreStatement::kRunNumbers: return "SELECT Run FROM RUNS";
    case StoreStatement::kUnrecordedReplacedBy: return UnrecordedRunSql("TAB_N_REPLACED", "Replaced_By", "RUNS");
    case StoreStatement::kUnrecordedFieldsRun: return UnrecordedRunSql("MSP_REPLACED", "Run", "RUNS");
    case StoreStatement::kLatestRun:
      return "SELECT " + RunsColumns() + " FROM RUNS WHERE Periodo = $1 AND Run > 0 ORDER BY Run DESC LIMIT 1";
    case StoreStatement::kRuns:
      return "SELECT " + RunsColumns() + " FROM RUNS WHERE $1 IS NULL OR Periodo = $1 OR Run = 0 ORDER BY Run DESC";
    case StoreStatement::kInsertRun:
      return "INSERT INTO RUNS (" + RunsColumns() + ") VALUES (" + Placeholders(std::size(kRunsWritten)) + ")";
    // A MariaDB database is made at the current version and never
    // migrated (CheckSchema refuses an older one): no older RUNS is read.
    case StoreStatement::kLatestRunBeforeLeftOut:
    case StoreStatement::kRunsBeforeLeftOut:
    case StoreStatement::kLatestRunBeforeCounts:
    case StoreStatement::kRunsBeforeCounts: return "";
    case StoreStatement::kInsertLeftOut:
      return "INSERT INTO LOANS_LEFT_OUT (Run, Place, Prestamo, Source_Table, Source_Key, Field, Concepto, Amount,"
             " Message) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
    case StoreStatement::kLeftOutBy:
      return "SELECT Prestamo, Source_Table, Source_Key, Field, Concepto, Amount, Message"
             " FROM LOANS_LEFT_OUT WHERE Run = $1 ORDER BY Place";
    case StoreStatement::kPeriods:
      return "SELECT c.Periodo, c.Tipo_Nomina, c.F_Ini, c.F_Fin FROM CPR c ORDER BY " + Bytes("c.Periodo");
    case StoreStatement::kLoansByType: return "SELECT m.Tipo_Nomina, count(*) FROM MSP m GROUP BY m.Tipo_Nomina";
    case StoreStatement::kRowsByPeriod: return "SELECT t.Periodo, count(*) FROM TAB_N t GROUP BY t.Periodo";
    case StoreStatement::kLatestRunByPeriod:
      return "SELECT r.Periodo, r.Run, r.Finished, r.User FROM RUNS r"
             " JOIN (SELECT Periodo, max(Run) AS Run FROM RUNS WHERE Run > 0 AND Periodo IS NOT NULL"
             " GROUP BY Periodo) l ON l.Run = r.Run";
    // The loan fields' values are kept as texts.
    case StoreStatement::kKeepReplacedFields:
      return R"sql(
        INSERT INTO MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)
        SELECT $1, Prestamo, 'F_Ult_Int', CAST(Old_F_Ult_Int AS CHAR), CAST(F_Ult_Int AS CHAR) FROM run_loans
          WHERE NOT (Old_F_Ult_Int <=> F_Ult_Int)
        UNION ALL
        SELECT $1, Prestamo, 'Per_I', CAST(Old_Per_I AS CHAR), CAST(Per_I AS CHAR) FROM run_loans
          WHERE NOT (Old_Per_I <=> Per_I)
      )sql";
    case StoreStatement::kUpdateLoanFields:
      return "UPDATE MSP m JOIN run_loans u ON m.Prestamo = u.Prestamo SET m.F_Ult_Int = u.F_Ult_Int,"
             " m.Per_I = u.Per_I";
    case StoreStatement::kKeepRevertedFields:
      return "INSERT INTO MSP_REPLACED (Run, Prestamo, Field, Old_Value, New_Value)"
             " SELECT $2, Prestamo, Field, New_Value, Old_Value FROM MSP_REPLACED WHERE Run = $1";
    case StoreStatement::kPutBackFUltInt:
      return "UPDATE MSP m JOIN MSP_REPLACED r ON r.Prestamo = m.Prestamo SET m.F_Ult_Int = CAST(r.Old_Value AS DATE)"
             " WHERE r.Run = $1 AND r.Field = 'F_Ult_Int'";
    case StoreStatement::kPutBackPerI:
      return "UPDATE MSP m JOIN MSP_REPLACED r ON r.Prestamo = m.Prestamo SET m.Per_I = CAST(r.Old_Value AS SIGNED)"
             " WHERE r.Run = $1 AND r.Field = 'Per_I'";
    case StoreStatement::kReplacedOutside:
      return "SELECT t.Periodo, t.Prestamo FROM TAB_N_REPLACED t WHERE t.Replaced_By = $1"
             " AND (NOT (t.Periodo <=> $2) OR ($3 <> 0 AND t.Prestamo NOT IN (SELECT Prestamo FROM run_scope)))"
             " LIMIT 1";
    case StoreStatement::kKeepRemovedRows:
      return "INSERT INTO TAB_N_REPLACED (" + ColumnList("", kCurrentSchema.rows.columns) + ", Replaced_By) SELECT " +
             ColumnList("t", kCurrentSchema.rows.columns) +
             ", $2 FROM run_removed d JOIN TAB_N t ON t.Periodo = $1 AND t.Prestamo = d.Prestamo AND t.Fila = d.Fila";
    case StoreStatement::kDeleteRemovedRows:
      return "DELETE t FROM TAB_N t JOIN run_removed d ON t.Prestamo = d.Prestamo AND t.Fila = d.Fila"
             " WHERE t.Periodo = $1";
    // A revert's check reads the loans' fields as they are now, locked
    // (FOR UPDATE): the revert then writes them, and InnoDB's write sees
    // the latest committed row, not the snapshot. A dry run reads its
    // snapshot, READ ONLY.
    case StoreStatement::kLoanFieldsToRevert:
      return "SELECT r.Prestamo, r.Field, r.New_Value, r.Old_Value,"
             " (CASE r.Field WHEN 'F_Ult_Int' THEN CAST(m.F_Ult_Int AS CHAR) ELSE CAST(m.Per_I AS CHAR) END)"
             " <=> r.New_Value,"
             " CASE r.Field WHEN 'F_Ult_Int' THEN CAST(m.F_Ult_Int AS CHAR) ELSE CAST(m.Per_I AS CHAR) END,"
             " m.Prestamo IS NOT NULL, r.Old_Value"
             " FROM MSP_REPLACED r LEFT JOIN MSP m ON m.Prestamo = r.Prestamo"
             " WHERE r.Run = $1 ORDER BY " + Bytes("r.Prestamo") + ", " + Bytes("r.Field") +
             (locking ? " FOR UPDATE" : "");
  }
  return "";
}

using Runner =
    std::function<std::uint64_t(std::string_view, std::span<const FieldValue>, const std::function<bool(Row)>&)>;

// A key of SLDMSP (loan number, concept code), in the order of its bytes.
using BalanceKey = std::pair<std::string_view, std::string_view>;

// The balances of the loans, read in SLDMSP's key order a batch at a time
// while the loans come in theirs: a loan's balance is found among the rows
// read for the loans before it, where the join searches SLDMSP's key for
// every loan. A batch reads from the loan's key up to the last loan the
// loans' batch holds, so that the balances of other payroll types between
// two loans are read once at most, and never more than a batch's worth at
// a time. Walked only where SLDMSP's keys and MSP's are all in the NO PAD
// binary collation: then a key matches only the same bytes, as the join
// matches it, and the server's order is that of the bytes.
class BalanceWalk {
 public:
  static constexpr int kRowsPerBatch = 4096;
  explicit BalanceWalk(Runner run) : run_(std::move(run)) {}

  // The balance row of the key (valid until the next Find), none where
  // SLDMSP holds none; `last` is the last loan number of the loans' batch,
  // at or after the key.
  std::optional<Row> Find(std::string_view prestamo, std::string_view codigo, std::string_view last) {
    const BalanceKey key{prestamo, codigo};
    for (bool fetched = false;; fetched = true) {
      while (!rows_.empty() && KeyOf(*rows_.front()) < key) rows_.pop_front();
      if (!rows_.empty()) {
        if (KeyOf(*rows_.front()) == key) return rows_.front()->Values();
        return std::nullopt;
      }
      // Every row from the start of the last batch up to its end is read.
      if (fetched || (whole_ && BalanceKey{from_prestamo_, from_codigo_} <= key && prestamo <= to_))
        return std::nullopt;
      Fetch(prestamo, codigo, last);
    }
  }

 private:
  static BalanceKey KeyOf(const OwnedRow& row) { return {row.Values()[0].bytes, row.Values()[1].bytes}; }

  void Fetch(std::string_view prestamo, std::string_view codigo, std::string_view last) {
    static const std::string sql = "SELECT " + ColumnList("s", kSldmspColumns) +
                                   " FROM SLDMSP s WHERE (s.Prestamo > $1 OR (s.Prestamo = $1 AND s.Codigo >= $2))"
                                   " AND s.Prestamo <= $3 ORDER BY s.Prestamo, s.Codigo LIMIT " +
                                   std::to_string(kRowsPerBatch);
    from_prestamo_ = prestamo;
    from_codigo_ = codigo;
    to_ = last;
    int count = 0;
    run_(sql, std::array{FieldValue::Text(prestamo), FieldValue::Text(codigo), FieldValue::Text(last)}, [&](Row row) {
      rows_.push_back(std::make_unique<OwnedRow>(row));
      ++count;
      return true;
    });
    whole_ = count < kRowsPerBatch;
  }

  Runner run_;
  std::deque<std::unique_ptr<OwnedRow>> rows_;  // read, from the last loan's key on
  // The last batch's range of keys, and whether it holds every row of it.
  std::string from_prestamo_, from_codigo_, to_;
  bool whole_ = false;
};

// How the loans' reading is shaped: the index it walks (LoanQuery) and
// whether the balances are walked beside the loans (BalanceWalk) or joined.
struct LoanReading {
  bool byte_order = false;
  std::string index;
  bool walk_balances = false;
};

// The loans of a payroll type a batch at a time, each batch read after the
// last loan number of the one before (in byte order, on MSP's key): the
// connection answers the module's lookups (a balance, a loan) between two
// batches, and the snapshot keeps every batch of one state.
class LoanBatches final : public LoanStream {
 public:
  static constexpr int kRowsPerBatch = 2000;
  LoanBatches(Runner run, std::string_view tipo_nomina, LoanConcepts concepts, const LoanReading& reading)
      : run_(std::move(run)),
        tipo_nomina_(tipo_nomina),
        concepts_(std::move(concepts)),
        first_(LoanQuery(false, "", Limit(), reading.byte_order, reading.index, !reading.walk_balances)),
        after_(LoanQuery(true, "", Limit(), reading.byte_order, reading.index, !reading.walk_balances)) {
    if (reading.walk_balances) walk_.emplace(run_);
  }

  bool Next(LoanInput& input) override {
    for (;;) {
      if (rows_.empty()) {
        if (done_) return false;
        Fetch();
        if (rows_.empty()) return false;
      }
      const std::unique_ptr<OwnedRow> row = std::move(rows_.front());
      rows_.pop_front();
      const Row values = row->Values();
      std::optional<InputError> balance_error;
      if (walk_) ReadWalked(values, input, balance_error);
      else
        ReadLoanColumns(values.subspan(0, kMspColumns.size()), values.subspan(kMspColumns.size()), input,
                        balance_error);
      if (concepts_.Complete(input, balance_error)) return true;
    }
  }

 private:
  static std::string Limit() { return " LIMIT " + std::to_string(kRowsPerBatch); }
  // The loan's balance found by the walk: a loan whose key is no text (a
  // NULL concept code) has none, as the join finds none.
  void ReadWalked(Row values, LoanInput& input, std::optional<InputError>& balance_error) {
    ParseLoanInto(values, input.loan);
    static const std::array<FieldValue, kSldmspColumns.size()> kNone{};  // NULLs: no balance
    std::optional<Row> found;
    if (values[0].kind == FieldKind::kText && values[2].kind == FieldKind::kText)
      found = walk_->Find(values[0].bytes, values[2].bytes, last_ ? *last_ : values[0].bytes);
    ReadLoanBalance(found ? *found : Row(kNone), input, balance_error);
  }
  void Fetch() {
    std::vector<FieldValue> params{FieldValue::Text(tipo_nomina_)};
    if (last_) params.push_back(FieldValue::Text(*last_));
    int count = 0;
    run_(last_ ? after_ : first_, params, [&](Row row) {
      rows_.push_back(std::make_unique<OwnedRow>(row));
      ++count;
      return true;
    });
    done_ = count < kRowsPerBatch;
    if (!rows_.empty()) {
      const FieldValue& key = rows_.back()->Values()[0];
      // A loan number that is no text ends the batches: nothing sorts after it.
      if (key.kind != FieldKind::kText) done_ = true;
      else last_ = std::string(key.bytes);
    }
  }

  Runner run_;
  std::string tipo_nomina_;
  LoanConcepts concepts_;
  std::string first_, after_;
  std::optional<BalanceWalk> walk_;
  std::deque<std::unique_ptr<OwnedRow>> rows_;
  std::optional<std::string> last_;
  bool done_ = false;
};

// A side's rows through a server-side cursor of their own, a few thousand
// at a time: several sides may be read at once, and other statements run
// between two fetches, in the run's one transaction and its snapshot.
class MariadbPeriodRows final : public PeriodRowStream {
 public:
  static constexpr unsigned long kRowsPerFetch = 4096;
  MariadbPeriodRows(my::Connection& db, std::string_view sql, std::span<const FieldValue> params)
      : cursor_(db, sql, params, kRowsPerFetch) {}
  bool Next(SpooledRow& row) override {
    const std::optional<Row> r = cursor_.Next();
    if (!r) return false;
    row.prestamo = (*r)[0].bytes;
    row.empleado = (*r)[1].bytes;
    row.fila = (*r)[2].integer;
    row.concepto = (*r)[3].bytes;
    row.n = 0;
    row.valor = AmountOf((*r)[4]).value_or(0);
    return true;
  }

 private:
  my::Cursor cursor_;
};

// The statement with $N turned into the server's '?', and the parameters'
// places in the order the marks come.
struct Positional {
  std::string sql;
  std::vector<std::size_t> order;
  // The parameters in the order of the marks.
  std::vector<FieldValue> Ordered(std::span<const FieldValue> params) const {
    std::vector<FieldValue> ordered;
    ordered.reserve(order.size());
    for (const std::size_t i : order) ordered.push_back(params[i]);
    return ordered;
  }
};
Positional PositionalOf(std::string_view sql) {
  Positional p;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      std::size_t n = 0;
      while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))
        n = n * 10 + static_cast<std::size_t>(sql[++i] - '0');
      p.sql += '?';
      p.order.push_back(n - 1);
    } else {
      p.sql += sql[i];
    }
  }
  return p;
}

constexpr std::uint64_t Fnv1a(std::string_view a, std::string_view b) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const char c : a) add(static_cast<unsigned char>(c));
  add(0);  // the first ends here: "ab" + "c" is not "a" + "bc"
  for (const char c : b) add(static_cast<unsigned char>(c));
  return hash;
}

MariadbOptions MariadbOptionsOf(const StoreOptions& options) {
  return {options.schema, options.periodo, options.lock_wait};
}

}  // namespace

std::string MariadbLockName(std::string_view database, std::string_view periodo) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "duxam-run %016llx",
                static_cast<unsigned long long>(Fnv1a(database, periodo)));
  return text.data();
}

std::string MariadbWithoutPassword(std::string_view database) {
  std::string shown(database);
  const std::size_t start = shown.find("://");
  if (start == std::string::npos) return shown;
  const std::size_t end = shown.find_first_of("/?", start + 3);
  const std::size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at > start) {
    const std::size_t colon = shown.find(':', start + 3);
    if (colon < at) shown.replace(colon + 1, at - colon - 1, "***");
  }
  for (std::size_t q = shown.find('?'); q != std::string::npos && q < shown.size();) {
    const std::size_t begin = q + 1;
    const std::size_t stop = std::min(shown.find('&', begin), shown.size());
    const std::size_t equals = shown.find('=', begin);
    const std::string key = equals < stop ? shown.substr(begin, equals - begin) : "";
    if ((key == "password" || key == "passwd" || key == "pwd") && equals + 1 < stop) {
      shown.replace(equals + 1, stop - equals - 1, "***");
      q = shown.find('&', equals);
    } else {
      q = stop < shown.size() ? stop : std::string::npos;
    }
  }
  return shown;
}

MariadbStore::MariadbStore(const std::string& uri, MariadbOptions options)
    : db_(uri, options.schema), options_(std::move(options)) {}

std::uint64_t MariadbStore::Run(std::string_view sql, std::span<const FieldValue> params,
                                const std::function<bool(Row)>& each) {
  const Positional p = PositionalOf(sql);
  return db_.Query(p.sql, p.Ordered(params), each);
}

void MariadbStore::CreateSchema() {
  bool marked = false;
  Run("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
      " AND TABLE_NAME = 'SCHEMA_VERSION'",
      {}, [&](Row row) {
        marked = row[0].integer > 0;
        return false;
      });
  if (marked)
    Run("SELECT count(*) FROM SCHEMA_VERSION", {}, [&](Row row) {
      marked = row[0].integer > 0;
      return false;
    });
  if (marked)
    throw DatabaseError(db_.Name() + ": database " + Quoted(db_.Database()) +
                        " holds the payroll's tables already; the schema goes where none of them is");
  // Each statement commits itself and is safe to run again: an --init cut
  // short anywhere is finished by the next.
  db_.Execute(kMariadbSchemaSql);
}

void MariadbStore::CheckEngines() {
  std::string other;
  Run(std::string("SELECT TABLE_NAME, coalesce(ENGINE, '') FROM information_schema.TABLES"
                  " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME IN (") +
          kSchemaTables + ") AND coalesce(ENGINE, '') <> 'InnoDB' ORDER BY " + CatalogBytes("TABLE_NAME"),
      {}, [&](Row row) {
        other += (other.empty() ? "" : ", ") + std::string(row[0].bytes) + " (" + std::string(row[1].bytes) + ")";
        return true;
      });
  if (!other.empty())
    throw DatabaseError(db_.Name() + ": the payroll's tables must be InnoDB, which rolls a run back whole and "
                        "reads one snapshot; these are not: " + other);
}

void MariadbStore::LockPeriod() {
  const std::string name = MariadbLockName(db_.Name() + "\n" + db_.Database(), options_.periodo);
  const double seconds = static_cast<double>(options_.lock_wait.count()) / 1000;
  std::optional<std::int64_t> got;
  Run("SELECT GET_LOCK($1, $2)", std::array{FieldValue::Text(name), FieldValue::Real(seconds)}, [&](Row row) {
    if (row[0].kind == FieldKind::kInteger) got = row[0].integer;
    return false;
  });
  if (got != 1) throw DatabaseError(PeriodHeldMessage(db_.Name(), options_.periodo, options_.lock_wait));
}

void MariadbStore::BeginRun(bool writes) {
  CheckEngines();
  db_.Execute(kRunTables);
  // Each row lock a statement waits for: the whole wait, at least a second
  // (the server's least).
  const auto seconds = std::max<std::int64_t>(1, (options_.lock_wait.count() + 999) / 1000);
  Run("SET SESSION innodb_lock_wait_timeout = " + std::to_string(seconds));
  writes_ = writes;
  if (writes) LockPeriod();
  db_.Execute(writes ? "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ WRITE;\n"
                     : "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY;\n");
}

void MariadbStore::Query(StoreStatement statement, std::span<const FieldValue> params,
                         const std::function<bool(Row)>& each) {
  Run(SqlOf(statement, writes_), params, each);
}

std::string MariadbStore::Name() const { return db_.Name(); }

void MariadbStore::EachRow(const std::string& sql, const std::function<bool(Row)>& each) { Run(sql, {}, each); }

std::optional<TableInfo> MariadbStore::DescribeTable(std::string_view table) {
  std::optional<TableInfo> info;
  const std::array name{FieldValue::Text(table)};
  Run("SELECT " + std::string(kKindName) +
          " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1",
      name, [&](Row row) {
        // Its strict mode refuses another type's values, as PostgreSQL's
        // types do; no table is STRICT as SQLite's are.
        info = TableInfo{std::string(row[0].bytes), false, {}};
        return false;
      });
  if (!info) return info;
  Run("SELECT COLUMN_NAME, concat(COLUMN_TYPE, ' ', coalesce(COLLATION_NAME, '')), IS_NULLABLE = 'NO'"
      " AND COLUMN_DEFAULT IS NULL AND EXTRA NOT LIKE '%auto_increment%' AND IS_GENERATED = 'NEVER',"
      " IS_GENERATED <> 'NEVER'"
      " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1 ORDER BY ORDINAL_POSITION",
      name, [&](Row row) {
        std::string type(row[1].bytes);
        while (type.ends_with(' ')) type.pop_back();
        info->columns.push_back({std::string(row[0].bytes), type, row[3].integer != 0, row[2].integer != 0});
        return true;
      });
  return info;
}

std::vector<std::string> MariadbStore::ColumnNames(std::string_view table) {
  std::vector<std::string> names;
  Run("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1",
      std::array{FieldValue::Text(table)}, [&](Row row) {
        names.emplace_back(row[0].bytes);
        return true;
      });
  return names;
}

// An index on a prefix of a column (SUB_PART) keys less than the column.
std::vector<UniqueIndex> MariadbStore::UniqueIndexes(std::string_view table) {
  std::vector<UniqueIndex> indexes;
  Run("SELECT INDEX_NAME, COLUMN_NAME, SUB_PART IS NOT NULL FROM information_schema.STATISTICS"
      " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = $1 AND NON_UNIQUE = 0"
      " ORDER BY " + CatalogBytes("INDEX_NAME") + ", SEQ_IN_INDEX",
      std::array{FieldValue::Text(table)}, [&](Row row) {
        const std::string name(row[0].bytes);
        if (indexes.empty() || indexes.back().name != name) indexes.push_back({name, name == "PRIMARY", {}, false});
        if (row[2].integer != 0 || row[1].kind != FieldKind::kText) indexes.back().on_expression = true;
        else indexes.back().columns.emplace_back(row[1].bytes);
        return true;
      });
  return indexes;
}

// Column names are the same in any case; table names as they are written.
bool MariadbStore::SameName(std::string_view ours, std::string_view theirs) const { return Lower(ours) == Lower(theirs); }

std::string MariadbStore::ShownColumn(const WrittenTable& written, const std::string& theirs) const {
  return ProgramSpelling(written, theirs);
}

// A loan field's value as it was is kept as its text.
Holds MariadbStore::KeptAs(Holds holds) const { return holds == Holds::kAny ? Holds::kText : holds; }

bool MariadbStore::CanHold(const ColumnInfo& column, bool, Holds holds) const { return TypeHolds(column.type, holds); }

// The server's grants come from users, roles, databases, tables and
// columns: the write that is refused says so, and the run is rolled back.
void MariadbStore::CheckMayWrite(const WrittenTable&) {}

bool MariadbStore::ByteOrdered(std::string_view table, std::string_view column) {
  bool byte_order = false;
  Run("SELECT COLLATION_NAME = 'utf8mb4_nopad_bin' FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
      " AND TABLE_NAME = $1 AND COLUMN_NAME = $2",
      std::array{FieldValue::Text(table), FieldValue::Text(column)}, [&](Row row) {
        byte_order = row[0].kind == FieldKind::kInteger && row[0].integer == 1;
        return false;
      });
  return byte_order;
}

// The loans walk MSP's primary key where the type holds at least a third
// of them (against the server's estimate of the table's rows), reading a few loans of other types for each of its own
// rather than search the key for each; the schema's index of (Tipo_Nomina,
// Prestamo) elsewhere. Both give the same loans in the same order.
std::unique_ptr<LoanStream> MariadbStore::ReadLoans(std::string_view tipo_nomina, int, LoanConcepts concepts) {
  LoanReading reading;
  reading.byte_order = ByteOrdered("MSP", "Prestamo");
  reading.walk_balances = reading.byte_order && ByteOrdered("MSP", "Codigo") && ByteOrdered("SLDMSP", "Prestamo") &&
                          ByteOrdered("SLDMSP", "Codigo");
  // The schema's index, as schema_mariadb.sql makes it.
  std::string index;
  Run("SELECT group_concat(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS"
      " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'MSP' AND INDEX_NAME = 'MSP_Tipo_Nomina'"
      " AND SEQ_IN_INDEX <= 2 AND SUB_PART IS NULL",
      {}, [&](Row row) {
        if (row[0].kind == FieldKind::kText) index = std::string(row[0].bytes);
        return false;
      });
  if (reading.byte_order && index == "Tipo_Nomina,Prestamo")
    reading.index = MostOfTheLoans(tipo_nomina) ? "PRIMARY" : "MSP_Tipo_Nomina";
  return std::make_unique<LoanBatches>(
      [this](std::string_view sql, std::span<const FieldValue> params, const std::function<bool(Row)>& each) {
        return Run(sql, params, each);
      },
      tipo_nomina, std::move(concepts), reading);
}

bool MariadbStore::MostOfTheLoans(std::string_view tipo_nomina) {
  std::int64_t table = 0, type = 0;
  Run("SELECT coalesce(TABLE_ROWS, 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
      " AND TABLE_NAME = 'MSP'",
      {}, [&](Row row) {
        if (row[0].kind == FieldKind::kInteger) table = row[0].integer;
        return false;
      });
  // The type's loans counted up to a third of the table's estimate, along
  // the index (a third of its entries at most).
  const std::int64_t third = (table + 2) / 3;
  Run("SELECT count(*) FROM (SELECT 1 FROM MSP FORCE INDEX (MSP_Tipo_Nomina) WHERE Tipo_Nomina = $1 LIMIT $2) t",
      std::array{FieldValue::Text(tipo_nomina), FieldValue::Integer(third)}, [&](Row row) {
        if (row[0].kind == FieldKind::kInteger) type = row[0].integer;
        return false;
      });
  return type >= third;
}

void MariadbStore::AddLoanUpdate(std::string_view prestamo, const std::optional<std::string>& f_ult_int,
                                 std::int32_t per_i, const std::optional<std::string>& old_f_ult_int,
                                 std::int32_t old_per_i) {
  updates_.push_back({std::string(prestamo), f_ult_int, per_i, old_f_ult_int, old_per_i});
}

std::vector<std::string> MariadbStore::Triggers(std::string_view table) {
  std::vector<std::string> names;
  Run("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE()"
      " AND EVENT_OBJECT_TABLE = $1 ORDER BY " + CatalogBytes("TRIGGER_NAME"),
      std::array{FieldValue::Text(table)}, [&](Row row) {
        names.emplace_back(row[0].bytes);
        return true;
      });
  return names;
}

// Class 23 is a constraint's refusal, class 22 a value the column refuses
// (a text too long, a date out of range); so are the strict mode's
// refusals the server files under HY000 (an incorrect string or date). Any
// other failure of a table with triggers may be one of them, SIGNAL (45000).
std::optional<Refusal> MariadbStore::RefusalOf(const DatabaseError& e, bool has_triggers) {
  const auto* server = dynamic_cast<const my::ServerError*>(&e);
  if (server == nullptr) return std::nullopt;
  const std::string_view state = server->SqlState();
  constexpr unsigned kIncorrectValue = 1366, kTruncated = 1265, kIncorrectDate = 1292;
  const bool by_table = state.starts_with("23") || state.starts_with("22") || server->Number() == kIncorrectValue ||
                        server->Number() == kTruncated || server->Number() == kIncorrectDate;
  if (!by_table && !has_triggers) return std::nullopt;
  return Refusal{by_table ? RefusedBy::kTable : RefusedBy::kTrigger, server->Detail()};
}

std::int64_t MariadbStore::MoveRowsToReplaced(std::string_view periodo, std::int64_t run) {
  const auto& rows = kCurrentSchema.rows.columns;
  return static_cast<std::int64_t>(
      Run("INSERT INTO TAB_N_REPLACED (" + ColumnList("", rows) + ", Replaced_By) SELECT " + ColumnList("t", rows) +
              ", $2 FROM TAB_N t WHERE t.Periodo = $1" + InScope(3),
          std::array{FieldValue::Text(periodo), FieldValue::Integer(run), FieldValue::Integer(Scope())}));
}

void MariadbStore::DeleteStoredRows(std::string_view periodo) {
  Run("DELETE t FROM TAB_N t WHERE t.Periodo = $1" + InScope(2),
      std::array{FieldValue::Text(periodo), FieldValue::Integer(Scope())});
}

namespace {

// Rows bound together for one execution of a prepared INSERT of one row
// (my::Connection::QueryRows: the connector's array binding), each value
// as it is (the amounts as DOUBLE); their texts kept until they are sent.
// Array binding measured faster than multi-row INSERTs of as many rows
// (docs/benchmarks.md), and 5000 rows a round trip as fast as more.
class RowBatch {
 public:
  static constexpr std::size_t kRows = 5000;
  RowBatch(my::Connection& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  void Text(std::string_view text) { values_.push_back(FieldValue::Text(texts_.emplace_back(text))); }
  void Value(FieldValue value) { values_.push_back(value); }
  // One row's values given: the batch is sent when full.
  void EndRow() {
    if (++rows_ == kRows) Send();
  }
  void Send() {
    db_.QueryRows(sql_, values_, rows_);
    values_.clear();
    texts_.clear();
    rows_ = 0;
  }

 private:
  my::Connection& db_;
  std::string sql_;
  std::deque<std::string> texts_;  // the batch's texts, which its values point into
  std::vector<FieldValue> values_;
  std::size_t rows_ = 0;
};

}  // namespace

// The removed rows' keys: a re-run removes those that are gone only.
void MariadbStore::StageRemovedRows(RowSpool& removed) {
  removed.Rewind();
  SpooledRow row;
  RowBatch batch(db_, "INSERT INTO run_removed (Prestamo, Fila) VALUES (?, ?)");
  while (removed.Next(row)) {
    batch.Text(row.prestamo);
    batch.Value(FieldValue::Integer(row.fila));
    batch.EndRow();
  }
  batch.Send();
}

// The run's rows in their key order.
void MariadbStore::WriteRunRows(std::string_view periodo, std::int64_t run, RowSpool& spool) {
  const std::vector<WrittenColumn> columns = InsertOrder(kCurrentSchema.rows);
  std::string marks = "?";
  for (std::size_t c = 1; c < columns.size(); ++c) marks += ", ?";
  RowBatch batch(db_, "INSERT INTO " + std::string(kCurrentSchema.rows.table) + " (" + ColumnList("", columns) +
                          ") VALUES (" + marks + ")");
  spool.Rewind();
  SpooledRow row;
  while (spool.Next(row)) {
    for (const WrittenColumn& column : columns) {
      switch (column.posted) {
        case Posted::kPeriodo: batch.Value(FieldValue::Text(periodo)); break;
        case Posted::kRun: batch.Value(FieldValue::Integer(run)); break;
        case Posted::kPrestamo: batch.Text(row.prestamo); break;
        case Posted::kFila: batch.Value(FieldValue::Integer(row.fila)); break;
        case Posted::kConcepto: batch.Text(row.concepto); break;
        case Posted::kValor: batch.Value(FieldValue::Real(row.valor)); break;
        case Posted::kNot: batch.Value(FieldValue::Null()); break;
      }
    }
    batch.EndRow();
  }
  batch.Send();
}

// The loans' fields, kept in memory, go into run_loans; then each loan the
// run will update is read again with a locking read, which sees the latest
// committed row: one whose fields another session changed since the run's
// snapshot ends the run, rather than have that change overwritten.
void MariadbStore::StageLoanUpdates() {
  constexpr std::size_t kRowsPerInsert = 500;
  std::size_t next = 0;
  while (next < updates_.size()) {
    const std::size_t rows = std::min(kRowsPerInsert, updates_.size() - next);
    std::vector<FieldValue> values;
    std::string sql = "INSERT INTO run_loans (Prestamo, F_Ult_Int, Per_I, Old_F_Ult_Int, Old_Per_I) VALUES ";
    const auto date = [](const std::optional<std::string>& d) { return d ? FieldValue::Text(*d) : FieldValue::Null(); };
    for (std::size_t r = 0; r < rows; ++r, ++next) {
      const LoanUpdate& u = updates_[next];
      sql += r > 0 ? ",(?,?,?,?,?)" : "(?,?,?,?,?)";
      values.insert(values.end(), {FieldValue::Text(u.prestamo), date(u.f_ult_int), FieldValue::Integer(u.per_i),
                                   date(u.old_f_ult_int), FieldValue::Integer(u.old_per_i)});
    }
    db_.Query(sql, values);
  }
  std::optional<std::string> changed;
  Run("SELECT m.Prestamo FROM MSP m JOIN run_loans u ON m.Prestamo = u.Prestamo"
      " WHERE NOT (m.F_Ult_Int <=> u.Old_F_Ult_Int AND m.Per_I <=> u.Old_Per_I) ORDER BY " + Bytes("m.Prestamo") +
          " FOR UPDATE",
      {}, [&](Row row) {
        if (!changed) changed = std::string(row[0].bytes);
        return true;
      });
  if (changed)
    throw DatabaseError(db_.Name() + ": loan " + Quoted(*changed) +
                        " of MSP was changed by another session while the run read the loans; nothing was "
                        "stored: run the period again");
}

// A schema without its version marker was never finished by --init, or is
// none of this program's: refused, never migrated (DDL here commits itself,
// so a migration cut short would leave a database of no version).
int MariadbStore::SchemaVersion() {
  bool table = false;
  Run("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'SCHEMA_VERSION'", {},
      [&](Row) {
        table = true;
        return false;
      });
  std::int64_t rows = 0, low = 0, high = 0;
  if (table)
    Run("SELECT count(*), coalesce(min(Version), 0), coalesce(max(Version), 0) FROM SCHEMA_VERSION", {}, [&](Row row) {
      rows = row[0].integer;
      low = row[1].integer;
      high = row[2].integer;
      return false;
    });
  if (rows == 0)
    throw DatabaseError(db_.Name() + ": database " + Quoted(db_.Database()) +
                        " has no schema version marker (SCHEMA_VERSION): an --init that did not finish, which "
                        "running it again finishes, or tables of another program; a MariaDB database is "
                        "made by duxam-run --init, never migrated");
  if (rows != 1 || low != high)
    throw DatabaseError(db_.Name() + ": its table SCHEMA_VERSION holds " + std::to_string(rows) +
                        " rows, where it holds the one row of the schema's version");
  const int version = CheckedSchemaVersion(db_.Name(), high, "SCHEMA_VERSION");
  if (version != kSchemaVersion)
    throw DatabaseError(db_.Name() + ": its schema is version " + std::to_string(version) +
                        ", which a MariaDB database is not migrated from: make a new one with --init");
  return version;
}

void MariadbStore::Execute(const std::string& script) { db_.Execute(script); }

std::string_view MariadbStore::SchemaScript() const { return kMariadbSchemaSql; }
std::string MariadbStore::TableName(std::string_view table) const { return std::string(table); }

// A connection lost while the server commits leaves the outcome unknown:
// the record says whether the run is there.
void MariadbStore::CommitRun(std::optional<std::int64_t> recorded) {
  std::string unknown;
  try {
    db_.Execute("COMMIT");
  } catch (const ResourceError& e) {
    unknown = "the process ran out of " + std::string(NameOf(e.resource())) + " during the commit";
  } catch (const DatabaseError& e) {
    if (!db_.Lost()) throw;
    unknown = "the connection was lost during the commit";
  }
  if (!unknown.empty())
    throw OutcomeUnknown(OutcomeUnknownMessage(db_.Name(), unknown, recorded, options_.periodo, options_.schema));
}

void MariadbStore::EachLoanNumber(std::string_view tipo_nomina, const std::function<void(std::string_view)>& each) {
  Run("SELECT m.Prestamo FROM MSP m WHERE m.Tipo_Nomina = $1", std::array{FieldValue::Text(tipo_nomina)},
      [&](Row row) {
        if (row[0].kind == FieldKind::kText) each(row[0].bytes);
        return true;
      });
}

// The rows stored now are TAB_N's; those of a run are the rows each table
// held from the run that posted them until the run that replaced them.
// TAB_N's in byte order by its own collation walk its key, without a sort.
std::unique_ptr<PeriodRowStream> MariadbStore::ReadPeriodRows(std::string_view periodo,
                                                              std::optional<std::int64_t> at, bool employees, bool) {
  const std::string rows =
      at ? "(SELECT Periodo, Prestamo, Fila, Concepto, Valor FROM TAB_N WHERE Periodo = $1 AND Run <= $3"
           " UNION ALL SELECT Periodo, Prestamo, Fila, Concepto, Valor FROM TAB_N_REPLACED"
           " WHERE Periodo = $1 AND Run <= $3 AND Replaced_By > $3)"
         : "TAB_N";
  std::vector<FieldValue> params{FieldValue::Text(periodo), FieldValue::Integer(Scope())};
  if (at) params.push_back(FieldValue::Integer(*at));
  const Positional p = PositionalOf(
      "SELECT t.Prestamo, " + std::string(employees ? "coalesce(m.Empleado, '')" : "''") +
      ", t.Fila, t.Concepto, t.Valor FROM " + rows + " t" +
      (employees ? " LEFT JOIN MSP m ON m.Prestamo = t.Prestamo" : "") + " WHERE t.Periodo = $1" + InScope(2) +
      " ORDER BY " + (!at && ByteOrdered("TAB_N", "Prestamo") ? "t.Prestamo" : Bytes("t.Prestamo")) + ", t.Fila");
  return std::make_unique<MariadbPeriodRows>(db_, p.sql, p.Ordered(params));
}

namespace {

// Why a mariadb:// URI cannot be opened with these options.
std::optional<std::string> MariadbUsageError(const std::string& database, const StoreOptions& options,
                                             const NamedTexts& texts) {
  const my::UriDecision decision = my::ReadUri(database);
  if (decision.refusal) return decision.refusal;
  if (options.schema && options.schema->empty()) return std::string("--schema needs a database's name");
  if (options.schema && decision.uri->database)
    return "both the URI and --schema name the database (" + *decision.uri->database + ", " + *options.schema +
           "): name it once";
  if (!options.schema && !decision.uri->database)
    return std::string("the URI names no database: mariadb://HOST/DATABASE, or --schema DATABASE");
  return NotUtf8(texts, "a MariaDB database");
}

}  // namespace

const StoreKind kMariadbKind{
    [](const std::string& database) { return my::IsMariadbUri(database); },
    true,
    MariadbUsageError,
    [](const std::string& database, Access, const StoreOptions& options) -> std::unique_ptr<PayrollStore> {
      return std::make_unique<MariadbStore>(database, MariadbOptionsOf(options));
    },
    [](const std::string& database, const StoreOptions& options) {
      MariadbStore(database, MariadbOptionsOf(options)).CreateSchema();
    },
    // A database on a server has no file here.
    [](const std::string&) { return std::vector<DatabaseFile>{}; }};

}  // namespace duxam::batch
