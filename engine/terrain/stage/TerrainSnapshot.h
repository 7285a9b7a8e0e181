#pragma once
// Draws a local terrain dataset into an offscreen framebuffer of its own,
// the way the viewer's frames do (update, then render, with the near and
// far planes the terrain reports), until nothing is left to refine, and
// hands the picture back or writes it as a PNG. For tools, tests and
// benchmarks; needs a display (Xvfb will do).
//
// One thread, which owns the GL context while the object lives. The
// snapshot decodes with its own pipeline context.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/Camera.h"

#include <memory>
#include <string>
#include <vector>

namespace korvaneGL {
class OffscreenGLContext;
}
class PipelineContext;
class RenderManager;
class Terrain;

class TerrainSnapshot {
public:
  // Where the camera stands and where it looks.
  struct View {
    double latitude = 0, longitude = 0; // degrees
    double height = 0;                  // metres above the datum
    double heading = 0;                 // degrees clockwise from north
    double pitch = 0;                   // degrees below the horizon
    double fov = 60;                    // vertical, degrees
  };

  TerrainSnapshot(int width, int height);
  ~TerrainSnapshot();
  TerrainSnapshot(const TerrainSnapshot&) = delete;
  TerrainSnapshot& operator=(const TerrainSnapshot&) = delete;

  // False when no GL context could be made.
  bool valid() const;
  // Opens "<path>.wb" and "<path>.bb"; false (logged) when it cannot.
  bool open(const std::string& path);
  Terrain* terrain() const { return m_terrain.get(); }
  PipelineContext& pipeline() const { return *m_pipeline; }

  // A camera of this snapshot's size at a place, in the dataset's render
  // space. The picture's top lies towards the heading, also when looking
  // straight down.
  Camera cameraFor(const View& view) const;
  // Clears to the colour and draws one frame; the camera's distance range
  // becomes the terrain's reported one, widened so that no distant terrain
  // falls outside it.
  void frame(Camera& camera, const RenderingOptions& options);
  // Frames until the terrain needs no refinement; the number of frames, or
  // maxFrames + 1 when it never got there.
  int renderUntilComplete(Camera& camera, const RenderingOptions& options, int maxFrames);

  // The cells the last frame took as leaves, and those of them it could not
  // draw in full because their patch or a texture is missing, empty or
  // coarser than wanted. Once rendering is complete nothing is loading any
  // more, so a missing piece is one that failed to load: a hole, a black or
  // a coarse patch in the picture.
  struct CellReport {
    unsigned leaves = 0;
    unsigned incomplete = 0;
  };
  CellReport cellReport() const;

  // RGB bytes of the last frame, top row first.
  std::vector<unsigned char> pixels() const;
  bool savePNG(const std::string& path) const;

  int width() const { return m_width; }
  int height() const { return m_height; }
  void setClearColour(float r, float g, float b) { m_clear[0] = r, m_clear[1] = g, m_clear[2] = b; }

private:
  int m_width, m_height;
  float m_clear[3] = {0.55f, 0.7f, 0.9f};
  std::unique_ptr<korvaneGL::OffscreenGLContext> m_context;
  std::unique_ptr<PipelineContext> m_pipeline;
  std::unique_ptr<Terrain> m_terrain;
  // Its own, for its own context, once a dataset is open: a snapshot taken
  // beside a running engine leaves the engine's manager alone.
  std::unique_ptr<RenderManager> m_manager;
  RenderingOptions m_lastOptions;
};
