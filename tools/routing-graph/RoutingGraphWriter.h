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

// One line of each file, appended to `out`, as the whole-file texts write it.
void appendEdgeLine(std::string& out, const EdgeRecord& edge);
void appendVertexLine(std::string& out, const VertexRecord& vertex);
extern const char* const kEdgeHeader;
extern const char* const kVertexHeader;

// A ladder of two parallel lines of nodes with rungs, `count` edges, part
// identifiers "r<n>" and lift or slope main identifiers; every third edge
// is one-way. Deterministic for a seed.
std::vector<EdgeRecord> syntheticEdges(std::size_t count, unsigned seed);

// The same edges one at a time, for graphs too large to hold.
class SyntheticEdgeSource {
public:
  explicit SyntheticEdgeSource(unsigned seed);
  ~SyntheticEdgeSource();
  SyntheticEdgeSource(const SyntheticEdgeSource&) = delete;
  SyntheticEdgeSource& operator=(const SyntheticEdgeSource&) = delete;
  // Fills `edge` with the next edge of the ladder.
  void next(EdgeRecord& edge);

private:
  struct Impl;
  Impl* m_impl;
};

// Streams a synthetic graph of `count` edges into `folder` as
// routing_graph.csv and routing_graph_vertex_pos.csv (each with ".gz" unless
// plain), in bounded memory. `progress` gets the lines written and the
// lines in all (edges, then vertices) now and then. False with `error` (the
// file and the system's reason) when a file cannot be written.
struct GraphWriteOptions {
  std::string folder;
  std::size_t edges = 1000;
  unsigned seed = 1;
  bool plain = false;
  int gzipLevel = 1; // zlib's level: fast, as the files are made to try things
};
using GraphProgress = void (*)(void* context, std::uint64_t done, std::uint64_t total);
bool writeSyntheticGraph(const GraphWriteOptions& options, GraphProgress progress, void* context,
                         std::string& error);
// One position per node from 1 to highestNode.
std::vector<VertexRecord> syntheticVertices(std::uint64_t highestNode);

} // namespace routinggraph
