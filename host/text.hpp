// Texts as the host compares and stores them.
//
// Comparison: character by character as unsigned bytes, the shorter text
// padded with blanks to the length of the longer, so trailing blanks never
// decide and a text of blanks only equals the empty text. A blank is the
// space character alone: a tab or a zero byte is not one. Case matters.
//
// Storing: a CSTRING(n) keeps at most n-1 characters; a STRING(n) keeps
// exactly n, cutting a longer text and padding a shorter one with blanks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace duxam::host {

inline constexpr char kBlank = ' ';

// Negative, zero or positive as a is less than, equal to or greater than b.
int CompareText(std::string_view a, std::string_view b);

inline bool TextEquals(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

// "Not blank": compares greater than the empty text. A text that begins,
// after its blanks, with a character below the blank is therefore blank too.
inline bool IsNotBlank(std::string_view text) { return CompareText(text, {}) > 0; }

std::string_view TrimTrailingBlanks(std::string_view text);

// ASCII letters a-z only; every other byte stays.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The switch test of the system variables: the text, trailing blanks
// removed and upper-cased, equals code ("n " matches "N", " N" does not).
bool MatchesSwitch(std::string_view text, std::string_view code);

// CSTRING(N): at most N-1 characters before its zero byte.
template <std::size_t N>
class CString {
  static_assert(N >= 1);

 public:
  CString() = default;
  explicit CString(std::string_view text) { Assign(text); }

  void Assign(std::string_view text) {
    size_ = std::min(text.size(), N - 1);
    std::copy_n(text.data(), size_, bytes_.data());
    bytes_[size_] = '\0';
  }
  std::string_view View() const { return {bytes_.data(), size_}; }
  const char* CStr() const { return bytes_.data(); }

 private:
  std::array<char, N> bytes_{};
  std::size_t size_ = 0;
};

// STRING(N): exactly N characters, blank-padded.
template <std::size_t N>
class FixedString {
 public:
  FixedString() { bytes_.fill(kBlank); }
  explicit FixedString(std::string_view text) { Assign(text); }

  void Assign(std::string_view text) {
    bytes_.fill(kBlank);
    std::copy_n(text.data(), std::min(text.size(), N), bytes_.data());
  }
  std::string_view View() const { return {bytes_.data(), N}; }

 private:
  std::array<char, N> bytes_;
};

}  // namespace duxam::host
