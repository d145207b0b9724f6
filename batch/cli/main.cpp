// duxam-run: computes a payroll period's loans through the DUXAM module from
// an SQLite payroll database, and keeps the rows it posts.
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/module_path.hpp"
#include "batch/cli/nearest_option.hpp"
#include "batch/display_width.hpp"
#include "batch/exit_status.hpp"
#include "batch/record/sides.hpp"
#include "batch/resource.hpp"
#include "batch/output/summary_json.hpp"
#include "batch/run/module_call.hpp"
#include "batch/run/run.hpp"
#include "batch/run/run_record.hpp"
#include "batch/store/completion.hpp"
#include "batch/store/loan_feed.hpp"
#include "batch/store/open_store.hpp"

namespace {

using namespace duxam::batch;

constexpr std::size_t kHelpWidth = 80;  // whatever the terminal's width: help2man and readers expect it

// One table of names for each option that takes one of a few names: the
// parse and --help both read it.
template <typename Value>
struct Named {
  std::string_view name;
  Value value;
  std::string_view meaning = {};  // what --help says of it, when the name does not say it all
};
constexpr std::array<Named<Format>, 4> kFormats{
    {{"table", Format::kTable}, {"csv", Format::kCsv}, {"json", Format::kJson}, {"jsonl", Format::kJsonl}}};
constexpr std::array<Named<SummaryForm>, 2> kSummaryForms{{{"text", SummaryForm::kText}, {"json", SummaryForm::kJson}}};
constexpr std::array<Named<OnStop>, 3> kStopChoices{{
    {"continue", OnStop::kContinue, "go on"},
    {"end", OnStop::kEnd, "end the run: status 3, nothing written"},
    {"ask", OnStop::kAsk, "ask whether to go on, for this loan or for the rest of the run"},
}};

// "table, csv or json"; "continue (go on), end (...) or ask (...)".
template <typename Value, std::size_t N>
std::string NameList(const std::array<Named<Value>, N>& names, bool with_meanings = true) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    list += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(names[i].name);
    if (with_meanings && !names[i].meaning.empty()) list += " (" + std::string(names[i].meaning) + ")";
  }
  return list;
}

template <typename Value, std::size_t N>
std::optional<Value> ValueNamed(const std::array<Named<Value>, N>& names, std::string_view name) {
  for (const Named<Value>& n : names)
    if (n.name == name) return n.value;
  return std::nullopt;
}

// A check of the name given: its message names the choices; it adds nothing
// to --help, whose text names them from the same table.
template <typename Value, std::size_t N>
CLI::Validator OneOf(const std::array<Named<Value>, N>& names) {
  return CLI::Validator(
      [&names](const std::string& given) {
        return ValueNamed(names, given) ? std::string() : "'" + given + "' is not " + NameList(names, false);
      },
      "", "");
}

// A number from `low` to `high`, the whole text: the message says what is
// wanted, where CLI11's would show the bounds with six decimals.
template <typename Number>
CLI::Validator NumberFrom(Number low, Number high, const std::string& wanted) {
  return CLI::Validator(
      [=](const std::string& given) {
        Number value{};
        const char* end = given.data() + given.size();
        const auto [stop, error] = std::from_chars(given.data(), end, value);
        if (error == std::errc() && stop == end && value >= low && value <= high) return std::string();
        return "'" + given + "' is not " + wanted;
      },
      "", "");
}

// Texts broken at blanks into lines of at most kHelpWidth columns, the first
// going on from column `column`, the others indented by `indent`.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t column) {
  std::string out;
  std::size_t at = column;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    if (!first && at + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      at = indent;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
  }
  return out;
}

constexpr std::string_view kUsage =
    "Usage: duxam-run [OPTION]... DATABASE PERIOD\n"
    "  or:  duxam-run --init DATABASE\n"
    "  or:  duxam-run [OPTION]... --runs DATABASE [PERIOD]\n"
    "  or:  duxam-run [OPTION]... --periods DATABASE\n"
    "  or:  duxam-run [OPTION]... DATABASE --show SIDE\n"
    "  or:  duxam-run [OPTION]... DATABASE --diff SIDE SIDE\n";
constexpr std::string_view kTryHelp = "Try 'duxam-run --help' for more information.\n";

constexpr std::array<std::string_view, 2> kDescription{
    "Computes the loans of a payroll period through the DUXAM module and writes the rows it posts to "
    "the database's TAB_N table, replacing the period's earlier rows, in one transaction that also "
    "records the run in RUNS and keeps the rows it replaces in TAB_N_REPLACED. Rows go to "
    "standard output (or to FILE with -o), the summary and the progress to standard error.",
    "Temporary files go to SQLITE_TMPDIR, TMPDIR, /var/tmp, /usr/tmp or /tmp, the first usable."};

// What --help says of a SIDE.
constexpr std::string_view kSideMeaning =
    "a SIDE is PERIOD (its rows as stored now), PERIOD@N (as they stood just after run N committed; @0: "
    "before the record) or PERIOD@new (what a run would compute now, as a dry run computes it)";

// The examples, as docs/duxam-run.md shows them too.
constexpr std::array<std::array<std::string_view, 2>, 11> kExamples{{
    {"duxam-run --init payroll.db", "a new database, its schema"},
    {"duxam-run payroll.db 2026-01-M", "compute and store the rows"},
    {"duxam-run payroll.db 2026-01-M --dry-run", "what a re-run would change"},
    {"duxam-run payroll.db 2026-01-M --explain M-05", "how one loan is computed"},
    {"duxam-run payroll.db 2026-01-M -q -o rows.csv", "the rows into rows.csv"},
    {"duxam-run payroll.db 2026-01-M --decimals 2", "amounts to the cent"},
    {"duxam-run payroll.db --runs 2026-01-M", "the period's recorded runs"},
    {"duxam-run payroll.db --periods", "every period, its last run"},
    {"duxam-run payroll.db --runs 1", "run 1 whole"},
    {"duxam-run payroll.db 2026-01-M --revert", "undo the period's latest run"},
    {"duxam-run payroll.db --show 2026-01-M@1", "the rows as run 1 left them"},
}};

// An option's names as --help shows them: "  -o, --output FILE".
std::string OptionNames(const CLI::Option& option) {
  if (option.get_positional()) return "  " + option.get_name();
  std::string names;
  for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  if (option.get_type_size_max() > 0 && !option.get_type_name().empty())
    names += " " + option.get_type_name();
  return (option.get_snames().empty() ? "      " : "  ") + names;
}

std::string HelpText(const CLI::App& app) {
  constexpr std::size_t kDescriptionColumn = 26;
  std::string text(kUsage);
  for (const std::string_view paragraph : kDescription) text += "\n" + Wrapped(paragraph, 0, 0) + "\n";
  for (const std::string& group : app.get_groups()) {
    if (group.empty()) continue;  // the hidden options: bash completion's
    text += "\n" + group + ":\n";
    for (const CLI::Option* option :
         app.get_options([&group](const CLI::Option* o) { return o->get_group() == group; })) {
      std::string line = OptionNames(*option);
      if (line.size() + 2 > kDescriptionColumn) {
        text += line + "\n";
        line.clear();
      }
      line.resize(kDescriptionColumn, ' ');
      text += line + Wrapped(option->get_description(), kDescriptionColumn, kDescriptionColumn) + "\n";
    }
  }
  text += "\nExamples:\n";
  std::size_t widest = 0;
  for (const auto& example : kExamples) widest = std::max(widest, example[0].size());
  for (const auto& [command, what] : kExamples) {
    std::string line = "  " + std::string(command);
    line.resize(widest + 5, ' ');
    text += line + "# " + std::string(what) + "\n";
  }
  return text + "\n" + ExitStatusText(kHelpWidth) + "\n";
}

// DATABASE as the command gave it, and as messages show it: no message
// shows a password it holds (an SQLite file's name that reads as a
// connection string, whatever a message of a library quotes).
struct DatabaseShown {
  std::string given;
  std::string shown;
};
DatabaseShown& DatabaseInMessages() {
  static DatabaseShown database;
  return database;
}

// The last message Fail printed: a failed run's in --summary json.
std::string& LastMessage() {
  static std::string message;
  return message;
}

// Messages carry texts of the database (SQLite's among them): shown
// escaped, so that none can forge a line or drive the terminal.
int Fail(int status, const std::string& message) {
  std::string text = message;
  const auto& [given, shown] = DatabaseInMessages();
  if (given != shown)
    for (std::size_t at = 0; (at = text.find(given, at)) != std::string::npos; at += shown.size())
      text.replace(at, given.size(), shown);
  LastMessage() = Escaped(text);
  std::fprintf(stderr, "duxam-run: %s\n", LastMessage().c_str());
  return status;
}

// A wrong command line: the message, and where help is.
int FailUsage(const std::string& message) {
  Fail(kExitUsage, message);
  std::fputs(kTryHelp.data(), stderr);
  return kExitUsage;
}

// The process ran out of a resource: the message names it and, once the
// loans were read on reader threads (each with its stack, its connection
// and its descriptors), says how a run needs less. Nothing was written,
// unless the run was stored before. Without memory to spare, the message
// is the fixed one.
int FailResource(const char* what, Resource resource) noexcept {
  try {
    std::string message = what;
    if (ReadersStarted())
      message += resource == Resource::kMemory ? "; a smaller --jobs needs less" : "; a smaller --jobs needs fewer";
    return Fail(kExitResource, message + (RunCommitted() ? " after the run was stored" : "; nothing was written"));
  } catch (...) {
    std::fputs(RunCommitted() ? "duxam-run: the process ran out of memory after the run was stored\n"
                              : "duxam-run: the process ran out of memory; nothing was written\n",
               stderr);
    return kExitResource;
  }
}

// The end of a run: standard output closed, and its failure reported.
int Finish(int status) {
  try {
    CloseStandardOutput();
  } catch (const OutputError& e) {
    return Fail(kExitOutput, e.what());
  }
  return status;
}

// The threads a run reads its loans on unless told: the cores this process
// may run on, at most 8 (more readers than that cannot keep the one calling
// thread busier).
int DefaultJobs() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(cores, 1, 8);
}

// What --help or --version prints, on standard output.
int Print(const std::string& text, bool stdout_closed) {
  if (stdout_closed) return Fail(kExitOutput, "standard output is closed");
  std::fputs(text.c_str(), stdout);
  return Finish(kExitOk);
}

std::string VersionText(const std::string& module_path, bool default_module) {
  std::error_code error;
  const bool found = std::filesystem::exists(module_path, error);
  return std::string("duxam-run ") + DUXAM_VERSION + "\nmodule: " + module_path +
         (default_module ? " (the one beside the program)" : "") + (found ? "" : " (not found)") + "\n";
}

// The names of every option, for the nearest to an unknown one.
std::vector<std::string> OptionNameList(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;  // hidden: never suggested
    for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

// The first argument CLI11 did not take: an unknown option (named with the
// nearest known one) or an argument too many. CLI11 keeps among them the
// "--" that ends the options (DATABASE may then begin with '-').
std::optional<std::string> LeftOverMessage(const CLI::App& app) {
  bool options_ended = false;
  for (const std::string& left : app.remaining()) {
    if (left == "--" && !options_ended) {
      options_ended = true;
      continue;
    }
    if (options_ended || left.size() < 2 || left[0] != '-') return "one argument too many: '" + left + "'";
    const std::vector<std::string> names = OptionNameList(app);
    const std::vector<std::string_view> known(names.begin(), names.end());
    std::string message = "unknown option " + left.substr(0, left.find('='));
    if (const auto nearest = NearestOption(left, known))
      message += "; did you mean " + std::string(*nearest) + "?";
    return message;
  }
  return std::nullopt;
}

// The command line as given: the run's options and what decides which
// command runs. Its steps: the options declared, then, once parsed, the
// checks that need them all (Decide), then the command (Dispatch).
struct CommandLine;
int DispatchSides(CommandLine& line);

struct CommandLine {
  RunOptions options;
  std::string default_module = DefaultModulePath();
  std::string explain;
  double wait_seconds = 2;
  bool init = false;
  bool version = false;
  std::string on_stop;
  std::string format = "table";
  std::string summary = "text";
  // --summary json: filled by a run or revert, printed at its end however
  // it ends (summary_due once it began).
  JsonSummary summary_json;
  bool summary_due = false;
  std::optional<int> decimals;
  std::string schema;
  bool list_runs = false, revert = false, allow_empty = false, exit_code = false;
  bool list_periods = false;
  // Bash's completion asks for the names that begin with a word.
  std::optional<std::string> complete_periods, complete_loans;
  // The sides' commands (batch/record/sides.hpp).
  std::string show;
  std::vector<std::string> diff;
  bool all = false;
  CLI::Option* show_option = nullptr;
  CLI::Option* diff_option = nullptr;
  CLI::Option* max_left_out_option = nullptr;
  std::string note;
  // The options whose presence, not only their value, decides.
  CLI::Option* explain_option = nullptr;
  CLI::Option* module = nullptr;
  CLI::Option* output_option = nullptr;
  CLI::Option* format_option = nullptr;
  CLI::Option* schema_option = nullptr;
  CLI::Option* note_option = nullptr;

  CommandLine() {
    options.module_path = default_module;
    options.jobs = DefaultJobs();
  }

  void AddOptions(CLI::App& app) {
    app.add_option("DATABASE", options.database,
                   "the payroll database: an SQLite file's path (never an SQLite URI), a PostgreSQL "
                   "connection URI, postgresql://... or postgres://..., or a MariaDB URI, "
                   "mariadb://[USER@]HOST[:PORT]/DATABASE or mysql://... (?socket=PATH), without a password "
                   "(a key=value connection string is refused; a file whose name begins with a libpq keyword "
                   "and '=' is named with its folder, ./host=a.db)")
        ->group("Arguments");
    app.add_option("PERIOD", options.periodo, "the payroll period to compute (CPR.Periodo)")
        ->group("Arguments");

    app.add_flag("--init", init,
                 "create the schema in DATABASE, a new database (created when it does not exist), and exit")
        ->group("What to run");
    app.add_flag("--dry-run", options.dry_run,
                 "write nothing; show how the run's rows differ from those stored for the period (a journal "
                 "left by a failed commit is rolled back when the file may be written)")
        ->group("What to run");
    explain_option =
        app.add_option(
               "--explain", explain,
               "show the path and every value of the call for the loan LOAN (MSP.Prestamo), computed by "
               "the linked core, as text (as one JSON object with --format json); writes nothing")
            ->type_name("LOAN")
            ->group("What to run");
    app.add_flag("--store-loan-updates", options.store_loan_updates,
                 "also store the loan fields the module fills (MSP.F_Ult_Int, MSP.Per_I)")
        ->group("What to run");
    module = app.add_option("--module", options.module_path,
                                  std::string("the module to load (default: the one beside the program, ") +
                                      DUXAM_INSTALLED_MODULE + " from its folder, or the build tree's)")
                       ->type_name("PATH")
                       ->group("What to run");

    output_option =
        app.add_option("-o,--output", options.output,
                       "write the rows (or the changes, or the explanation) to FILE instead of standard "
                       "output (-o - is standard output; a file named - is -o ./-): FILE, or what it leads "
                       "to if it is a symbolic link, is replaced, whole, only once the rows are stored. A "
                       "storing run holds the database's write lock from its start to its commit, also "
                       "while it prints to a slow reader of standard output; with -o FILE the lock is "
                       "released at the commit and FILE published after it. FILE, standard output and "
                       "standard error may not be an SQLite database's file, its -journal, -wal or -shm "
                       "(status 2)")
            ->type_name("FILE")
            ->group("Output");
    format_option =
        app.add_option("--format", format,
                       "rows (or, with --dry-run, changes) as " + NameList(kFormats) +
                           " (one JSON object a line); without it, what -o FILE's extension names (.csv, .json, "
                           ".jsonl or .ndjson, .txt) (default: table)")
            ->check(OneOf(kFormats))
            ->type_name("FORMAT")
            ->group("Output");
    app.add_option("--summary", summary,
                   "the summary as " + NameList(kSummaryForms) +
                       " (one JSON object, the last line of standard error, printed even with -q); default: text")
        ->check(OneOf(kSummaryForms))
        ->type_name("FORM")
        ->group("Output");
    app.add_option(
           "--decimals", decimals,
           "show amounts rounded half away from zero to N decimals (0 to 20), in every format (default: every "
           "digit of the exact amount); the totals are the exact totals rounded, so rounded rows need "
           "not add up to them; the stored amounts are never rounded")
        ->check(NumberFrom(0, 20, "a whole number from 0 to 20"))
        ->type_name("N")
        ->group("Output");
    app.add_flag("-q,--quiet", options.quiet, "print no text summary and no progress (errors still)")
        ->group("Output");

    app.add_option("--wait", wait_seconds,
                   "wait for other programs' locks on the database at most SECONDS in all (at most 86400; "
                   "default: 2), then "
                   "end with status 5, nothing written")
        ->check(NumberFrom(0.0, 86400.0, "a number of seconds from 0 to 86400"))
        ->type_name("SECONDS")
        ->group("Database");
    schema_option =
        app.add_option("--schema", schema,
                       "a PostgreSQL database: the schema that holds the payroll's tables (the session's "
                       "search_path; default: the connection's own); --init creates it when it does not exist; "
                       "a MariaDB one: the database, where the URI names none")
            ->type_name("NAME")
            ->group("Database");
    app.add_option("--on-stop", on_stop,
                   "at the diagnostic stop message: " + NameList(kStopChoices) +
                       "; default: ask on a terminal, continue otherwise")
        ->check(OneOf(kStopChoices))
        ->type_name("CHOICE")
        ->group("Database");

    app.add_option("--jobs", options.jobs,
                   "read and check the loans on N threads, each with a connection of its own (1 to 16; "
                   "default: the cores this process may use, at most 8); 1 reads on the calling thread, as "
                   "a dry run of a WAL database always does (PostgreSQL: N + 1 connections, one more for a run that "
                   "stores the whole period, one where the server refuses more)")
        ->check(NumberFrom(1, 16, "a whole number from 1 to 16"))
        ->type_name("N")
        ->group("Database");

    app.set_help_flag("-h,--help", "print this help and exit")->group("Information");
    app.add_flag("-V,--version", version, "print the version and the module that would be loaded, and exit")
        ->group("Information");

    // The run record: listing the runs, a revert, and what a run records.
    app.add_flag("--runs", list_runs,
                 "list the recorded runs of PERIOD (of every period without it), newest first, in --format (the "
                 "table: the main columns, in the terminal's width, at least 80); with a run's number N "
                 "(digits only) instead of PERIOD, show run N whole; writes nothing")
        ->group("Run record");
    app.add_flag("--periods", list_periods,
                 "list every period of CPR with its payroll type, dates, the loans of its type, the rows stored, "
                 "its latest recorded run and the loans it has left out now, in --format; writes nothing")
        ->group("Run record");
    app.add_flag("--revert", revert,
                 "undo the period's latest run for the loans it touched, as a new run: put back the rows it "
                 "replaced and the loan fields it stored (with --dry-run: show the changes)")
        ->group("Run record");
    app.add_option("--loan", options.loans,
                   "compute and store only this loan of the period (MSP.Prestamo), replacing only its rows; "
                   "repeatable; with --show and --diff, only this loan's rows")
        ->type_name("LOAN")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Run record");
    note_option =
        app.add_option("--note", note, "a note kept with the run's record")->type_name("TEXT")->group("Run record");
    app.add_flag("--allow-empty", allow_empty,
                 "run even when the period's payroll type has no loans, removing the period's stored rows")
        ->group("Run record");
    app.add_flag("--exit-code", exit_code,
                 "with --dry-run: exit with status 8 when the run would change anything; with --diff: when the "
                 "two sides differ")
        ->group("Run record");

    // The sides of a period: what is stored, what was, what a run would compute.
    show_option = app.add_option("--show", show,
                                 "print the rows of SIDE, in the columns a run prints its rows (only those of "
                                 "--loan, when given); writes nothing and records no run; " +
                                     std::string(kSideMeaning))
                      ->type_name("SIDE")
                      ->group("Sides");
    diff_option = app.add_option("--diff", diff,
                                 "print the rows that differ between two sides, matched by loan, code and place "
                                 "among the loan's rows of that code: the change (new, changed, gone), the amount "
                                 "on each side and the difference; the totals of each code in the summary; writes "
                                 "nothing")
                      ->type_name("SIDE SIDE")
                      ->expected(2)
                      ->group("Sides");
    app.add_flag("--all", all, "with --diff: list the rows that are the same too (change same, difference 0)")
        ->group("Sides");

    // Hidden (no group): what batch/duxam-run.bash-completion asks.
    app.add_option("--complete-periods", complete_periods)->group("");
    app.add_option("--complete-loans", complete_loans)->group("");

    // Bad loans: left out, the others stored.
    app.add_flag("--keep-going", options.keep_going,
                 "leave out each loan whose own rows are bad (its MSP row, its balance, its concept) or whose "
                 "posted amount is not finite, keeping its stored rows as they are, and store the others; "
                 "the loans left out are listed and recorded, and the run ends with status 10")
        ->group("Bad loans");
    max_left_out_option =
        app.add_option("--max-left-out", options.max_left_out,
                       "with --keep-going: leave out at most N loans (default: 100; 0: none); one more ends "
                       "the run with status 4, nothing written")
            ->check(NumberFrom<std::int64_t>(0, std::numeric_limits<std::int64_t>::max(), "a whole number, 0 or more"))
            ->type_name("N")
            ->group("Bad loans");
    app.add_flag("--retry-left-out", options.retry_left_out,
                 "run the period for the loans it has left out now (left out by a run not reverted, and not "
                 "stored by a later one), as --loan does, with --keep-going")
        ->group("Bad loans");
  }

  bool Completing() const { return complete_periods || complete_loans; }

  // The names that begin with the word being completed, one a line on
  // standard output; nothing on standard error, whatever fails (status 1):
  // a completion never speaks.
  int Complete() const {
    try {
      const Completed what = complete_periods ? Completed::kPeriods : Completed::kLoans;
      for (const std::string& name :
           NamesToComplete(options.database, what, complete_periods ? *complete_periods : *complete_loans,
                           options.periodo))
        if (std::printf("%s\n", name.c_str()) < 0) return kExitFailure;
      return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    } catch (...) {
      return kExitFailure;
    }
  }

  // The options that do not go together with the loans left out: a usage
  // error naming them, or none.
  std::optional<std::string> LeftOutClash(const CLI::App& app) const {
    if (max_left_out_option->count() > 0 && !options.keep_going && !options.retry_left_out)
      return "--max-left-out goes with --keep-going";
    if (options.retry_left_out) {
      std::vector<std::string> given;
      for (const char* name : {"--loan", "--revert", "--explain", "--runs", "--allow-empty"})
        if (app.count(name) > 0) given.emplace_back(name);
      if (!given.empty()) {
        std::string names;
        for (std::size_t i = 0; i < given.size(); ++i)
          names += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
        return "--retry-left-out runs the loans left out now: " + names + (given.size() == 1 ? " does" : " do") +
               " not apply";
      }
    }
    if (options.keep_going && revert) return "--keep-going does not apply to --revert, which undoes a run as it was";
    return std::nullopt;
  }

  // The checks before any command, with every option known; a status when
  // the run ends here (a usage error, --version).
  std::optional<int> Decide(const CLI::App& app, bool stdout_closed) {
    // -o - is standard output, as for other tools; a file named - is ./-.
    const bool to_file = output_option->count() > 0 && options.output != "-";
    if (!to_file) options.output.clear();
    // No byte, not even a message, goes to an output that is one of the
    // database's own files: it would overwrite committed pages.
    if (const auto clash = options.database.empty()
                               ? std::nullopt
                               : FindOutputOnDatabase(LocalFiles(options.database), options.output))
      return clash->standard_error ? kExitUsage : FailUsage(clash->message);
    if (const auto message = LeftOverMessage(app)) return FailUsage(*message);
    if (const auto message = LeftOutClash(app)) return FailUsage(*message);
    if (version) return Print(VersionText(options.module_path, module->count() == 0), stdout_closed);
    if (options.database.empty()) return FailUsage("DATABASE is required");
    if (to_file && options.output.empty()) return FailUsage("-o needs a file's name");
    // Every run prints (--init alone does not): none starts without its output.
    if (stdout_closed && !init && !to_file)
      return Fail(kExitOutput, "standard output is closed; nothing was stored");
    options.lock_wait = std::chrono::milliseconds(std::llround(wait_seconds * 1000));
    DatabaseInMessages() = {options.database, ShownDatabase(options.database)};
    if (schema_option->count() > 0) options.schema = schema;
    NamedTexts texts{{"PERIOD", options.periodo}, {"--explain", explain}, {"--note", note}, {"--schema", schema},
                     {"--show", show}};
    for (const std::string& side : diff) texts.emplace_back("--diff", side);
    for (const std::string& loan : options.loans) texts.emplace_back("--loan", loan);
    if (const auto message = StoreUsageError(options.database, StoreOptionsOf(options), texts))
      return FailUsage(*message);

    options.format = ChosenFormat();
    options.decimals = decimals;
    if (*ValueNamed(kSummaryForms, summary) == SummaryForm::kJson) {
      summary_json = JsonSummary(decimals);
      options.summary = &summary_json;
    }
    const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
    options.on_stop =
        on_stop.empty() ? (terminal ? OnStop::kAsk : OnStop::kContinue) : *ValueNamed(kStopChoices, on_stop);
    if (list_periods)
      if (const auto clash = PeriodsClash(app)) return FailUsage(*clash);
    return std::nullopt;
  }

  // --format; else what -o FILE's extension names, for --explain only .json.
  Format ChosenFormat() const {
    if (format_option->count() > 0) return *ValueNamed(kFormats, format);
    const std::optional<Format> named = FormatOfFileName(options.output);
    if (explain_option->count() > 0) return named == Format::kJson ? Format::kJson : Format::kTable;
    return named.value_or(Format::kTable);
  }

  // --runs N: a PERIOD of digits alone is run N's number. A status when
  // the number is refused.
  std::optional<int> TakeRunNumber() {
    const std::string& given = options.periodo;
    if (given.empty() || !std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::int64_t run = 0;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), run);
    if (error != std::errc() || end != given.data() + given.size())
      return FailUsage("--runs " + given + ": no run has so large a number");
    options.run_number = run;
    options.periodo.clear();
    return std::nullopt;
  }

  // The options that go with no summary: a command that runs nothing has none.
  std::optional<int> RefuseSummary(std::string_view command) const {
    if (options.summary == nullptr) return std::nullopt;
    return FailUsage(std::string(command) + " prints no summary: --summary json does not apply");
  }

  // --periods lists the database: what runs, computes or writes does not
  // go with it (the first given, named).
  static std::optional<std::string> PeriodsClash(const CLI::App& app) {
    for (const char* name : {"PERIOD", "--init", "--runs", "--dry-run", "--revert", "--explain", "--loan",
                             "--store-loan-updates", "--note", "--allow-empty", "--exit-code", "--module",
                             "--decimals", "--on-stop", "--show", "--diff", "--all", "--keep-going",
                             "--max-left-out", "--retry-left-out"})
      if (app.get_option(name)->count() > 0)
        return "--periods lists the periods and runs nothing: " + std::string(name) + " does not apply";
    return std::nullopt;
  }

  // The command the line asks for: --periods, --init, --runs, --explain, --revert or
  // a period's run.
  int Dispatch() {
    if (list_periods) {
      if (const auto refused = RefuseSummary("--periods")) return *refused;
      ListPeriods(options);
      return Finish(kExitOk);
    }
    if (show_option->count() > 0 || diff_option->count() > 0) return DispatchSides(*this);
    if (all) return FailUsage("--all goes with --diff");
    if (init) {
      if (!options.periodo.empty()) return FailUsage("--init creates the database and runs no period");
      if (output_option->count() > 0) return FailUsage("--init prints nothing: -o does not apply");
      if (const auto refused = RefuseSummary("--init")) return *refused;
      CreateDatabase(options);
      return Finish(kExitOk);
    }
    if (list_runs) {
      if (revert || options.dry_run || !explain.empty() || !options.loans.empty())
        return FailUsage("--runs lists the record: it runs nothing");
      if (const auto refused = RefuseSummary("--runs")) return *refused;
      if (const auto refused = TakeRunNumber()) return *refused;
      ListRuns(options);
      return Finish(kExitOk);
    }
    if (options.periodo.empty()) return FailUsage("PERIOD is required");
    if (revert && (options.store_loan_updates || allow_empty || !options.loans.empty() || !explain.empty()))
      return FailUsage("--revert undoes the latest run as it was: --store-loan-updates, --allow-empty, "
                       "--loan and --explain do not apply");
    if (explain_option->count() > 0 && explain.empty())
      return FailUsage("--explain needs a loan (MSP.Prestamo)");
    if (options.dry_run && options.store_loan_updates)
      return FailUsage("--dry-run writes nothing: --store-loan-updates does not apply");
    if (!explain.empty()) {
      if (module->count() > 0)
        return FailUsage(
            "--explain runs the linked core, not a loaded module: it cannot be used with --module");
      if (options.dry_run || options.store_loan_updates)
        return FailUsage("--explain writes nothing: --dry-run and --store-loan-updates do not apply");
      if (decimals) return FailUsage("--explain shows every value exactly: --decimals does not apply");
      if (options.format != Format::kTable && options.format != Format::kJson)
        return FailUsage("--explain shows text or JSON: --format " + format + " does not apply");
      if (const auto refused = RefuseSummary("--explain")) return *refused;
      ExplainLoan(options, explain);
      return Finish(kExitOk);
    }
    options.built_module = module->count() == 0;
    // The run record's commands and options.
    options.version = DUXAM_VERSION;
    options.allow_empty = allow_empty;
    if (note_option->count() > 0) options.note = note;
    if (exit_code && !options.dry_run) return FailUsage("--exit-code goes with --dry-run");
    if (options.summary != nullptr) {
      summary_json.Text("command", revert ? "revert" : "run");
      summary_json.Text("period", options.periodo);
      summary_json.Flag("dry_run", options.dry_run);
      summary_due = true;
    }
    if (revert) {
      const bool changes = RevertPeriod(options);
      return Finish(exit_code && changes ? kExitChanges : kExitOk);
    }
    // Loans left out outweigh the changes: the run needs a catch-up.
    const RunOutcome outcome = RunPeriod(options);
    return Finish(outcome.left_out > 0 ? kExitLeftOut : exit_code && outcome.changes ? kExitChanges : kExitOk);
  }
};

// --show and --diff read the sides they name, nothing else: every option of
// a run, a revert or the record is a clash, and the module's options apply
// to a side PERIOD@new only.
int DispatchSides(CommandLine& line) {
  const bool showing = line.show_option->count() > 0;
  const std::string command = showing ? "--show" : "--diff";
  if (showing && line.diff_option->count() > 0) return FailUsage("--show and --diff are two commands: give one");
  if (!showing && line.diff.size() != 2) return FailUsage("--diff needs two sides: --diff SIDE SIDE");
  const std::pair<bool, const char*> clashes[] = {
      {line.init, "--init"},
      // Before PERIOD: --runs N gives its number where PERIOD goes.
      {line.list_runs, "--runs"},
      {!line.options.periodo.empty(), "PERIOD (a side names its period)"},
      {line.options.dry_run, "--dry-run"},
      {line.revert, "--revert"},
      {line.explain_option->count() > 0, "--explain"},
      {line.options.store_loan_updates, "--store-loan-updates"},
      {line.allow_empty, "--allow-empty"},
      {line.note_option->count() > 0, "--note"},
      {showing && line.all, "--all"},
      {line.options.keep_going, "--keep-going"},
      {line.options.retry_left_out, "--retry-left-out"},
      {showing && line.exit_code, "--exit-code"},
  };
  for (const auto& [given, name] : clashes)
    if (given) return FailUsage(command + " reads what it names and runs nothing: " + name + " does not apply");
  std::vector<Side> sides;
  for (const std::string& text : showing ? std::vector<std::string>{line.show} : line.diff) sides.push_back(ParseSide(text));
  if (!AnyComputed(sides) && (line.module->count() > 0 || !line.on_stop.empty()))
    return FailUsage("--module and --on-stop apply to a side PERIOD@new only: " + command +
                     " computes nothing here");
  line.options.built_module = line.module->count() == 0;
  if (line.options.summary != nullptr) {
    line.summary_json.Text("command", showing ? "show" : "diff");
    if (showing) line.summary_json.Text("side", sides.front().given);
    else {
      line.summary_json.Text("old_side", sides[0].given);
      line.summary_json.Text("new_side", sides[1].given);
    }
    line.summary_due = true;
  }
  if (showing) {
    ShowSide(line.options, sides.front());
    return Finish(kExitOk);
  }
  const bool differ = DiffSides(line.options, sides[0], sides[1], line.all);
  return Finish(line.exit_code && differ ? kExitChanges : kExitOk);
}

// The status of the failure being handled, its message said.
int Failed() {
  try {
    throw;
  } catch (const OutputError& e) {
  // An -o FILE is put in place after the commit: failing there, the run is
  // stored all the same.
  return Fail(kExitOutput, std::string(e.what()) +
                               (RunCommitted() ? "; the run is stored, its output is not in place"
                                               : "; nothing was stored"));
} catch (const BadRowsError& e) {
  for (const InputError& row : e.Shown()) Fail(kExitBadInput, row.what() + row.Hint());
  const auto more = e.Count() - static_cast<std::int64_t>(e.Shown().size());
  if (more > 0) Fail(kExitBadInput, "and " + std::to_string(more) + " more bad rows");
  return Fail(kExitBadInput, std::to_string(e.Count()) + " bad rows; nothing was written");
} catch (const LeftOutLimitError& e) {
  for (const LeftOutLoan& loan : e.Shown()) Fail(kExitBadInput, loan.message);
  // The run ended at the first loan past the limit.
  const auto more = e.Limit() + 1 - static_cast<std::int64_t>(e.Shown().size());
  if (more > 0) Fail(kExitBadInput, MoreLeftOut(static_cast<std::size_t>(more)));
  return Fail(kExitBadInput, "more than " + std::to_string(e.Limit()) + " loans would be left out: the limit of " +
                                 "--max-left-out was reached; nothing was written");
} catch (const InputError& e) {
  return Fail(kExitBadInput, std::string(e.what()) + "; nothing was written" + e.Hint());
} catch (const ResourceError& e) {
  return FailResource(e.what(), e.resource());
} catch (const std::bad_alloc&) {
  return FailResource("the process ran out of memory", Resource::kMemory);
} catch (const OutcomeUnknown& e) {
  return Fail(kExitDatabase, e.what());
} catch (const DatabaseError& e) {
  return Fail(kExitDatabase, std::string(e.what()) + "; nothing was written");
} catch (const ModuleError& e) {
  return Fail(kExitModule, e.what());
} catch (const std::exception& e) {
  return Fail(kExitFailure, e.what());
  }
}

// --summary json's line, last on standard error: what the command filled
// in, how long it took and how it ended.
void PrintJsonSummary(JsonSummary& summary, int status, std::chrono::steady_clock::time_point start) {
  summary.Seconds("elapsed_seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  summary.Whole("status", status);
  // 8 and 10 are runs that did what was asked: no failure to tell.
  if (status != kExitOk && status != kExitChanges && status != kExitLeftOut) summary.Text("message", LastMessage());
  std::fputs(summary.Line().c_str(), stderr);
}

int DuxamRun(int argc, char** argv) {
  const bool stdout_closed = PrepareStandardStreams();
  if (argc <= 1) {
    Fail(kExitUsage, "a database and a period are needed");
    std::fputs(kUsage.data(), stderr);
    std::fputs(kTryHelp.data(), stderr);
    return kExitUsage;
  }
  CLI::App app{"", "duxam-run"};
  app.allow_extras();  // reported here, with the nearest known option
  // An option given twice takes its last value, as most tools do.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  CommandLine line;
  line.AddOptions(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return Print(HelpText(app), stdout_closed);
  } catch (const CLI::ParseError& e) {
    return FailUsage(e.what());
  }
  if (line.Completing()) return line.Complete();
  if (const auto ended = line.Decide(app, stdout_closed)) return *ended;
  const auto start = std::chrono::steady_clock::now();
  int status = kExitOk;
  try {
    status = line.Dispatch();
  } catch (...) {
    status = Failed();
  }
  if (line.summary_due) PrintJsonSummary(line.summary_json, status, start);
  return status;
}

}  // namespace

// Memory may run out before the run begins too, as the command line is read.
int main(int argc, char** argv) {
  try {
    return DuxamRun(argc, argv);
  } catch (const std::bad_alloc&) {
    return FailResource("the process ran out of memory", Resource::kMemory);
  }
}
