#pragma once
// A console reporter that adds, to every run, its mean real time per
// iteration as a multiple of the anchor's. The anchor must run first.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

class AnchorRatioReporter : public benchmark::ConsoleReporter {
public:
  // anchorPrefix: the start of the anchor's benchmark name; counter: the
  // name of the ratio column.
  AnchorRatioReporter(std::string anchorPrefix, std::string counter)
      : ConsoleReporter(OO_Tabular), m_anchorPrefix(std::move(anchorPrefix)), m_counter(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copy = runs;
    for (Run& run : copy) {
      if (run.error_occurred || run.iterations == 0)
        continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.benchmark_name().rfind(m_anchorPrefix, 0) == 0)
        m_anchorSeconds = seconds;
      if (m_anchorSeconds > 0)
        run.counters[m_counter] = seconds / m_anchorSeconds;
    }
    ConsoleReporter::ReportRuns(copy);
  }

private:
  std::string m_anchorPrefix;
  std::string m_counter;
  double m_anchorSeconds = 0.0;
};
