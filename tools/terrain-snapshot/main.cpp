// korvane-terrain-snapshot: opens a local terrain dataset (run from the
// build tree, by default its sample region), stands a camera where the dataset's
// region starts the viewer (or where the options say), updates and renders
// until no more refinement is needed, and writes the frame to a PNG. Engine information lines only
// with --verbose; warnings and errors always.
//
// Exit status: 0 for a complete picture; 1 when the picture is written but
// incomplete (cells failed to load, or refinement did not end) or could not
// be made, and when the camera sees no terrain at all; 2 for bad options.

#include "DisplayCheck.h"
#include "GroundHeight.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "StartCamera.h"
#include "tools/ToolLogging.h"

#include <boost/program_options.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace po = boost::program_options;

namespace {

// Far above any terrain, still inside the camera's depth range.
constexpr double kMaxAltitude = 100000;

// The sample region the build tree makes, for the tool of that build tree
// only: an installed tool has no sample beside it, and one in a build tree
// left behind would draw a dataset the person never named.
std::string defaultDataset() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::equivalent(self, KORVANE_SNAPSHOT_BUILD_FILE, ec) && !ec)
    return KORVANE_SAMPLE_DATASET;
  return std::string();
}

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-terrain-snapshot", "[options]",
                               "Exit status: 0 complete picture; 1 picture incomplete (cells failed to load, "
                               "refinement did not end) or not written, or no terrain in view; 2 bad options");
  std::string dataset = defaultDataset();
  std::string output = "terrain-snapshot.png";
  int width = 640, height = 480, maxFrames = 50;
  float pixelError = 2.0f;
  bool progressive = false;
  bool verbose = false;
  TerrainSnapshot::View view;
  view.fov = 50;
  double pitch = 0;

  po::options_description options("Options");
  options.add_options()
      ("dataset,d", po::value(&dataset), "dataset path without \".wb\" (default, run from the build "
                                                   "tree: its sample region)")
      ("output,o", po::value(&output), "PNG file to write")
      ("width", po::value(&width), "picture width in pixels")
      ("height", po::value(&height), "picture height in pixels")
      ("lat", po::value(&view.latitude), "camera latitude, degrees (default: the dataset's start camera)")
      ("lon", po::value(&view.longitude), "camera longitude, degrees (default: the start camera's)")
      ("altitude", po::value(&view.height), "camera height above the datum, metres (default: the start camera's)")
      ("heading", po::value(&view.heading), "view direction, degrees clockwise from north (default: the start camera's)")
      ("pitch", po::value(&pitch), "view direction, degrees from straight down: 0 down, 90 the "
                                   "horizon, as CAMERA_PITCH (default: the start camera's)")
      ("fov", po::value(&view.fov), "vertical field of view, degrees")
      ("pixel-error", po::value(&pixelError), "tolerated screen error, pixels")
      ("progressive", po::bool_switch(&progressive), "draw as data arrives, coarse first")
      ("max-frames", po::value(&maxFrames), "give up after this many frames")
      ("verbose,v", po::bool_switch(&verbose), "show the engine's information lines too");
  po::variables_map vm;
  if (const auto exit = cli.parse(argc, argv, options, vm))
    return *exit;
  auto bad = [&](const std::string& what) {
    const std::size_t space = what.find(' ');
    if (what.compare(0, 2, "--") == 0 && space != std::string::npos)
      return cli.refuse(what.substr(0, space), what.substr(space + 1));
    return cli.refuse("--width/--height", what);
  };
  if (dataset.empty())
    return cli.refuse("--dataset", "none given, and outside its build tree the tool has no sample "
                                   "region to draw instead; name the dataset to draw");
  // Without a place the dataset's own start camera; options given still win.
  if (!vm.count("lat") || !vm.count("lon")) {
    TerrainSnapshot::View start = view;
    std::string error;
    if (!snapshottool::readStartCamera(dataset, start, error))
      return cli.fail(error + "; give --lat and --lon");
    for (const auto& option : {std::make_pair("lat", &TerrainSnapshot::View::latitude),
                               std::make_pair("lon", &TerrainSnapshot::View::longitude),
                               std::make_pair("altitude", &TerrainSnapshot::View::height),
                               std::make_pair("heading", &TerrainSnapshot::View::heading),
                               std::make_pair("pitch", &TerrainSnapshot::View::pitch)})
      if (!vm.count(option.first))
        view.*option.second = start.*option.second;
  }
  if (vm.count("pitch")) {
    // NaN fails every comparison, so the test is put the way it passes.
    if (!(pitch >= 0 && pitch <= 180))
      return bad("--pitch must lie between 0 (straight down) and 180 (straight up) degrees");
    view.pitch = 90 - pitch; // the view counts from the horizon
  }
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return bad("the picture size must lie between 1 and 8192");
  // NaN fails every comparison, so each test is put the way it passes.
  if (!(std::fabs(view.latitude) <= 90))
    return bad("--lat must lie between -90 and 90 degrees");
  if (!(std::fabs(view.longitude) <= 360))
    return bad("--lon must lie between -360 and 360 degrees");
  if (!(std::fabs(view.height) <= kMaxAltitude))
    return bad("--altitude must lie within " + std::to_string(int(kMaxAltitude)) + " metres of the datum");
  if (!std::isfinite(view.heading))
    return bad("--heading must be a number of degrees");
  if (!(std::fabs(view.pitch) <= 90))
    return cli.fail("the start camera's CAMERA_PITCH lies beyond 0 to 180 degrees from straight down");
  if (!(view.fov > 0 && view.fov < 180))
    return bad("--fov must lie between 0 and 180 degrees, both excluded");
  if (!(pixelError > 0) || !std::isfinite(pixelError))
    return bad("--pixel-error must be a positive number of pixels");
  if (maxFrames < 1)
    return bad("--max-frames must be at least 1");
  toollog::showEngineInfo(verbose);

  // Under the ground the picture is one flat colour.
  if (const auto ground = snapshot::groundHeight(dataset, view.latitude, view.longitude))
    if (view.height <= *ground)
      return bad("--altitude " + std::to_string(int(std::floor(view.height))) + " lies under the ground (" +
                 std::to_string(int(std::ceil(*ground))) + " m there)");
  // Asked before anything is staged: without a display Qt ends the process.
  if (const std::string problem = snapshottool::displayProblem(); !problem.empty())
    return cli.fail(problem);
  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(toolcli::StagedOutput::folderOf(output), error))
    return cli.fail(error);

  TerrainSnapshot snapshot(width, height);
  if (!snapshot.valid())
    return cli.fail("no OpenGL context (is a display or Xvfb there?)");
  if (!snapshot.open(dataset))
    return cli.fail("cannot open the dataset " + dataset);
  RenderingOptions renderingOptions;
  renderingOptions.m_pixelError = pixelError;
  renderingOptions.setFlag(RenderingOptions::FlagProgressiveRendering, progressive);
  Camera camera = snapshot.cameraFor(view);
  const int frames = snapshot.renderUntilComplete(camera, renderingOptions, maxFrames);
  if (frames > maxFrames)
    std::cerr << "korvane-terrain-snapshot: still refining after " << maxFrames
              << " frames; writing the last one\n";
  // A camera far from the region, or turned away from it, draws only the
  // clear colour: no picture of nothing passes for a view of the terrain.
  const TerrainSnapshot::CellReport cells = snapshot.cellReport();
  if (cells.leaves == 0) {
    char place[96];
    std::snprintf(place, sizeof place, "%.5f, %.5f at %.0f m", view.latitude, view.longitude, view.height);
    return cli.fail("the camera at " + std::string(place) + " sees no terrain of " + dataset +
                    "; no picture written (give a place over the region, or none for its start view)");
  }
  errno = 0;
  if (!snapshot.savePNG(staged.path(toolcli::StagedOutput::nameOf(output))))
    return cli.fail("cannot write " + output + (errno ? ": " + toolcli::systemError() : std::string()));
  if (!staged.commit(error))
    return cli.fail(error);
  std::cout << output << ": " << width << "x" << height << ", " << std::min(frames, maxFrames)
            << " frames\n";
  if (frames > maxFrames)
    return 1;
  // Failed cells leave holes or coarse patches; the engine only logs them.
  if (cells.incomplete) {
    std::cerr << "korvane-terrain-snapshot: " << cells.incomplete << " of " << cells.leaves
              << " cells in view failed to load; the picture has holes or coarse patches "
                 "there\n";
    return 1;
  }
  return 0;
}
