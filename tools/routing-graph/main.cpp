// korvane-routing-graph: writes a synthetic routing graph (edge and vertex
// position files) into the routing folder of a dataset, for trying the
// routing service without real network data.

#include "RoutingGraphWriter.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace po = boost::program_options;

int main(int argc, char** argv) {
  std::size_t edges = 1000;
  unsigned seed = 1;
  std::string output;
  bool plain = false;
  po::options_description options("korvane-routing-graph [options] -o <folder>");
  options.add_options()("help,h", "this text")("output,o", po::value(&output)->required(), "folder to write into")(
      "edges", po::value(&edges)->default_value(edges), "number of edge lines")(
      "seed", po::value(&seed)->default_value(seed), "random seed")("plain", po::bool_switch(&plain),
                                                                   "write without gzip");
  po::variables_map values;
  try {
    po::store(po::parse_command_line(argc, argv, options), values);
    if (values.count("help")) {
      std::cout << options << '\n';
      return 0;
    }
    po::notify(values);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n' << options << '\n';
    return 2;
  }
  const std::vector<routinggraph::EdgeRecord> records = routinggraph::syntheticEdges(edges, seed);
  std::uint64_t highest = 0;
  for (const routinggraph::EdgeRecord& record : records)
    highest = std::max({highest, record.source, record.target});
  const std::string suffix = plain ? "" : ".gz";
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream out((boost::filesystem::path(output) / (name + suffix)).string(), std::ios::binary);
    out << (plain ? text : routinggraph::gzipText(text));
    return static_cast<bool>(out);
  };
  boost::system::error_code error;
  boost::filesystem::create_directories(output, error);
  if (!write("routing_graph.csv", routinggraph::edgeFileText(records)) ||
      !write("routing_graph_vertex_pos.csv",
             routinggraph::vertexFileText(routinggraph::syntheticVertices(highest)))) {
    std::cerr << "cannot write into " << output << '\n';
    return 1;
  }
  return 0;
}
