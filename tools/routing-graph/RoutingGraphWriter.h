#pragma once
// Writes routing graph files (an edge file and a vertex position file, plain
// or gzip) in the form the routing service reads. The tests, the fuzz seeds
// and the benchmark make their graphs with it.

#include <cstdint>
#include <string>
#include <vector>

namespace routinggraph {

struct EdgeRecord {
  int difficulty = 0;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  double length = 0.0;
  double duration = 0.0;
  double cost1 = 0.0;
  double cost2 = 0.0;
  double cost3 = 0.0;
  // Negative: one-way.
  double reverseCost = -1.0;
  double startHeight = 0.0;
  double endHeight = 0.0;
  std::string partId;
  std::string mainId;
};

struct VertexRecord {
  std::uint64_t id = 0;
  float latitude = 0.0f;
  float longitude = 0.0f;
};

// One field: quoted and escaped when it holds a comma, quote, backslash or
// line feed. A carriage return cannot be written (the reader drops it).
std::string csvField(const std::string& text);

// Header and one line per record, each ended by a line feed.
std::string edgeFileText(const std::vector<EdgeRecord>& edges);
std::string vertexFileText(const std::vector<VertexRecord>& vertices);

std::string gzipText(const std::string& text);

// A ladder of two parallel lines of nodes with rungs, `count` edges, part
// identifiers "r<n>" and lift or slope main identifiers; every third edge
// is one-way. Deterministic for a seed.
std::vector<EdgeRecord> syntheticEdges(std::size_t count, unsigned seed);
// One position per node from 1 to highestNode.
std::vector<VertexRecord> syntheticVertices(std::uint64_t highestNode);

} // namespace routinggraph
