/*
 * Builds a JSON object as text from fields that are encoded when they are set. Each setter turns
 * its value into JSON and hands it to Set, and Body joins the pieces unchanged. Objects nest by
 * storing another summary's Body as a field's value.
 */
#include "batch/output/summary_json.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "batch/output/amount_text.hpp"

namespace duxam::batch {
namespace {

// A text as JSON; bytes that are not UTF-8 are replaced, not refused.
std::string JsonOfText(std::string_view text) {
  // The indent of -1 keeps the result on one line; a line break inside the text becomes an escape.
  // The quotes are part of the result.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The json given must already be valid JSON, as nothing escapes it later. Replacing keeps the
// field's place: setting a, b, then a again still prints a first.
void JsonSummary::Set(std::string_view key, std::string json) {
  const auto found = std::find_if(fields_.begin(), fields_.end(), [key](const auto& f) { return f.first == key; });
  if (found != fields_.end()) found->second = std::move(json);
  else fields_.emplace_back(std::string(key), std::move(json));
}

void JsonSummary::Text(std::string_view key, std::string_view value) { Set(key, JsonOfText(value)); }

void JsonSummary::Whole(std::string_view key, std::int64_t value) { Set(key, std::to_string(value)); }

// A rounded amount as its decimal text, 2.60 as the summary's text shows
// it; an exact one as JSON's shortest number.
void JsonSummary::Amount(std::string_view key, double value) {
  // -0.0 equals 0, so it becomes 0.0 and loses its sign.
  const double stored = value == 0 ? 0.0 : value;
  // Infinity and NaN go to the library even when decimals are set, because it writes them as null,
  // and JSON has no number for them.
  Set(key, decimals_ && std::isfinite(stored) ? AmountText(stored, decimals_) : nlohmann::json(stored).dump());
}

void JsonSummary::Flag(std::string_view key, bool value) { Set(key, value ? "true" : "false"); }

void JsonSummary::Seconds(std::string_view key, double seconds) { Set(key, AmountText(seconds, 3)); }

// Stores the text as it is now; later changes to fields do not show here.
void JsonSummary::Object(std::string_view key, const JsonSummary& fields) { Set(key, fields.Body()); }

void JsonSummary::Objects(std::string_view key, const std::vector<JsonSummary>& items) {
  std::string list = "[";
  // A size above 1 means an item follows the bracket, so no items give [] and two get one comma.
  for (const JsonSummary& item : items) list += (list.size() > 1 ? "," : "") + item.Body();
  Set(key, list + ']');
}

void JsonSummary::Null(std::string_view key) { Set(key, "null"); }

bool JsonSummary::Has(std::string_view key) const {
  return std::any_of(fields_.begin(), fields_.end(), [key](const auto& f) { return f.first == key; });
}

std::string JsonSummary::Body() const {
  std::string body = "{";
  for (const auto& [key, json] : fields_) {
    if (body.size() > 1) body += ',';
    body += JsonOfText(key) + ':' + json;
  }
  return body + '}';
}

std::string JsonSummary::Line() const { return Body() + '\n'; }

}  // namespace duxam::batch
