// Writing a synthetic routing graph of 200,000 edges (and its vertices) as
// gzip files, as korvane-routing-graph does, against the anchor: the same
// rows, already formatted, through zlib alone into files at the same level.
// The ratio is what generating and formatting the rows costs over the
// compression that any writer of these files pays.

#include "bench/AnchorRatioReporter.h"

#include "RoutingGraphWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kEdges = 200000;

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("routing-writer-bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return path;
}

// Both files' text, made once outside the clock.
const std::pair<std::string, std::string>& texts() {
  static const std::pair<std::string, std::string> both = [] {
    const std::vector<routinggraph::EdgeRecord> edges = routinggraph::syntheticEdges(kEdges, 1);
    std::uint64_t highest = 0;
    for (const auto& e : edges)
      highest = std::max({highest, e.source, e.target});
    return std::make_pair(routinggraph::edgeFileText(edges),
                          routinggraph::vertexFileText(routinggraph::syntheticVertices(highest)));
  }();
  return both;
}

void deflateToFile(const std::string& text, const std::string& path) {
  gzFile file = gzopen(path.c_str(), "wb1");
  gzbuffer(file, 1 << 16);
  gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
  gzclose(file);
}

void BM_AnchorZlibOfFormattedRows(benchmark::State& state) {
  const auto& both = texts();
  for (auto _ : state) {
    deflateToFile(both.first, (folder() / "anchor_edges.csv.gz").string());
    deflateToFile(both.second, (folder() / "anchor_vertices.csv.gz").string());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (both.first.size() + both.second.size())));
}

void BM_WriteSyntheticGraph(benchmark::State& state) {
  routinggraph::GraphWriteOptions options;
  options.folder = folder().string();
  options.edges = kEdges;
  std::string error;
  for (auto _ : state)
    if (!routinggraph::writeSyntheticGraph(options, nullptr, nullptr, error))
      state.SkipWithError(error.c_str());
  const auto& both = texts();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (both.first.size() + both.second.size())));
}

} // namespace

BENCHMARK(BM_AnchorZlibOfFormattedRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSyntheticGraph)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  texts(); // before any clock runs
  AnchorRatioReporter reporter("BM_AnchorZlibOfFormattedRows", "x_anchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
  return 0;
}
