/*
 * Builds message texts from the values passed in and keeps no state between calls.
 * OutcomeUnknownMessage ends with the command that RunsCommand builds, whose database, schema and
 * period go through ShellQuoted, while a period named in prose goes through Quoted. NotUtf8 gives
 * a message only for a failing text, so nullopt means that all passed.
 */
#include "batch/store/server_words.hpp"

#include <array>
#include <cstdio>

#include "batch/display_width.hpp"
#include "batch/store/shell_quote.hpp"
#include "batch/store/loader.hpp"

namespace duxam::batch {
namespace {

// "2", "0.5": a wait as --wait takes it.
std::string SecondsText(std::chrono::milliseconds wait) {
  std::array<char, 32> text{};
  // Dividing as a double keeps fractions of a second; %g keeps six significant digits, so 1234567
  // ms reads "1234.57".
  std::snprintf(text.data(), text.size(), "%g", static_cast<double>(wait.count()) / 1000);
  return text.data();
}

}  // namespace

// A period that begins with '-' comes after the "--" that ends the options.
std::string RunsCommand(std::string_view database, std::string_view periodo,
                        const std::optional<std::string>& schema) {
  std::string command = "duxam-run --runs";
  // A schema that is set but empty still goes in, as ''.
  if (schema) command += " --schema " + ShellQuoted(*schema);
  command += " " + ShellQuoted(database) + (periodo.starts_with('-') ? " -- " : " ");
  return command + ShellQuoted(periodo);
}

std::string PeriodHeldMessage(std::string_view database, std::string_view periodo, std::chrono::milliseconds wait) {
  return std::string(database) + ": period " + Quoted(periodo) + " is being stored by another run; waited " +
         SecondsText(wait) + " s for it (--wait)";
}

std::string OutcomeUnknownMessage(std::string_view database, std::string_view why,
                                  std::optional<std::int64_t> recorded, std::string_view periodo,
                                  const std::optional<std::string>& schema) {
  // With 7 recorded this reads "run 7 of period ..."; with none, "the run of period ...".
  const std::string run = recorded ? "run " + std::to_string(*recorded) + " of " : std::string("the run of ");
  return std::string(database) + ": " + std::string(why) + ", so whether " + run + "period " + Quoted(periodo) +
         " was stored is unknown; this command shows it: " + RunsCommand(database, periodo, schema);
}

std::optional<std::string> NotUtf8(const NamedTexts& texts, std::string_view kind) {
  // The first failing text ends the search, so the order of `texts` decides which option is named.
  for (const auto& [option, text] : texts)
    if (!IsUtf8(text))
      return std::string(option) + " " + Quoted(text) + " is not UTF-8 text, which is all " + std::string(kind) +
             " holds";
  return std::nullopt;
}

}  // namespace duxam::batch
