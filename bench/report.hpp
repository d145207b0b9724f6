// Running the registered benchmarks and printing their figures.
//
// Each figure is the median of its repetitions' CPU times, which one
// repetition disturbed by the machine's other work hardly moves. The lines on standard output are
//   ratio   <name>  <value>  [target <= T  ok|MISSED]
//   figure  <name>  <value>  <unit>
// so that the benchmark command can put every ratio first.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace duxam::bench {

class Timings {
 public:
  // Nanoseconds of CPU time per item (SetItemsProcessed) of the named
  // benchmark, the median of its repetitions; NaN when it did not run (a
  // --benchmark_filter left it out).
  double NsPerItem(const std::string& name) const;

  void Add(const std::string& name, double ns_per_item);

 private:
  std::map<std::string, std::vector<double>> repetitions_;
};

// Runs every registered benchmark; Google Benchmark's own table goes to
// standard error.
Timings RunBenchmarks();

// A target of 0 is no target. A NaN value prints nothing.
void PrintRatio(const std::string& name, double value, double target = 0);
void PrintFigure(const std::string& name, double value, const std::string& unit);

}  // namespace duxam::bench
