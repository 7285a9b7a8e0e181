#pragma once
// The routing network read from its edge and vertex position files. Every
// node n is split into the exit vertex 2n and the entry vertex 2n+1; vertex 0
// is the common start and vertex 1 the common end.

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/shapes/routing/RoutePart.h"

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RoutingEdgeProperty {
  RoutingNS::RoutePart part;
  // In the edge's direction, duration, then the three further costs.
  std::array<double, 5> costs{};
};

struct RoutingGraph {
  using Edge = std::pair<std::uint32_t, std::uint32_t>;

  std::uint64_t highestNode = 0;
  // Indexed by node number; unset is (91, 181, 0).
  std::vector<GeodCoordHT<float>> vertexPositions;
  std::vector<Edge> baseEdges;
  std::vector<RoutingEdgeProperty> baseEdgeProperties;
  std::vector<Edge> connectionEdges;
  std::vector<RoutingEdgeProperty> connectionEdgeProperties;
  std::map<std::uint64_t, std::uint64_t> shapeToBaseVertex;
};

// Reads the two graph files. Every failure is logged; nothing is thrown out
// of load(), and what was built before a failure is kept, except after a
// refusal by one of the bounds below: an edge file refused keeps nothing.
class RoutingGraphReader {
public:
  // A part identifier to the shape carrying it (shapeId 0 when none).
  using PartLookup = std::function<void(const std::string& partId, RoutingNS::RoutePart& part)>;

  // A file refused by a bound on its text or on the graph's memory.
  class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  // The entry vertex of a node must fit in 32 bits.
  static constexpr std::uint64_t kHighestNodeNumber = 2147483647;
  // Bounds on the text of either file after decompression: a line holds one
  // edge or vertex, a file the network of a region. Past any of them the
  // read fails, so a small compressed bomb can't take the memory or the time.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  static constexpr std::uint64_t kMaxTextBytes = 128ull << 20;
  static constexpr std::uint64_t kMaxLines = 2000000;
  // A gzip file gets lines by its own size: a line of a real table takes
  // tens of compressed bytes, so more than one per kCompressedBytesPerLine
  // (past the first kLinesForAnySize) is a file made to unfold.
  static constexpr std::uint64_t kLinesForAnySize = 65536;
  static constexpr std::uint64_t kCompressedBytesPerLine = 4;
  // Bounds on the memory the graph takes, counted as the edge file is read
  // (memoryOf) and, for the node numbers, before anything is made for them:
  // every number up to the highest costs kBytesPerNode (a pass-through edge,
  // two connection edges, a position) whether or not an edge names it. A
  // real table, whose node numbers follow its lines, needs some 20 bytes per
  // byte of its text; a graph may take kGraphBytesForAnyGraph plus
  // kGraphBytesPerTextByte per byte of the edge file's text, and never more
  // than kMaxGraphBytes.
  static constexpr std::uint64_t kBytesPerNode =
      3 * (sizeof(RoutingGraph::Edge) + sizeof(RoutingEdgeProperty)) + sizeof(GeodCoordHT<float>);
  static constexpr std::uint64_t kGraphBytesForAnyGraph = 64ull << 20;
  static constexpr std::uint64_t kGraphBytesPerTextByte = 64;
  static constexpr std::uint64_t kMaxGraphBytes = 512ull << 20;
  // The bytes a graph may take for an edge file of `textBytes` bytes.
  static std::uint64_t graphBytesFor(std::uint64_t textBytes);
  // The bytes the graph's lists and texts hold, as allocated.
  static std::uint64_t memoryOf(const RoutingGraph& graph);

  explicit RoutingGraphReader(PartLookup lookup, std::uint64_t highestNodeNumber = kHighestNodeNumber);

  void load(const boost::filesystem::path& edgeFile, bool edgeGzip, const boost::filesystem::path& vertexFile,
            bool vertexGzip, RoutingGraph& graph) const;

  // The stages of load() over open streams. The stream readers throw on a
  // field that does not convert, a bad escape or a gzip error, and return
  // false where loading stops with a message. Text or a graph past the
  // bounds above throws Refused; readEdges then frees the lists it filled.
  bool readEdges(std::istream& raw, bool gzip, RoutingGraph& graph) const;
  static void addPassThroughAndConnectionEdges(RoutingGraph& graph);
  bool readVertexPositions(std::istream& raw, bool gzip, RoutingGraph& graph) const;
  static void fillRandomVertexPositions(RoutingGraph& graph);

  // Removes every carriage return of the line; logs once when there was one.
  static void checkForWinCarriageReturn(std::string& line);
  // Comma-separated fields with quotes and backslash escapes.
  static std::vector<std::string> splitFields(const std::string& line);

private:
  bool readEdgeLines(std::istream& raw, bool gzip, RoutingGraph& graph) const;

  PartLookup m_lookup;
  std::uint64_t m_highestNodeNumber;
};
