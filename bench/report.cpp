#include "bench/report.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cmath>
#include <limits>
#include <vector>

namespace duxam::bench {
namespace {

// The console table on standard error, and each repetition's time kept.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(Timings& timings) : ConsoleReporter(OO_Tabular), timings_(timings) {}

  // The table shows the repetitions' statistics; the figures need each
  // repetition.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> aggregates;
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate) aggregates.push_back(run);
    if (!aggregates.empty()) ConsoleReporter::ReportRuns(aggregates);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto items = run.counters.find("items_per_second");
      if (items == run.counters.end() || run.iterations == 0) continue;
      // items_per_second is a rate over the CPU time: its inverse is the
      // CPU time of one item.
      timings_.Add(run.benchmark_name(), 1e9 / items->second.value);
    }
  }

 private:
  Timings& timings_;
};

std::string BaseName(const std::string& name) {
  // "call/repeats:5" -> "call"
  const auto mark = name.find("/repeats:");
  return mark == std::string::npos ? name : name.substr(0, mark);
}

}  // namespace

void Timings::Add(const std::string& name, double ns_per_item) {
  repetitions_[BaseName(name)].push_back(ns_per_item);
}

// The median: one disturbed repetition moves it less than it moves the
// fastest or the mean. Of an even count, the mean of the middle two.
double Timings::NsPerItem(const std::string& name) const {
  const auto found = repetitions_.find(name);
  if (found == repetitions_.end() || found->second.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> times = found->second;
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

Timings RunBenchmarks() {
  Timings timings;
  Collector collector{timings};
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  return timings;
}

void PrintRatio(const std::string& name, double value, double target) {
  if (std::isnan(value)) return;
  if (target > 0)
    std::printf("ratio\t%s\t%.2f\ttarget <= %g\t%s\n", name.c_str(), value, target,
                value <= target ? "ok" : "MISSED");
  else
    std::printf("ratio\t%s\t%.2f\n", name.c_str(), value);
}

void PrintFigure(const std::string& name, double value, const std::string& unit) {
  if (std::isnan(value)) return;
  std::printf("figure\t%s\t%.4g\t%s\n", name.c_str(), value, unit.c_str());
}

}  // namespace duxam::bench
