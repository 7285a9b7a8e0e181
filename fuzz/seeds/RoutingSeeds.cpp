// Routing graph files from the routing graph writer: edge and vertex files,
// plain and gzip, with quoted and escaped fields.

#include "Seeds.h"

#include "RoutingGraphWriter.h"

namespace seeds {

void routingSeeds(SeedSet& seeds) {
  using namespace routinggraph;
  std::vector<EdgeRecord> edges = syntheticEdges(40, 7);
  edges[3].partId = "quoted \"part\", with\\escapes\nand a line feed";
  edges[4].mainId = "";
  const std::string edgeText = edgeFileText(edges);
  const std::string vertexText = vertexFileText(syntheticVertices(30));
  const auto add = [&seeds](const std::string& name, char selector, const std::string& text) {
    seeds.add("routing_graph", name, std::string(1, selector) + text);
  };
  add("edges", 0, edgeText);
  add("edges_gz", 1, gzipText(edgeText));
  add("header_only", 0, edgeFileText({}));
  add("vertices", 2, vertexText);
  add("vertices_gz", 3, gzipText(vertexText));
}

} // namespace seeds
