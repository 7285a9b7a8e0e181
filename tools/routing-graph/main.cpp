// korvane-routing-graph: writes a synthetic routing graph (edge and vertex
// position files) into the routing folder of a dataset, for trying the
// routing service without real network data.

#include "RoutingGraphWriter.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"

#include <boost/program_options.hpp>

#include <cstdint>
#include <iomanip>
#include <iostream>

namespace po = boost::program_options;

namespace {

// Written in bounded memory; beyond this the files pass a few gigabytes.
constexpr std::size_t kMaxEdges = 50000000;

} // namespace

namespace {

// "[ 40%] writing the graph (4000000 of 10000000 lines)", a line each tenth.
void showProgress(void* context, std::uint64_t done, std::uint64_t total) {
  int& shown = *static_cast<int*>(context);
  const int tenth = total ? int(10 * done / total) : 10;
  if (tenth == shown)
    return;
  shown = tenth;
  std::cout << "[" << std::setw(3) << 10 * tenth << "%] writing the graph (" << done << " of " << total
            << " lines)" << std::endl;
}

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-routing-graph", "[options] -o FOLDER");
  routinggraph::GraphWriteOptions graph;
  bool quiet = false;
  po::options_description options("Options");
  options.add_options()
      ("output,o", po::value(&graph.folder)->required(), "folder to write into")
      ("edges", po::value(&graph.edges)->default_value(graph.edges), "number of edge lines")
      ("seed", po::value(&graph.seed)->default_value(graph.seed), "random seed")
      ("plain", po::bool_switch(&graph.plain), "write without gzip")
      ("quiet,q", po::bool_switch(&quiet), "no progress lines");
  po::variables_map values;
  if (const auto exit = cli.parse(argc, argv, options, values))
    return *exit;
  if (graph.edges < 1 || graph.edges > kMaxEdges)
    return cli.refuse("--edges", "must lie between 1 and " + std::to_string(kMaxEdges));

  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(graph.folder, error))
    return cli.fail(error);
  const std::string output = graph.folder;
  graph.folder = staged.stagingFolder();
  int shown = -1;
  if (!routinggraph::writeSyntheticGraph(graph, quiet ? nullptr : &showProgress, &shown, error) ||
      !staged.commit(error))
    return cli.fail(staged.unstage(error));
  return 0;
}
