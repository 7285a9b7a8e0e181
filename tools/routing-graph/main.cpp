// korvane-routing-graph: writes a synthetic routing graph (edge and vertex
// position files) into the routing folder of a dataset, for trying the
// routing service without real network data; with --places, trails between
// the places of a point file, the routes over them and their graph.

#include "PlaceRoutes.h"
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
  // The context holds the last tenth printed and outlives the calls, so further reports within the
  // same tenth print nothing.
  int& shown = *static_cast<int*>(context);
  // The division rounds down: 4000000 of 10000000 gives 4, shown as 40%, and 100% appears only
  // once done reaches the total. A total of zero counts as finished, which avoids dividing by it.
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
  std::string places, idField = "name", heightField = "ele", dem;
  double spacing = 50.0, zScale = 1.0;
  po::options_description options("Options");
  options.add_options()
      ("output,o", po::value(&graph.folder)->required(), "folder to write into")
      ("edges", po::value(&graph.edges)->default_value(graph.edges), "number of edge lines")
      ("seed", po::value(&graph.seed)->default_value(graph.seed), "random seed")
      ("plain", po::bool_switch(&graph.plain), "write without gzip")
      ("quiet,q", po::bool_switch(&quiet), "no progress lines")
      ("places", po::value(&places), "point file (GeoJSON, ...): trails and routes between its places")
      ("id-field", po::value(&idField)->default_value(idField), "the places' identifier attribute")
      ("height-field", po::value(&heightField)->default_value(heightField), "the places' height attribute")
      ("spacing", po::value(&spacing)->default_value(spacing), "metres between the trails' points")
      ("heights-from", po::value(&dem), "elevation model (latitude and longitude grid) the trails lie on")
      ("z-scale", po::value(&zScale)->default_value(zScale), "metres per unit of the model's heights");
  po::variables_map values;
  if (const auto exit = cli.parse(argc, argv, options, values))
    return *exit;
  // Checked with --places too, although that branch does not use the number; the default passes.
  if (graph.edges < 1 || graph.edges > kMaxEdges)
    return cli.refuse("--edges", "must lie between 1 and " + std::to_string(kMaxEdges));

  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(graph.folder, error))
    return cli.fail(error);
  const std::string output = graph.folder;
  // From here on the writers are given the staging folder in place of the one named on the command
  // line.
  graph.folder = staged.stagingFolder();
  if (!places.empty()) {
    std::vector<routinggraph::Place> read;
    if (!routinggraph::readPlaces(places, idField, heightField, read, error))
      return cli.fail(error);
    routinggraph::GridHeights heights;
    if (!dem.empty() && !heights.open(dem, zScale, error))
      return cli.fail(error);
    // The lambda refers to `heights`, which must therefore live until writePlaceRoutes has
    // returned.
    const routinggraph::GroundHeight ground = [&heights](double lat, double lon) { return heights.at(lat, lon); };
    // Without a model an empty function goes in, and the trails run straight between their places'
    // heights. The commit is tried only after a successful write, so `error` comes from whichever
    // step failed first.
    if (!routinggraph::writePlaceRoutes(read, graph.folder, spacing, dem.empty() ? nullptr : ground, error) ||
        !staged.commit(error))
      return cli.fail(staged.unstage(error));
    return 0;
  }
  // No tenth equals -1, so the first report prints whatever its share.
  int shown = -1;
  // A null callback keeps the run quiet, as writeSyntheticGraph tests it before calling. Here too
  // a failed write skips the commit.
  if (!routinggraph::writeSyntheticGraph(graph, quiet ? nullptr : &showProgress, &shown, error) ||
      !staged.commit(error))
    return cli.fail(staged.unstage(error));
  return 0;
}
