// Routing graph files: comma-separated lines with quotes and backslash
// escapes, optionally gzip. The first byte chooses the file (bit 1: vertex
// positions, else edges) and gzip (bit 0); the rest is the file.

#include "FuzzSupport.h"

#include "engine/shapes/routing/RoutingGraph.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const bool gzip = data[0] & 1;
  const bool vertices = data[0] & 2;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  // Node numbers over the loader's whole range: what a graph costs the
  // loader for its highest node number is part of what is fuzzed.
  const RoutingGraphReader reader(
      [](const std::string& partId, RoutingNS::RoutePart& part) { part.shapeId = partId.size(); });
  RoutingGraph graph;
  try {
    if (vertices) {
      graph.highestNode = 1000;
      reader.readVertexPositions(in, gzip, graph);
    } else if (reader.readEdges(in, gzip, graph)) {
      RoutingGraphReader::addPassThroughAndConnectionEdges(graph);
    }
  } catch (const std::exception&) {
  }
  // What the graph holds stays within the loader's bound on its memory.
  const std::uint64_t bound = gzip ? RoutingGraphReader::kMaxGraphBytes : RoutingGraphReader::graphBytesFor(size - 1);
  if (!vertices && RoutingGraphReader::memoryOf(graph) > bound)
    std::abort();
  volatile std::size_t sink = graph.baseEdges.size() + graph.connectionEdges.size() + graph.vertexPositions.size();
  (void)sink;
  return 0;
}
