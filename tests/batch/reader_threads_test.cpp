// The loans read on reader threads (--jobs) against the same run on one
// thread: the same rows, output, messages and database (but for the times
// in the run record), bad rows and stop messages at the same places; and
// the reading itself, loan by loan, over keys a single cursor orders in
// ways a range could get wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "batch/store/sqlite/sqlite_store.hpp"
#include "program.hpp"
#include "run_state.hpp"

namespace duxam::batch::testing {
namespace {

// Many more loans than one range holds (512), so that every reader reads
// several ranges and hands them over out of order.
constexpr int kLoans = 3'000;

// Every row of every table, in the tables' order and each table's, but for
// when the run record says a run started and finished.
std::string ContentOf(const std::string& path) {
  Database db(path, Access::kReadOnly);
  Statement tables(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  std::string content;
  while (tables.Step()) {
    const std::string table(tables.Column(0).bytes);
    content += "table " + table + "\n";
    Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY 1, 2, 3");
    while (rows.Step()) {
      for (int i = 0; i < rows.ColumnCount(); ++i) {
        if (rows.ColumnName(i) == "Started" || rows.ColumnName(i) == "Finished") continue;
        const FieldValue v = rows.Column(i);
        content += v.kind == FieldKind::kInteger ? std::to_string(v.integer)
                   : v.kind == FieldKind::kReal  ? std::to_string(v.real)
                   : v.kind == FieldKind::kNull  ? std::string("NULL")
                                                 : std::string(v.bytes);
        content += "|";
      }
      content += "\n";
    }
  }
  return content;
}

struct Ran {
  Outcome outcome;
  std::string database;  // the database's content afterwards
};

Ran RunOn(const std::string& base, const std::string& name, std::vector<std::string> args) {
  const std::string db = TestPath(name);
  std::filesystem::copy_file(base, db, std::filesystem::copy_options::overwrite_existing);
  args.insert(args.begin(), {db, "2026-01-M"});
  Ran ran{RunDuxamRun(args), ""};
  ran.database = ContentOf(db);
  return ran;
}

// With MSPDEBUGINT "S", every loan that is not due shows the stop message:
// M-03, M-12 and one added loan in 97 (last interest on 20 January, 30 days
// before it is due again), spread over every range.
TEST(ReaderThreads, RunOnSeveralThreadsIsTheRunOnOne) {
  const std::string base = MakeDatabaseOfManyLoans(kLoans);
  ExecuteSql(base, "UPDATE VSV SET Valor = 'S' WHERE Nombre = 'MSPDEBUGINT';"
                   "UPDATE MSP SET F_Ult_Int = '2026-01-20', Per_I = 30"
                   " WHERE Prestamo LIKE 'G-%' AND CAST(substr(Prestamo, 3) AS INTEGER) % 97 = 0");
  const std::string bad = TestPath(".bad.db");
  std::filesystem::copy_file(base, bad, std::filesystem::copy_options::overwrite_existing);
  // Bad rows after stop messages, in ranges far apart (the sample's loans
  // come after the added ones).
  ExecuteSql(bad, "UPDATE MSP SET Tasa_I = 'doce' WHERE Prestamo IN ('G-0001700', 'M-13')");

  struct Case {
    const char* kind;
    const std::string& database;
    std::vector<std::string> options;
    int status;
  };
  const Case cases[] = {
      {"a run that stores its rows and the loans' fields", base,
       {"--store-loan-updates", "--format", "csv", "--on-stop", "continue"}, 0},
      {"a dry run", base, {"--dry-run", "--format", "json", "--on-stop", "continue"}, 0},
      {"a run ended at the first stop message", base, {"--on-stop", "end"}, 3},
      {"a run with bad rows", bad, {"--store-loan-updates", "--on-stop", "continue"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::string> one = c.options, four = c.options;
    one.insert(one.end(), {"--jobs", "1"});
    four.insert(four.end(), {"--jobs", "4"});
    const Ran on_one = RunOn(c.database, ".one.db", one);
    const Ran on_four = RunOn(c.database, ".four.db", four);
    EXPECT_EQ(on_one.outcome.status, c.status) << on_one.outcome.err;
    EXPECT_EQ(on_four.outcome.status, on_one.outcome.status);
    EXPECT_EQ(on_four.outcome.out, on_one.outcome.out);
    EXPECT_EQ(WithoutElapsed(on_four.outcome.err), WithoutElapsed(on_one.outcome.err));
    EXPECT_TRUE(on_four.database == on_one.database) << "the databases differ";
    EXPECT_NE(on_one.outcome.err.find("stop: Prestamo G-0000097 "), std::string::npos) << on_one.outcome.err;
  }
  // The bad rows' run stops at the first bad row, as on one thread, and
  // stores nothing.
  const Ran failed = RunOn(bad, ".failed.db", {"--jobs", "4", "--on-stop", "continue"});
  EXPECT_NE(failed.outcome.err.find("MSP row 'G-0001700', field Tasa_I"), std::string::npos) << failed.outcome.err;
  EXPECT_TRUE(failed.database == ContentOf(bad)) << "the database changed";
}

// Each loan as the reading gives it: its number, or the bad row's message.
// The reading goes on after a bad row, as a run that only checks the rest
// reads it.
std::vector<std::string> ReadLoans(const std::string& path, int threads) {
  SqliteStore store(path, Access::kReadWrite);
  store.SetThreads(threads);
  store.BeginRun(true);
  const auto loans = store.Loans("M");
  std::vector<std::string> read;
  for (;;) {
    LoanInput in;
    try {
      if (!loans->Next(in)) break;
      read.push_back(in.loan.prestamo + " " + std::to_string(in.balance.saldo));
    } catch (const LoanError& e) {
      // A concept found bad at an earlier loan: passed over, as a run that
      // stops at bad rows passes it over.
      if (!e.MetBefore()) read.push_back(std::string("bad: ") + e.what());
    } catch (const InputError& e) {
      read.push_back(std::string("bad: ") + e.what());
    }
  }
  return read;
}

// MSP as a database may hold it without the schema's constraints: loans
// without a number (NULL sorts before every text, so they belong to the
// first range), a number held as a blob (after every text: the last), and
// bad concepts and balances spread over the ranges.
TEST(ReaderThreads, ReadersGiveEveryLoanInTheCursorsOrder) {
  const std::string db = MakeSampleDatabase();
  AddLoans(db, kLoans);
  ExecuteSql(db,
             "CREATE TABLE MSP_LOOSE AS SELECT * FROM MSP;"
             "DROP TABLE MSP; ALTER TABLE MSP_LOOSE RENAME TO MSP;"
             "CREATE INDEX MSP_Tipo_Nomina ON MSP (Tipo_Nomina, Prestamo);"
             "INSERT INTO MSP SELECT NULL, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I,"
             " Per_I, F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo IN ('G-0000001', 'G-0000002');"
             "INSERT INTO MSP SELECT CAST('G-9' AS BLOB), Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor,"
             " Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base FROM MSP WHERE Prestamo = 'G-0000003';"
             "UPDATE MSP SET Codigo = 'NONE' WHERE Prestamo IN ('G-0000511', 'G-0000512', 'G-0002000');"
             "DELETE FROM SLDMSP WHERE Prestamo IN ('G-0000513', 'G-0002999');");
  const std::vector<std::string> one = ReadLoans(db, 1);
  // The sample's 13 monthly loans, the added ones and the three without a
  // proper number; the two loans after the first that names the unknown
  // concept are passed over.
  ASSERT_EQ(one.size(), 13u + kLoans + 3u - 2u);
  EXPECT_EQ(one[0].substr(0, 4), "bad:");
  EXPECT_EQ(one[1].substr(0, 4), "bad:");
  EXPECT_EQ(one.back().substr(0, 4), "bad:");
  // The unknown concept is told once, at the first loan that names it; the
  // loan after it is read (not refused as a misuse of the concept's
  // statement).
  EXPECT_EQ(std::count_if(one.begin(), one.end(),
                          [](const std::string& s) { return s.find("'NONE' is not in CMP") != std::string::npos; }),
            1);
  EXPECT_NE(std::find(one.begin(), one.end(), "bad: MSP row 'G-0000511', field Codigo: loan concept 'NONE' is not in CMP"),
            one.end());
  EXPECT_EQ(std::count_if(one.begin(), one.end(),
                          [](const std::string& s) { return s.starts_with("G-0000512 ") || s.starts_with("G-0002000 "); }),
            0);
  EXPECT_EQ(std::count_if(one.begin(), one.end(),
                          [](const std::string& s) { return s.find("has no balance") != std::string::npos; }),
            2);
  for (const int threads : {2, 3, 9}) EXPECT_EQ(ReadLoans(db, threads), one) << threads << " threads";
}

// Each loan's balance as SQLite's own join of SLDMSP to MSP finds it, in the
// form ReadLoans gives.
std::vector<std::string> JoinedBalances(const std::string& path) {
  Database db(path, Access::kReadOnly);
  Statement rows(db, "SELECT m.Prestamo, m.Codigo, s.Saldo FROM MSP m"
                     " LEFT JOIN SLDMSP s ON s.Prestamo = m.Prestamo AND s.Codigo = m.Codigo"
                     " WHERE m.Tipo_Nomina = 'M' ORDER BY m.Prestamo");
  std::vector<std::string> balances;
  while (rows.Step()) {
    const std::string prestamo(rows.Column(0).bytes), codigo(rows.Column(1).bytes);
    balances.push_back(rows.Column(2).kind == FieldKind::kNull
                           ? "bad: SLDMSP row '" + prestamo + "', '" + codigo +
                                 "', field Saldo: the loan has no balance (write 0 for a balance of 0)"
                           : prestamo + " " + std::to_string(rows.Column(2).real));
  }
  return balances;
}

// The balances are found as the join finds them, on one thread and on
// several, where SLDMSP holds more than the type's loans: balances of other
// concepts before and after a loan's (a few, stepped over, and many, past
// which the reading searches again), of loans that are not the type's,
// rows whose number is NULL (first in SLDMSP's order) or a blob (last),
// and a loan without a balance. Where a key column compares otherwise than
// by its bytes (NOCASE), a balance keyed in other letters is the loan's.
TEST(ReaderThreads, BalancesAreTheJoinsBalances) {
  const std::string base = MakeSampleDatabase();
  AddLoans(base, kLoans);
  ExecuteSql(base,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
             " INSERT INTO SLDMSP SELECT 'G-0000010', printf('A%02d', i), i FROM n;"
             "INSERT INTO SLDMSP VALUES ('G-0000020', 'ZZ', 1), ('G-0000020', 'A', 2),"
             " ('G-0000030x', 'PER', 3), ('G-0001000x', 'PER', 4);"
             "DELETE FROM SLDMSP WHERE Prestamo = 'G-0000050';");
  struct Case {
    const char* kind;
    const char* sldmsp;  // SLDMSP remade with its rows
  };
  const Case cases[] = {
      {"the schema's SLDMSP", ""},
      {"keys NULL and blob",
       "CREATE TABLE SLDMSP_LOOSE (Prestamo TEXT, Codigo TEXT, Saldo REAL);"
       "INSERT INTO SLDMSP_LOOSE SELECT * FROM SLDMSP;"
       "INSERT INTO SLDMSP_LOOSE VALUES (NULL, 'PER', 5), (CAST('G-0000060' AS BLOB), 'PER', 6);"
       "DELETE FROM SLDMSP_LOOSE WHERE Prestamo = 'G-0000060' AND typeof(Prestamo) = 'text';"
       "DROP TABLE SLDMSP; ALTER TABLE SLDMSP_LOOSE RENAME TO SLDMSP;"
       "CREATE INDEX SLDMSP_Key ON SLDMSP (Prestamo, Codigo);"},
      {"a loan number of NOCASE",
       "CREATE TABLE SLDMSP_NOCASE (Prestamo TEXT COLLATE NOCASE, Codigo TEXT, Saldo REAL,"
       " PRIMARY KEY (Prestamo, Codigo));"
       "INSERT INTO SLDMSP_NOCASE SELECT lower(Prestamo), Codigo, Saldo FROM SLDMSP WHERE Prestamo = 'G-0000070'"
       " UNION ALL SELECT * FROM SLDMSP WHERE Prestamo <> 'G-0000070';"
       "DROP TABLE SLDMSP; ALTER TABLE SLDMSP_NOCASE RENAME TO SLDMSP;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string db = TestPath(".balances.db");
    std::filesystem::copy_file(base, db, std::filesystem::copy_options::overwrite_existing);
    ExecuteSql(db, c.sldmsp);
    const std::vector<std::string> joined = JoinedBalances(db);
    ASSERT_EQ(joined.size(), 13u + kLoans);
    EXPECT_EQ(std::count_if(joined.begin(), joined.end(),
                            [](const std::string& s) { return s.find("has no balance") != std::string::npos; }),
              std::string(c.kind).starts_with("keys") ? 2 : 1);
    for (const int threads : {1, 3}) EXPECT_EQ(ReadLoans(db, threads), joined) << threads << " threads";
  }
}

}  // namespace
}  // namespace duxam::batch::testing
