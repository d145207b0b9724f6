// prepare_replay: the replay module's file of a period (its layout in
// bench/replay_file.hpp). Runs the real module once over the period, with
// duxam-run on a copy of the SQLite database (storing the loan fields the
// module fills, so that the copy holds every field it left), then writes,
// for each loan of the period in the key order duxam-run calls them, the
// rows the run stored and the loan's filled fields. The database itself is
// only read.
//
// usage: prepare_replay DATABASE PERIOD FILE
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/store/loader.hpp"
#include "batch/store/sqlite/sqlite.hpp"
#include "bench/replay_file.hpp"
#include "host/record_fields.hpp"

// POSIX leaves this declaration to the program; passing it to posix_spawn lets duxam-run inherit
// this process's environment.
extern char** environ;

namespace duxam::bench {
namespace {

using batch::Access;
using batch::Database;
using batch::FieldKind;
using batch::FieldValue;
using batch::Statement;

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// VACUUM INTO reads the source in one transaction, so the copy is consistent and the source can
// stay open read-only.
void CopyDatabase(const std::string& from, const std::string& to) {
  // SQLite refuses to vacuum into a file that already has content, such as a copy left by an
  // interrupted run; removing a missing file is no error.
  std::filesystem::remove(to);
  Database db(from, Access::kReadOnly);
  Statement copy(db, "VACUUM INTO ?1");
  copy.Bind(1, to);
  copy.Step();
}

// The real module over the period on the copy; its rows to /dev/null.
void RunPeriod(const std::string& database, const std::string& period) {
  std::vector<std::string> words{DUXAM_RUN_PATH, database, period, "--store-loan-updates", "--format", "csv",
                                 "--on-stop",    "end",    "--quiet"};
  // The pointers lead into the strings of words, which must stay alive and unchanged until the
  // spawn returns.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn searches no PATH, so argv[0] must be a usable path. It returns the error number
  // itself, hence strerror(spawned) below and not errno.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error(std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned));
  int status = 0;
  // A signal can interrupt the wait before the child ends; only then is it tried again.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Error(std::string("waiting for duxam-run: ") + std::strerror(errno));
  // The message shows the raw wait status, not the exit code: on Linux, exit code 1 reads as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Error("duxam-run over the period failed (status " + std::to_string(status) + ")");
}

std::string Text(const FieldValue& value) { return std::string(value.bytes); }

// Writes the file strictly forward. Each Loan call must be followed by exactly as many Row calls
// as the count it was given, which is not checked here, and Close must come last.
class ReplayWriter {
 public:
  explicit ReplayWriter(const std::string& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw Error("cannot write " + path);
    out_.write(replay::kMagic, replay::kMagicSize);
  }

  void Loan(const std::string& prestamo, const batch::Loan& after, std::size_t rows) {
    // The count is stored in one byte: 256 rows would wrap to 0 and the reader would take the
    // first row for the next loan.
    if (rows > replay::kMostRows) throw Error("loan " + prestamo + " has more rows than a file can hold");
    Text(prestamo, MSP_PRESTAMO_ROOM);
    unsigned char fields[replay::kLoanFieldsSize];
    after.f_ult_int.Write(fields, replay::kFUltIntAt);
    host::WriteLong(fields, replay::kPerIAt, after.per_i);
    Bytes(fields, sizeof fields);
    const unsigned char count = static_cast<unsigned char>(rows);
    Bytes(&count, 1);
  }

  void Row(const std::string& concepto, double valor) {
    Text(concepto, TAB_N_CONCEPTO_ROOM);
    unsigned char amount[replay::kAmountSize];
    host::WriteReal(amount, 0, valor);
    Bytes(amount, sizeof amount);
  }

  // A failed write leaves the stream in error, so this one test after the final flush covers every
  // earlier write too.
  void Close() {
    out_.close();
    if (!out_) throw Error("cannot write " + path_);
  }

 private:
  void Text(const std::string& text, std::size_t room) {
    // The room includes the zero byte, so a text that fills it is refused: a room of 8 takes at
    // most 7 bytes. The replay module applies the same bound when reading.
    if (text.size() >= room) throw Error("'" + text + "' is longer than its field");
    const unsigned char length = static_cast<unsigned char>(text.size());
    Bytes(&length, 1);
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Bytes(const unsigned char* bytes, std::size_t n) {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
  }

  std::string path_;
  std::ofstream out_;
};

// Gives "m.A, m.B" in the order of kMspColumns, the order in which ParseLoan receives the values.
// The prefix is needed because both joined tables have Tipo_Nomina.
std::string MspColumns() {
  std::string columns;
  for (const std::string_view name : batch::kMspColumns)
    columns += (columns.empty() ? "m." : ", m.") + std::string(name);
  return columns;
}

// Each loan of the period, in the order duxam-run reads them (the key's
// BINARY order), with its stored rows in the order they were posted.
void WriteReplay(const std::string& database, const std::string& period, const std::string& file) {
  Database db(database, Access::kReadOnly);
  Statement loans(db, "SELECT " + MspColumns() +
                          " FROM MSP m JOIN CPR p ON p.Tipo_Nomina = m.Tipo_Nomina"
                          " WHERE p.Periodo = ?1 ORDER BY m.Prestamo");
  // Sorted by loan like the query above, so the two results can be merged in one pass; Fila then
  // keeps each loan's rows in order.
  Statement rows(db, "SELECT t.Prestamo, t.Concepto, t.Valor FROM TAB_N t WHERE t.Periodo = ?1"
                     " ORDER BY t.Prestamo, t.Fila");
  loans.Bind(1, period);
  rows.Bind(1, period);
  ReplayWriter out(file);
  // From here on, row tells whether the rows statement stands on a row not yet given to a loan.
  bool row = rows.Step();
  std::size_t count = 0;
  while (loans.Step()) {
    std::vector<FieldValue> columns;
    for (int i = 0; i < loans.ColumnCount(); ++i) columns.push_back(loans.Column(i));
    const batch::Loan after = batch::ParseLoan(columns);
    std::vector<std::pair<std::string, double>> posted;
    // Takes the rows of this loan and stops on the first of another. With loans A, B, C and rows
    // A, A, C, loan A gets two, B none and C one.
    for (; row && Text(rows.Column(0)) == after.prestamo; row = rows.Step()) {
      const FieldValue valor = rows.Column(2);
      // SQLite types each value, not the column, so an amount could come back as another kind.
      if (valor.kind != FieldKind::kReal) throw Error("a row of loan " + after.prestamo + " holds no REAL");
      posted.emplace_back(Text(rows.Column(1)), valor.real);
    }
    // Loans only ascend, so a waiting row with a smaller key can no longer find its loan: with
    // loans A and C, a row of B is caught at C.
    if (row && Text(rows.Column(0)) < after.prestamo)
      throw Error("rows of loan " + Text(rows.Column(0)) + ", which is not of the period");
    // The count precedes the rows in the file, which is why they were gathered first.
    out.Loan(after.prestamo, after, posted.size());
    for (const auto& [concepto, valor] : posted) out.Row(concepto, valor);
    ++count;
  }
  // A row still waiting after the last loan has a key beyond all of them.
  if (row) throw Error("rows of loan " + Text(rows.Column(0)) + ", which is not of the period");
  if (count == 0) throw Error("the period " + period + " has no loans");
  out.Close();
}

}  // namespace
}  // namespace duxam::bench

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: prepare_replay DATABASE PERIOD FILE\n";
    return 2;
  }
  const std::string database = argv[1], period = argv[2], file = argv[3];
  // Both work files lie beside the target, so the rename stays within one directory and replaces
  // an older file in one step, only once the new one is complete.
  const std::string copy = file + ".run.db", written = file + ".new";
  try {
    duxam::bench::CopyDatabase(database, copy);
    duxam::bench::RunPeriod(copy, period);
    duxam::bench::WriteReplay(copy, period, written);
    std::filesystem::rename(written, file);
    std::filesystem::remove(copy);
  } catch (const std::exception& e) {
    std::cerr << "prepare_replay: " << e.what() << '\n';
    std::filesystem::remove(copy);
    std::filesystem::remove(written);
    return 1;
  }
  return 0;
}
