// Seeded draws for the benchmarks' data: whole numbers taken from the
// generator itself, not from a distribution, since the standard
// distributions differ between library implementations. The same seed gives
// the same data on every machine.
#pragma once

#include <cstdint>
#include <random>

namespace duxam::bench {

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  // [0, n)
  unsigned Below(unsigned n) { return static_cast<unsigned>(engine_() % n); }
  bool Percent(unsigned p) { return Below(100) < p; }
  // Whole hundredths in [low, high).
  double Cents(double low, double high) {
    const auto span = static_cast<unsigned>((high - low) * 100);
    return low + static_cast<double>(Below(span)) / 100;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace duxam::bench
