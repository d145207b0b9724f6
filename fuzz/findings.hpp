// The rules a fuzz input broke, one line each.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace duxam::fuzz {

class Findings {
 public:
  void Expect(bool holds, const std::string& what) {
    if (!holds) out_ << what << '\n';
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// How a fuzz target ends a run on a finding: the broken rules on standard
// error, then abort, which libFuzzer records as a crash with its input.
inline void AbortIfBroken(const char* subject, const std::string& broken) {
  if (broken.empty()) return;
  std::fprintf(stderr, "%s broke a rule that holds for every input:\n%s", subject, broken.c_str());
  std::abort();
}

}  // namespace duxam::fuzz
