// --summary json: a command's summary as one JSON object on one line, the
// last line of standard error, for a script to read. A command fills the
// fields it knows as it goes (so that a failed command still says what it
// had done), and the command line adds how it ended; the fields are printed
// in the order they were first set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/output/output.hpp"

namespace duxam::batch {

// How the summary is printed: as text (silenced by -q) or as JSON.
enum class SummaryForm { kText, kJson };

class JsonSummary {
 public:
  // Amounts rounded to `decimals` when given, as the rows print them.
  explicit JsonSummary(Decimals decimals = {}) : decimals_(decimals) {}

  // Each sets the field `key`, replacing its value where it is set already.
  void Text(std::string_view key, std::string_view value);
  void Whole(std::string_view key, std::int64_t value);
  void Amount(std::string_view key, double value);
  void Flag(std::string_view key, bool value);
  void Seconds(std::string_view key, double seconds);  // to the millisecond
  // A field that is an object of its own (each code's total, say).
  void Object(std::string_view key, const JsonSummary& fields);
  // A field that is a list of objects (the loans left out, say), and null.
  void Objects(std::string_view key, const std::vector<JsonSummary>& items);
  void Null(std::string_view key);

  bool Has(std::string_view key) const;
  // The object on one line, its line break included.
  std::string Line() const;

 private:
  void Set(std::string_view key, std::string json);
  std::string Body() const;

  Decimals decimals_;
  std::vector<std::pair<std::string, std::string>> fields_;  // each key and its JSON text
};

}  // namespace duxam::batch
