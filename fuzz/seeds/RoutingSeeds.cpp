// Routing graph files from the routing graph writer: edge and vertex files,
// plain and gzip, with quoted and escaped fields.

#include "Seeds.h"

#include "FuzzSupport.h"
#include "RoutingGraphWriter.h"

#include <pugixml.hpp>

#include <sstream>

namespace seeds {

namespace {

std::string xmlText(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out);
  return out.str();
}

// The two static routing documents of `stations` stations in a ring, each
// with routes to the next two, of two difficulties.
void staticRoutingSeed(SeedSet& seeds, const std::string& name, unsigned stations) {
  pugi::xml_document targets, routes;
  pugi::xml_node possible = targets.append_child("possible_targets");
  pugi::xml_node all = routes.append_child("routes");
  for (unsigned s = 0; s < stations; ++s) {
    const std::string source = "S" + std::to_string(s);
    pugi::xml_node connection = possible.append_child("connection");
    connection.append_child("source").append_attribute("db_id") = source.c_str();
    for (unsigned step = 1; step <= 2; ++step) {
      const std::string target = "S" + std::to_string((s + step) % stations);
      connection.append_child("target").append_attribute("db_id") = target.c_str();
      for (int difficulty = 0; difficulty < 2; ++difficulty) {
        pugi::xml_node segment = all.append_child("route").append_child("segment");
        pugi::xml_node meta = segment.append_child("meta");
        meta.append_child("source").append_attribute("db_id") = source.c_str();
        meta.append_child("target").append_attribute("db_id") = target.c_str();
        pugi::xml_node info = meta.append_child("info");
        info.append_attribute("length_slope") = 1200.5 * step;
        info.append_attribute("duration_slope") = 300.25 * step;
        info.append_attribute("length_lift") = 800.0;
        info.append_attribute("duration_lift") = 240.0;
        info.append_attribute("length_bus") = 0.0;
        info.append_attribute("duration_bus") = 0.0;
        info.append_attribute("difficulty") = difficulty;
        pugi::xml_node parts = segment.append_child("parts");
        for (unsigned p = 0; p < step + 1; ++p) {
          pugi::xml_node part = parts.append_child("part");
          part.append_attribute("r_id") = ("r" + std::to_string(s * 10 + p)).c_str();
          part.append_attribute("segment_length") = 400.0 + p;
          part.append_attribute("segment_duration") = 100.0 + p;
          part.append_attribute("start_height") = 2000.0 - 100.0 * p;
          part.append_attribute("end_height") = 1900.0 - 100.0 * p;
        }
      }
    }
  }
  seeds.add("static_routing", name,
            fuzzsupport::frame({{"targets.xml", xmlText(targets)}, {"routes.xml", xmlText(routes)}}));
}

} // namespace

void routingSeeds(SeedSet& seeds) {
  staticRoutingSeed(seeds, "one", 1);
  staticRoutingSeed(seeds, "ring", 4);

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
  // The same graph with node numbers at the top of the loader's range: the
  // loader's memory follows the highest number, not the file's length.
  std::vector<EdgeRecord> high = syntheticEdges(40, 7);
  for (EdgeRecord& edge : high) {
    edge.source += 2000000000u;
    edge.target += 2000000000u;
  }
  seeds.add("routing_graph", "high_node_numbers", std::string(1, 0) + edgeFileText(high));
  // Many alike lines, which compress well, and one node number sixteen per
  // line up: under the old bound on node numbers this took some 700 MB.
  std::vector<EdgeRecord> alike(66000, syntheticEdges(1, 7).front());
  alike.back().target = 65536 + 16 * alike.size();
  add("alike_lines_high_node_gz", 1, gzipText(edgeFileText(alike)));
}

} // namespace seeds
