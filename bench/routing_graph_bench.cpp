// Loading a routing graph of 100,000 edge lines (escaped-list fields,
// lexical conversion, one property per edge, a shape lookup per part) from
// memory, plain and gzip, against the anchor: getline, a plain split at
// commas and strtod into the same edge lists, on the plain text. The anchor
// knows the column order and does not unquote, so it marks the floor that
// the reader's generality costs over.

#include "engine/shapes/routing/RoutingGraph.h"

#include "RoutingGraphWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kEdges = 100000;

const std::string& plainText() {
  // No quoted fields, so that the anchor's plain split reads the same values.
  static const std::string text = [] {
    std::vector<routinggraph::EdgeRecord> edges = routinggraph::syntheticEdges(kEdges, 11);
    for (routinggraph::EdgeRecord& edge : edges)
      edge.mainId.erase(std::remove(edge.mainId.begin(), edge.mainId.end(), ','), edge.mainId.end());
    return routinggraph::edgeFileText(edges);
  }();
  return text;
}

const std::string& gzipText() {
  static const std::string text = routinggraph::gzipText(plainText());
  return text;
}

// As the routing service ties parts to shapes: one map lookup per line.
const std::map<std::string, std::uint64_t>& shapesByPart() {
  static const std::map<std::string, std::uint64_t> shapes = [] {
    std::map<std::string, std::uint64_t> m;
    for (std::uint64_t n = 0; n < kEdges; n += 2)
      m["r" + std::to_string(n)] = n + 1;
    return m;
  }();
  return shapes;
}

RoutingGraphReader reader() {
  return RoutingGraphReader([](const std::string& partId, RoutingNS::RoutePart& part) {
    const auto found = shapesByPart().find(partId);
    part.shapeId = found == shapesByPart().end() ? 0 : found->second;
  });
}

// The text and the shape table are made before the clock runs.
void prepare() {
  gzipText();
  shapesByPart();
}

void read(benchmark::State& state, const std::string& text, bool gzip) {
  prepare();
  const RoutingGraphReader graphReader = reader();
  for (auto _ : state) {
    std::istringstream in(text);
    RoutingGraph graph;
    if (!graphReader.readEdges(in, gzip, graph))
      state.SkipWithError("the graph did not load");
    benchmark::DoNotOptimize(graph.baseEdges.data());
    state.counters["edges"] = static_cast<double>(graph.baseEdges.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainText().size()));
}

void BM_ReadPlain(benchmark::State& state) { read(state, plainText(), false); }
void BM_ReadGzip(benchmark::State& state) { read(state, gzipText(), true); }

// Columns in the writer's order: difficulty, source, target, length, cost_1,
// cost_2, cost_3, r_id, db_id, rev_c, duration, start_z, end_z.
void BM_AnchorGetlineSplitStrtod(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    std::istringstream in(plainText());
    RoutingGraph graph;
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    while (std::getline(in, line)) {
      fields.clear();
      std::string::size_type start = 0;
      for (std::string::size_type comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.emplace_back(line, start, comma - start);
      fields.emplace_back(line, start);
      if (fields.size() < 13)
        continue;
      const std::uint64_t from = std::strtoull(fields[1].c_str(), nullptr, 10);
      const std::uint64_t to = std::strtoull(fields[2].c_str(), nullptr, 10);
      graph.highestNode = std::max({graph.highestNode, from, to});
      RoutingEdgeProperty property;
      property.part.partId = fields[7];
      property.part.mainId = fields[8];
      property.part.segmentLength = std::strtod(fields[3].c_str(), nullptr);
      property.part.segmentDuration = std::strtod(fields[10].c_str(), nullptr);
      property.part.startHeight = std::strtod(fields[11].c_str(), nullptr);
      property.part.endHeight = std::strtod(fields[12].c_str(), nullptr);
      const auto found = shapesByPart().find(property.part.partId);
      property.part.shapeId = found == shapesByPart().end() ? 0 : found->second;
      property.costs = {property.part.segmentLength, property.part.segmentDuration,
                        std::strtod(fields[4].c_str(), nullptr), std::strtod(fields[5].c_str(), nullptr),
                        std::strtod(fields[6].c_str(), nullptr)};
      const double reverseCost = std::strtod(fields[9].c_str(), nullptr);
      graph.baseEdges.emplace_back(static_cast<std::uint32_t>(2 * from), static_cast<std::uint32_t>(2 * to + 1));
      graph.baseEdgeProperties.push_back(property);
      if (reverseCost >= 0.0) {
        property.costs[0] = reverseCost;
        graph.baseEdges.emplace_back(static_cast<std::uint32_t>(2 * to), static_cast<std::uint32_t>(2 * from + 1));
        graph.baseEdgeProperties.push_back(std::move(property));
      }
    }
    benchmark::DoNotOptimize(graph.baseEdges.data());
    state.counters["edges"] = static_cast<double>(graph.baseEdges.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainText().size()));
}

} // namespace

BENCHMARK(BM_AnchorGetlineSplitStrtod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
