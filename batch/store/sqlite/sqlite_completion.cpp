#include "batch/store/sqlite/sqlite_completion.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "batch/store/sqlite/sqlite.hpp"

namespace duxam::batch {
namespace {

// A completion that takes longer than this is of no use: SQLite gives the
// statement up (a file made to be slow, or huge, included).
constexpr std::chrono::seconds kBudget{1};

int PastDeadline(void* deadline) {
  return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline) ? 1 : 0;
}

bool Offerable(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The names from ?1 on in the key's order, up to the first that does not
// begin with it: the keys' indexes give them without a sort.
std::vector<std::string> NamesFrom(Statement& names, std::string_view prefix) {
  std::vector<std::string> found;
  names.Bind(1, prefix);
  while (found.size() < kMostCompleted && names.Step()) {
    const FieldValue name = names.Column(0);
    if (name.kind != FieldKind::kText || !name.bytes.starts_with(prefix)) break;
    if (Offerable(name.bytes)) found.emplace_back(name.bytes);
  }
  return found;
}

}  // namespace

std::vector<std::string> SqliteNamesToComplete(const std::string& path, Completed what, std::string_view prefix,
                                               std::string_view periodo) {
  Database db(path, Access::kPeek);
  // The file may be anyone's: its schema's views and triggers are not to be
  // trusted, and no statement may run past the budget.
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  auto deadline = std::chrono::steady_clock::now() + kBudget;
  sqlite3_progress_handler(db.Handle(), 1000, &PastDeadline, &deadline);
  if (what == Completed::kPeriods) {
    Statement periods(db, "SELECT c.Periodo FROM main.CPR c WHERE c.Periodo >= ?1 ORDER BY c.Periodo");
    return NamesFrom(periods, prefix);
  }
  std::optional<std::string> type;
  if (!periodo.empty()) {
    Statement of(db, "SELECT c.Tipo_Nomina FROM main.CPR c WHERE c.Periodo = ?1");
    of.Bind(1, periodo);
    if (of.Step() && of.Column(0).kind == FieldKind::kText) type = std::string(of.Column(0).bytes);
  }
  if (!type) {
    Statement loans(db, "SELECT m.Prestamo FROM main.MSP m WHERE m.Prestamo >= ?1 ORDER BY m.Prestamo");
    return NamesFrom(loans, prefix);
  }
  Statement loans(db, "SELECT m.Prestamo FROM main.MSP m WHERE m.Tipo_Nomina = ?2 AND m.Prestamo >= ?1"
                      " ORDER BY m.Prestamo");
  loans.Bind(2, *type);
  return NamesFrom(loans, prefix);
}

}  // namespace duxam::batch
