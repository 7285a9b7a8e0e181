#include "RoutingGraphWriter.h"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstdio>
#include <random>
#include <sstream>

namespace routinggraph {

namespace {

// Round-trips through the reader's conversion.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

} // namespace

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\\\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out + "\"";
}

std::string edgeFileText(const std::vector<EdgeRecord>& edges) {
  std::string out = "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n";
  for (const EdgeRecord& e : edges) {
    out += std::to_string(e.difficulty) + ',' + std::to_string(e.source) + ',' + std::to_string(e.target) + ',' +
           number(e.length) + ',' + number(e.cost1) + ',' + number(e.cost2) + ',' + number(e.cost3) + ',' +
           csvField(e.partId) + ',' + csvField(e.mainId) + ',' + number(e.reverseCost) + ',' + number(e.duration) +
           ',' + number(e.startHeight) + ',' + number(e.endHeight) + '\n';
  }
  return out;
}

std::string vertexFileText(const std::vector<VertexRecord>& vertices) {
  std::string out = "id,lat,lon\n";
  for (const VertexRecord& v : vertices)
    out += std::to_string(v.id) + ',' + number(v.latitude) + ',' + number(v.longitude) + '\n';
  return out;
}

std::string gzipText(const std::string& text) {
  std::ostringstream packed;
  {
    boost::iostreams::filtering_ostream out;
    out.push(boost::iostreams::gzip_compressor());
    out.push(packed);
    out << text;
  }
  return packed.str();
}

std::vector<EdgeRecord> syntheticEdges(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> length(20.0, 2000.0);
  std::uniform_real_distribution<double> height(800.0, 3200.0);
  std::vector<EdgeRecord> edges;
  edges.reserve(count);
  // Nodes 2k+1 and 2k+2 form rung k; edges run along both rails and across.
  for (std::size_t n = 0; edges.size() < count; ++n) {
    const std::uint64_t rung = n / 3;
    EdgeRecord edge;
    switch (n % 3) {
    case 0:
      edge.source = 2 * rung + 1;
      edge.target = 2 * rung + 3;
      break;
    case 1:
      edge.source = 2 * rung + 2;
      edge.target = 2 * rung + 4;
      break;
    default:
      edge.source = 2 * rung + 1;
      edge.target = 2 * rung + 2;
      break;
    }
    edge.difficulty = static_cast<int>(n % 4);
    edge.length = length(random);
    edge.duration = edge.length / 3.5;
    edge.cost1 = edge.length * 1.5;
    edge.cost2 = edge.length * 2.0;
    edge.cost3 = edge.length * 3.0;
    edge.reverseCost = n % 3 == 2 ? -1.0 : edge.length * 1.2;
    edge.startHeight = height(random);
    edge.endHeight = height(random);
    edge.partId = "r" + std::to_string(n);
    edge.mainId = (n % 2 ? "lift " : "slope, ") + std::to_string(rung);
    edges.push_back(std::move(edge));
  }
  return edges;
}

std::vector<VertexRecord> syntheticVertices(std::uint64_t highestNode) {
  std::vector<VertexRecord> vertices;
  vertices.reserve(highestNode);
  for (std::uint64_t id = 1; id <= highestNode; ++id)
    vertices.push_back(VertexRecord{id, 46.3f + 0.0001f * static_cast<float>(id % 4000),
                                    11.5f + 0.0001f * static_cast<float>(id / 4000)});
  return vertices;
}

} // namespace routinggraph
