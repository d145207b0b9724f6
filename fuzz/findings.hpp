// The rules a fuzz input broke, one line each.
#pragma once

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

}  // namespace duxam::fuzz
