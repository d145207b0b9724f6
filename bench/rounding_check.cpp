// The long check of the rounding: RoundToUnit against its reference,
// RoundToUnitByDecimal, bit for bit, on many seeded values. Most are drawn
// inside and around the band where the two ways can differ, in every decade
// from 0.5 to 10^14; the rest anywhere, any bit pattern included. Run by
// tools/check-rounding, not by the test suite (it takes minutes).
//
//   duxam_rounding_check [--values N] [--threads T] [--seed S]
//
// Prints the count of values compared and of those that differ; exit status
// 0 when none differ, 1 when one does, 2 for a wrong command line.
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/rounding.hpp"

namespace {

using duxam::host::RoundToUnit;
using duxam::host::RoundToUnitByDecimal;

struct Options {
  std::uint64_t values = 1'000'000'000;
  unsigned threads = 4;
  std::uint64_t seed = 20'261'223;
};

// Draws from the generator's raw bits (the standard fixes its sequence), so
// a seed gives the same values everywhere.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Bits() { return engine_(); }
  std::uint64_t Below(std::uint64_t n) { return engine_() % n; }
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }  // [0, 1)

 private:
  std::mt19937_64 engine_;
};

double PowerOfTen(int e) {
  double p = 1;
  for (int i = 0; i < e; ++i) p *= 10;
  return p;
}

double Step(double value, std::int64_t steps) {
  const double toward = steps < 0 ? 0.0 : INFINITY;
  for (std::int64_t i = 0; i < std::llabs(steps); ++i) value = std::nextafter(value, toward);
  return value;
}

// One value to compare.
double Value(Draw& draw) {
  const std::uint64_t kind = draw.Below(100);
  if (kind < 5) return std::bit_cast<double>(draw.Bits());  // anything at all
  if (kind < 15) {
    // Any magnitude from 1e-3 to 1e16, evenly by binary exponent.
    const int exponent = static_cast<int>(draw.Below(64)) - 10;
    const double value = std::ldexp(1.0 + draw.Unit(), exponent);
    return draw.Below(2) == 0 ? value : -value;
  }
  // A half h = k + 0.5 of decade e: 0.5 itself, or one of decades 0 to 13.
  const int e = static_cast<int>(draw.Below(15)) - 1;
  double half = 0.5;
  double half_unit = 5e-16;  // half the unit of the 15th digit
  if (e >= 0) {
    const double first = PowerOfTen(e);
    const auto span = static_cast<std::uint64_t>(first * 9);
    half = std::floor(first + static_cast<double>(draw.Below(span))) + 0.5;
    half_unit = 5 * PowerOfTen(e) / 1e15;
  }
  double value = 0;
  switch (draw.Below(4)) {
    case 0: value = half - half_unit * 3 * draw.Unit(); break;      // in and below the band
    case 1: value = half + half_unit * 3 * draw.Unit(); break;      // just above the half
    case 2: value = Step(half, static_cast<std::int64_t>(draw.Below(129)) - 64); break;
    default: value = Step(half - half_unit, static_cast<std::int64_t>(draw.Below(129)) - 64); break;
  }
  return draw.Below(2) == 0 ? value : -value;
}

bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* text = argv[++i];
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return false;
    if (arg == "--values") options.values = number;
    else if (arg == "--threads" && number >= 1 && number <= 256) options.threads = static_cast<unsigned>(number);
    else if (arg == "--seed") options.seed = number;
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: duxam_rounding_check [--values N] [--threads T] [--seed S]\n");
    return 2;
  }
  std::atomic<std::uint64_t> differing{0};
  std::mutex report;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < options.threads; ++t) {
    const std::uint64_t share = options.values / options.threads + (t < options.values % options.threads ? 1 : 0);
    workers.emplace_back([&, t, share] {
      Draw draw{options.seed + t};
      for (std::uint64_t i = 0; i < share; ++i) {
        const double value = Value(draw);
        const double fast = RoundToUnit(value);
        const double reference = RoundToUnitByDecimal(value);
        if (Same(fast, reference)) continue;
        if (differing.fetch_add(1) < 20) {
          const std::lock_guard lock{report};
          std::printf("differs: %a (%.17g): fast %.17g, decimal %.17g\n", value, value, fast, reference);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("values %" PRIu64 " (seed %" PRIu64 ", %u threads), differing %" PRIu64 "\n",
              options.values, options.seed, options.threads, differing.load());
  return differing.load() == 0 ? 0 : 1;
}
