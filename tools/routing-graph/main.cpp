// korvane-routing-graph: writes a synthetic routing graph (edge and vertex
// position files) into the routing folder of a dataset, for trying the
// routing service without real network data.

#include "RoutingGraphWriter.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace po = boost::program_options;

namespace {

// Beyond this the graph no longer fits a test machine's memory.
constexpr std::size_t kMaxEdges = 50000000;

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-routing-graph", "[options] -o FOLDER");
  std::size_t edges = 1000;
  unsigned seed = 1;
  std::string output;
  bool plain = false;
  po::options_description options("Options");
  options.add_options()
      ("output,o", po::value(&output)->required(), "folder to write into")
      ("edges", po::value(&edges)->default_value(edges), "number of edge lines")
      ("seed", po::value(&seed)->default_value(seed), "random seed")
      ("plain", po::bool_switch(&plain), "write without gzip");
  po::variables_map values;
  if (const auto exit = cli.parse(argc, argv, options, values))
    return *exit;
  if (edges < 1 || edges > kMaxEdges)
    return cli.refuse("--edges", "must lie between 1 and " + std::to_string(kMaxEdges));

  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(output, error))
    return cli.fail(error);
  const std::vector<routinggraph::EdgeRecord> records = routinggraph::syntheticEdges(edges, seed);
  std::uint64_t highest = 0;
  for (const routinggraph::EdgeRecord& record : records)
    highest = std::max({highest, record.source, record.target});
  const std::string suffix = plain ? "" : ".gz";
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream out(staged.path(name + suffix), std::ios::binary);
    out << (plain ? text : routinggraph::gzipText(text));
    out.close();
    if (!out)
      error = "cannot write " + output + "/" + name + suffix + ": " + toolcli::systemError();
    return static_cast<bool>(out);
  };
  if (!write("routing_graph.csv", routinggraph::edgeFileText(records)) ||
      !write("routing_graph_vertex_pos.csv",
             routinggraph::vertexFileText(routinggraph::syntheticVertices(highest))) ||
      !staged.commit(error))
    return cli.fail(error);
  return 0;
}
