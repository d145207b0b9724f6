// A word of a command that a message tells the user to run, quoted so that
// a POSIX shell reads it back as it is, whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace duxam::batch {

// The word bare when it is not empty and holds only characters that no
// shell gives a meaning anywhere in a word (ASCII letters and digits, and
// @%+=:,./_-); otherwise in single quotes, each ' in it written '\''.
std::string ShellQuoted(std::string_view word);

}  // namespace duxam::batch
