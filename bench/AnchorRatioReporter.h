#pragma once
// A console reporter that adds, to every run, its mean real time per
// iteration as a multiple of the anchor's. The anchor must run first.
// With repetitions, each run is held against the anchor's run of the same
// kind (a repetition against the anchor's last repetition, a mean against
// its mean, a median against its median); spreads (stddev, cv) get no ratio.

#include <benchmark/benchmark.h>

#include <map>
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
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      // A spread is not a time per iteration; dividing one by the anchor's
      // time (or by its spread) means nothing.
      if (aggregate && (run.aggregate_unit != benchmark::kTime || run.aggregate_name == "stddev"))
        continue;
      const std::string kind = aggregate ? run.aggregate_name : std::string();
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_name.function_name.rfind(m_anchorPrefix, 0) == 0)
        m_anchorSeconds[kind] = seconds;
      const auto anchor = m_anchorSeconds.find(kind);
      if (anchor != m_anchorSeconds.end() && anchor->second > 0)
        run.counters[m_counter] = seconds / anchor->second;
    }
    ConsoleReporter::ReportRuns(copy);
  }

private:
  std::string m_anchorPrefix;
  std::string m_counter;
  // Seconds per iteration of the anchor's latest run, by aggregate name
  // (empty for a single repetition).
  std::map<std::string, double> m_anchorSeconds;
};
