/*
 * Passes plain words through unchanged and wraps the others in single quotes.
 */
#include "batch/store/shell_quote.hpp"

#include <algorithm>

namespace duxam::batch {
namespace {

bool Plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellQuoted(std::string_view word) {
  // An empty word must become '', since bare it would vanish from the command.
  if (!word.empty() && std::all_of(word.begin(), word.end(), Plain)) return std::string(word);
  std::string quoted = "'";
  // For example, it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace duxam::batch
