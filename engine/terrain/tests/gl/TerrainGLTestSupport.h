#pragma once
// What the terrain GL tests share with the sample region's: a terrain with
// LOD meshes on it, drawn into the current context's frame as the renderer
// draws them, and handed back while the context is still there.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/Terrain.h"

#include <memory>

namespace terraintest {

// Clears the frame to (r, g, b), updates both stages, and draws the
// terrain and then the meshes against its depth.
inline void drawTerrainAndMeshes(RenderManager& manager, Terrain& terrain,
                                 LODMeshRenderer& meshes, const Camera& camera,
                                 const RenderingOptions& options, float r, float g, float b) {
  auto& f = korvaneGL::gl();
  manager.beginFrame();
  f.DepthMask(GL_TRUE);
  f.ClearColor(r, g, b, 1);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  terrain.update(camera, options);
  meshes.update(camera, options);
  terrain.render(camera, 0);
  manager.enableState(GL_DEPTH_TEST);
  meshes.render(camera, 0);
  manager.endFrame();
  f.Finish();
}

// Draws frames until the terrain has nothing left to refine (20 at most),
// then one more.
template <typename DrawFrame>
void renderUntilComplete(const Terrain& terrain, const DrawFrame& drawFrame) {
  for (int n = 0; n < 20; ++n) {
    drawFrame();
    if (!terrain.renderingNeedsRefinement())
      break;
  }
  drawFrame();
}

// Hands the stages' GL objects back, meshes first, and drops the stages.
inline void releaseStages(std::unique_ptr<Terrain>& terrain,
                          std::unique_ptr<LODMeshRenderer>& meshes) {
  if (meshes)
    meshes->deinitializeGLContext();
  if (terrain)
    terrain->deinitializeGLContext();
  meshes.reset();
  terrain.reset();
}

} // namespace terraintest
