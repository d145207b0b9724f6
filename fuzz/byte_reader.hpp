// Reads a fuzz input front to back; past its end every byte is zero and
// every run of bytes empty, so that any input, even an empty one, decodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace duxam::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  unsigned char Next() { return pos_ < size_ ? data_[pos_++] : 0; }

  template <std::size_t N>
  void Fill(std::array<unsigned char, N>& out) {
    for (unsigned char& byte : out) byte = Next();
  }

  // The next `count` bytes, fewer at the end of the input.
  std::string_view Bytes(std::size_t count) {
    const std::size_t n = count < size_ - pos_ ? count : size_ - pos_;
    const std::string_view bytes{reinterpret_cast<const char*>(data_) + pos_, n};
    pos_ += n;
    return bytes;
  }

  // The bytes up to the next zero byte or the end; the zero byte is used up.
  std::string_view UpToZero() {
    std::size_t n = 0;
    while (pos_ + n < size_ && data_[pos_ + n] != 0) ++n;
    const std::string_view text = Bytes(n);
    if (pos_ < size_) ++pos_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace duxam::fuzz
