// korvane-terrain-snapshot: opens a local terrain dataset (by default the
// sample region of the build tree), stands a camera where the dataset's
// region starts the viewer (or where the options say), updates and renders
// until no more refinement is needed, and writes the frame to a PNG. Engine information lines only
// with --verbose; warnings and errors always.
//
// Exit status: 0 for a complete picture; 1 when the picture is written but
// incomplete (cells failed to load, or refinement did not end) or could not
// be made; 2 for bad options.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainSnapshot.h"
#include "StartCamera.h"
#include "tools/ToolLogging.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <iostream>
#include <string>

namespace po = boost::program_options;

int main(int argc, char** argv) {
  std::string dataset = KORVANE_SAMPLE_DATASET;
  std::string output = "terrain-snapshot.png";
  int width = 640, height = 480, maxFrames = 50;
  float pixelError = 2.0f;
  bool progressive = false;
  bool verbose = false;
  TerrainSnapshot::View view;
  view.fov = 50;

  po::options_description options("Options");
  options.add_options()
      ("help,h", "this text")
      ("dataset,d", po::value(&dataset), "dataset path without \".wb\" (default: the sample region)")
      ("output,o", po::value(&output), "PNG file to write")
      ("width", po::value(&width), "picture width in pixels")
      ("height", po::value(&height), "picture height in pixels")
      ("lat", po::value(&view.latitude), "camera latitude, degrees (default: the dataset's start camera)")
      ("lon", po::value(&view.longitude), "camera longitude, degrees (default: the start camera's)")
      ("altitude", po::value(&view.height), "camera height above the datum, metres (default: the start camera's)")
      ("heading", po::value(&view.heading), "view direction, degrees clockwise from north (default: the start camera's)")
      ("pitch", po::value(&view.pitch), "view direction, degrees below the horizon (default: the start camera's)")
      ("fov", po::value(&view.fov), "vertical field of view, degrees")
      ("pixel-error", po::value(&pixelError), "tolerated screen error, pixels")
      ("progressive", po::bool_switch(&progressive), "draw as data arrives, coarse first")
      ("max-frames", po::value(&maxFrames), "give up after this many frames")
      ("verbose,v", po::bool_switch(&verbose), "show the engine's information lines too");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, options), vm);
    po::notify(vm);
  } catch (const po::error& e) {
    std::cerr << "korvane-terrain-snapshot: " << e.what() << "\n" << options;
    return 2;
  }
  if (vm.count("help")) {
    std::cout << "Usage: korvane-terrain-snapshot [options]\n" << options
              << "Exit status: 0 complete picture; 1 picture incomplete (cells failed to load, "
                 "refinement did not end) or not written; 2 bad options\n";
    return 0;
  }
  auto bad = [](const char* what) {
    std::cerr << "korvane-terrain-snapshot: " << what << "\n";
    return 2;
  };
  // Without a place the dataset's own start camera; options given still win.
  if (!vm.count("lat") || !vm.count("lon")) {
    TerrainSnapshot::View start = view;
    std::string error;
    if (!snapshottool::readStartCamera(dataset, start, error)) {
      std::cerr << "korvane-terrain-snapshot: " << error << "; give --lat and --lon\n";
      return 1;
    }
    for (const auto& option : {std::make_pair("lat", &TerrainSnapshot::View::latitude),
                               std::make_pair("lon", &TerrainSnapshot::View::longitude),
                               std::make_pair("altitude", &TerrainSnapshot::View::height),
                               std::make_pair("heading", &TerrainSnapshot::View::heading),
                               std::make_pair("pitch", &TerrainSnapshot::View::pitch)})
      if (!vm.count(option.first))
        view.*option.second = start.*option.second;
  }
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return bad("the picture size must lie between 1 and 8192");
  // NaN fails every comparison, so each test is put the way it passes.
  if (!(std::fabs(view.latitude) <= 90))
    return bad("--lat must lie between -90 and 90 degrees");
  if (!(std::fabs(view.longitude) <= 360))
    return bad("--lon must lie between -360 and 360 degrees");
  if (!std::isfinite(view.height))
    return bad("--altitude must be a number of metres");
  if (!std::isfinite(view.heading))
    return bad("--heading must be a number of degrees");
  if (!(std::fabs(view.pitch) <= 90))
    return bad("--pitch must lie between -90 (straight up) and 90 (straight down) degrees");
  if (!(view.fov > 0 && view.fov < 180))
    return bad("--fov must lie between 0 and 180 degrees, both excluded");
  if (!(pixelError > 0) || !std::isfinite(pixelError))
    return bad("--pixel-error must be a positive number of pixels");
  if (maxFrames < 1)
    return bad("--max-frames must be at least 1");
  toollog::showEngineInfo(verbose);

  TerrainSnapshot snapshot(width, height);
  if (!snapshot.valid()) {
    std::cerr << "korvane-terrain-snapshot: no OpenGL context (is a display or Xvfb there?)\n";
    return 1;
  }
  if (!snapshot.open(dataset)) {
    std::cerr << "korvane-terrain-snapshot: cannot open the dataset " << dataset << "\n";
    return 1;
  }
  RenderingOptions renderingOptions;
  renderingOptions.m_pixelError = pixelError;
  renderingOptions.setFlag(RenderingOptions::FlagProgressiveRendering, progressive);
  Camera camera = snapshot.cameraFor(view);
  const int frames = snapshot.renderUntilComplete(camera, renderingOptions, maxFrames);
  if (frames > maxFrames)
    std::cerr << "korvane-terrain-snapshot: still refining after " << maxFrames
              << " frames; writing the last one\n";
  if (!snapshot.savePNG(output))
    return 1;
  std::cout << output << ": " << width << "x" << height << ", " << std::min(frames, maxFrames)
            << " frames\n";
  if (frames > maxFrames)
    return 1;
  // Failed cells leave holes or coarse patches; the engine only logs them.
  const TerrainSnapshot::CellReport cells = snapshot.cellReport();
  if (cells.incomplete) {
    std::cerr << "korvane-terrain-snapshot: " << cells.incomplete << " of " << cells.leaves
              << " cells in view failed to load; the picture has holes or coarse patches "
                 "there\n";
    return 1;
  }
  return 0;
}
