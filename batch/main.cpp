// duxam-run: computes a payroll period's loans through the DUXAM module from
// an SQLite payroll database, and keeps the rows it posts.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "batch/exit_status.hpp"
#include "batch/loader.hpp"
#include "batch/module_call.hpp"
#include "batch/module_path.hpp"
#include "batch/run.hpp"
#include "batch/run_record.hpp"
#include "batch/sqlite.hpp"

namespace {

using namespace duxam::batch;

const std::string kDescription =
    "Computes the loans of a payroll period through the DUXAM module and writes the rows it\n"
    "posts to the database's TAB_N table, replacing the period's earlier rows, in one\n"
    "transaction. Rows go to standard output, the summary to standard error. Temporary\n"
    "files go to SQLITE_TMPDIR, TMPDIR, /var/tmp, /usr/tmp or /tmp, the first usable.\n"
    "\n" +
    ExitStatusText();

// Messages carry texts of the database (SQLite's among them): shown
// escaped, so that none can forge a line or drive the terminal.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "duxam-run: %s\n", Escaped(message).c_str());
  // Handed back so that a caller can report and leave in a single return statement.
  return status;
}

// The end of a run: standard output closed, and its failure reported.
int Finish(int status) {
  // Caught here rather than left to main, whose OutputError handler adds "nothing was stored": by
  // the time a run gets here its rows may already be committed, so only the failure itself is
  // reported.
  try {
    // Closing flushes what is still buffered, so a full disk or a reader that has gone shows up
    // here and turns even status 0 into kExitOutput.
    CloseStandardOutput();
  } catch (const OutputError& e) {
    return Fail(kExitOutput, e.what());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything opens a file: a standard descriptor that was closed is filled with
  // /dev/null, since otherwise the next file opened, the database for one, could take descriptor 1
  // and receive the printed rows. It also has SIGPIPE ignored, so a reader that leaves gives a
  // write error instead of killing the process.
  const bool stdout_closed = PrepareStandardStreams();
  CLI::App app{kDescription, "duxam-run"};
  app.set_version_flag("--version", std::string("duxam-run ") + DUXAM_VERSION);

  RunOptions options;
  // Set before parsing: the option is bound to this field and overwrites it only when --module is
  // given.
  options.module_path = DefaultModulePath();
  std::string explain;
  double wait_seconds = 2;
  bool init = false;
  std::string on_stop;
  std::string format = "table";
  // The keys of both maps must match the IsMember lists of --format and --on-stop, because at()
  // throws for a name that is accepted there and absent here.
  const std::map<std::string, Format> formats{
      {"table", Format::kTable}, {"csv", Format::kCsv}, {"json", Format::kJson}};
  const std::map<std::string, OnStop> stops{
      {"continue", OnStop::kContinue}, {"end", OnStop::kEnd}, {"ask", OnStop::kAsk}};

  app.add_option("DATABASE", options.database,
                 "the payroll database (SQLite): a file's path, never an SQLite URI")
      ->required()
      ->type_name("");
  // Not marked required, since --init and --runs work without it; the other commands check it
  // after parsing.
  app.add_option("PERIOD", options.periodo, "the payroll period to compute (CPR.Periodo)")->type_name("");
  app.add_flag("--init", init,
               "create the schema in DATABASE, a new database (created when it does not exist), "
               "and exit");
  // The pointer is kept for its count(): the path is filled by default, so its text cannot tell
  // whether the option was given.
  auto* module = app.add_option("--module", options.module_path, "the module to load (default: the built one)")
                    ->type_name("PATH");
  app.add_flag("--dry-run", options.dry_run,
               "write nothing; show how the run's rows differ from those stored for the period "
               "(a journal left by a failed commit is rolled back when the file may be written)");
  app.add_flag("--store-loan-updates", options.store_loan_updates,
               "also store the loan fields the module fills (MSP.F_Ult_Int, MSP.Per_I)");
  app.add_option("--format", format, "rows (or, with --dry-run, changes) as a table, csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}))
      ->type_name("FORMAT");
  app.add_option("--wait", wait_seconds,
                 "wait for other programs' locks on the database at most SECONDS in all (default 2), "
                 "then end with status 5, nothing written")
      ->check(CLI::Range(0.0, 86400.0))
      ->type_name("SECONDS");
  auto* explain_option = app.add_option("--explain", explain,
                 "show the path and every value of the call for the loan LOAN (MSP.Prestamo), "
                 "computed by the linked core, as text; writes nothing")
      ->type_name("LOAN");
  app.add_option("--on-stop", on_stop,
                 "at the diagnostic stop message: continue, end the run (status 3, nothing "
                 "written) or ask (default: ask on a terminal, continue otherwise)")
      ->check(CLI::IsMember({"continue", "end", "ask"}))
      ->type_name("CHOICE");

  // The run record: listing the runs, a revert, and what a run records.
  bool list_runs = false, revert = false, allow_empty = false, exit_code = false;
  std::string note;
  app.add_flag("--runs", list_runs,
               "list the recorded runs of PERIOD (of every period without it), newest first, in --format; "
               "writes nothing");
  app.add_flag("--revert", revert,
               "undo the period's latest run for the loans it touched, as a new run: put back the rows it "
               "replaced and the loan fields it stored (with --dry-run: show the changes)");
  app.add_flag("--allow-empty", allow_empty,
               "run even when the period's payroll type has no loans, removing the period's stored rows");
  app.add_flag("--exit-code", exit_code, "with --dry-run: exit with status 8 when the run would change anything");
  // expected(1) keeps one --loan from swallowing the positionals that follow it, and TakeAll
  // gathers the repeats: --loan 7 --loan 9 gives both loans.
  app.add_option("--loan", options.loans,
                 "compute and store only this loan of the period (MSP.Prestamo), replacing only its rows; "
                 "repeatable")
      ->type_name("LOAN")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* note_option = app.add_option("--note", note, "a note kept with the run's record")->type_name("TEXT");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive as a ParseError; app.exit prints their text and returns 0.
    // Its other codes are folded into kExitUsage.
    const int status = app.exit(e) == 0 ? kExitOk : kExitUsage;
    // Help sent to a closed standard output went to /dev/null, where no write fails, so the flag
    // is what reveals it.
    if (status == kExitOk && stdout_closed) return Fail(kExitOutput, "standard output is closed");
    return Finish(status);
  }
  // Every run prints (--init alone does not): none starts without its output.
  if (stdout_closed && !init) return Fail(kExitOutput, "standard output is closed; nothing was stored");
  // Rounded to whole milliseconds: 0.25 becomes 250, and the largest accepted value, 86400,
  // becomes 86400000.
  SetLockWait(std::chrono::milliseconds(std::llround(wait_seconds * 1000)));

  options.format = formats.at(format);
  // Both streams must be a terminal. Standard output does not count, so a run whose rows are
  // redirected to a file still asks.
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  // An explicit choice wins over the terminal test, so "ask" is kept even when the input is
  // redirected.
  options.on_stop = on_stop.empty() ? (terminal ? OnStop::kAsk : OnStop::kContinue) : stops.at(on_stop);

  try {
    // --init and --runs are settled before PERIOD is demanded, as both may go without one.
    if (init) {
      if (!options.periodo.empty()) return Fail(kExitUsage, "--init creates the database and runs no period");
      CreateDatabase(options.database);
      return Finish(kExitOk);
    }
    if (list_runs) {
      if (revert || options.dry_run || !explain.empty() || !options.loans.empty())
        return Fail(kExitUsage, "--runs lists the record: it runs nothing");
      ListRuns(options);
      return Finish(kExitOk);
    }
    if (options.periodo.empty()) return Fail(kExitUsage, "PERIOD is required (see --help)");
    // --dry-run is absent from this list because it does apply to a revert, showing its changes.
    if (revert && (options.store_loan_updates || allow_empty || !options.loans.empty() || !explain.empty()))
      return Fail(kExitUsage, "--revert undoes the latest run as it was: --store-loan-updates, --allow-empty, "
                              "--loan and --explain do not apply");
    // Tested by count, not by text: an empty LOAN would otherwise look like no --explain at all
    // and start a run that stores rows.
    if (explain_option->count() > 0 && explain.empty())
      return Fail(kExitUsage, "--explain needs a loan (MSP.Prestamo)");
    if (options.dry_run && options.store_loan_updates)
      return Fail(kExitUsage, "--dry-run writes nothing: --store-loan-updates does not apply");
    if (!explain.empty()) {
      if (module->count() > 0)
        return Fail(kExitUsage,
                    "--explain runs the linked core, not a loaded module: it cannot be used with --module");
      if (options.dry_run || options.store_loan_updates)
        return Fail(kExitUsage, "--explain writes nothing: --dry-run and --store-loan-updates do not apply");
      ExplainLoan(options, explain);
      return Finish(kExitOk);
    }
    // True only when the option is absent; naming the default path through --module still counts
    // as a chosen module.
    options.built_module = module->count() == 0;
    // The run record's commands and options.
    options.version = DUXAM_VERSION;
    options.allow_empty = allow_empty;
    // The count decides, so an empty note given on purpose is handed on too.
    if (note_option->count() > 0) options.note = note;
    if (exit_code && !options.dry_run) return Fail(kExitUsage, "--exit-code goes with --dry-run");
    const bool changes = revert ? RevertPeriod(options) : RunPeriod(options);
    // exit_code implies a dry run by now, so kExitChanges means changes shown, not made. If
    // closing the output fails, kExitOutput replaces it.
    return Finish(exit_code && changes ? kExitChanges : kExitOk);
  } catch (const OutputError& e) {
    // Handlers are tried in order, so the specific types stand before std::exception, which would
    // take any of them derived from it.
    return Fail(kExitOutput, std::string(e.what()) + "; nothing was stored");
  } catch (const InputError& e) {
    return Fail(kExitBadInput, std::string(e.what()) + "; nothing was written");
  } catch (const DatabaseError& e) {
    return Fail(kExitDatabase, std::string(e.what()) + "; nothing was written");
  } catch (const ModuleError& e) {
    // Unlike the handlers above, this one and the next make no statement about what was written.
    return Fail(kExitModule, e.what());
  } catch (const std::exception& e) {
    return Fail(kExitFailure, e.what());
  }
}
