#include "engine/terrain/stage/TerrainSnapshot.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using korvaneGL::gl;

namespace {

// Large cells reach the GPU in earth-centred floats, half a metre apart at
// the earth's radius, so the far-plane test of distant terrain is off by
// about a metre. That test keeps 2 * near * (1 - distance / far) metres of
// room, under 0.2 m with a 1 m near plane and the far plane just past the
// terrain: whole triangles of it were cut away. These give it a near plane
// of room at least.
constexpr float kMinNearDistance = 10.0f;
constexpr float kFarFactor = 2.0f;

} // namespace

TerrainSnapshot::TerrainSnapshot(int width, int height)
    : m_width(width), m_height(height),
      m_context(std::make_unique<korvaneGL::OffscreenGLContext>(width, height)),
      m_pipeline(std::make_unique<PipelineContext>()) {}

TerrainSnapshot::~TerrainSnapshot() {
  if (!m_context->valid())
    return;
  // GL objects go while the context is still there.
  if (m_terrain)
    m_terrain->deinitializeGLContext();
  m_terrain.reset();
  if (m_manager)
    m_manager->deinitializeGLContext();
}

bool TerrainSnapshot::valid() const { return m_context->valid(); }

bool TerrainSnapshot::open(const std::string& path) {
  if (!valid())
    return false;
  auto dataset = std::make_unique<TerrainDataset>(m_pipeline.get());
  if (!dataset->open(path))
    return false;
  m_terrain = std::make_unique<Terrain>();
  if (!m_manager)
    m_manager = RenderManager::create();
  m_terrain->initializeGLContext(m_manager.get());
  return m_terrain->setDataset(dataset.release());
}

Camera TerrainSnapshot::cameraFor(const View& view) const {
  Camera camera;
  camera.setResolution(m_width, m_height, 0, 0, 1.0);
  camera.setFoV(view.fov);
  const GeoRefFactory* factory =
      m_terrain && m_terrain->getDataset() ? m_terrain->getDataset()->getGeoRefFactory() : nullptr;
  if (!factory)
    return camera;
  const RenderSpaceTransform& space = factory->getRenderSpace();
  const auto at = [&](double lat, double lon, double h) {
    return space.transformGeodeticToRenderSpace<double>(GeodCoordT<double>(lat, lon), h);
  };
  // The local frame by small steps, whatever the render space.
  const double step = 1e-4;
  const Vector3<double> position = at(view.latitude, view.longitude, view.height);
  const Vector3<double> up = (at(view.latitude, view.longitude, view.height + 1) - position).normalized();
  // At a pole north and east are taken a step away from it, where they exist.
  const double lat = std::max(-90 + step, std::min(90 - step, view.latitude));
  const Vector3<double> here = at(lat, view.longitude, view.height);
  const Vector3<double> north = (at(lat + step, view.longitude, view.height) - here).normalized();
  const Vector3<double> east = (at(lat, view.longitude + step, view.height) - here).normalized();
  const double pi = 3.14159265358979323846;
  const double heading = view.heading * pi / 180, pitch = view.pitch * pi / 180;
  const Vector3<double> level = north * std::cos(heading) + east * std::sin(heading);
  const Vector3<double> forward = level * std::cos(pitch) - up * std::sin(pitch);
  // The picture's up, square to the view: the local up would be parallel to
  // a view straight down and leave the picture's turn to chance.
  const Vector3<double> top = level * std::sin(pitch) + up * std::cos(pitch);
  camera.setLookAt(position, position + forward * 1000.0, top);
  camera.setDistanceRange(10, 2e5);
  return camera;
}

void TerrainSnapshot::frame(Camera& camera, const RenderingOptions& options) {
  if (!m_terrain)
    return;
  m_lastOptions = options;
  RenderManager* manager = m_manager.get();
  auto& f = gl();
  manager->beginFrame();
  f.DepthMask(GL_TRUE);
  f.ClearColor(m_clear[0], m_clear[1], m_clear[2], 1);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  m_terrain->update(camera, options);
  float nearDistance = 0, farDistance = 0;
  if (m_terrain->getNearFarPlaneDistances(nearDistance, farDistance) && farDistance > 0)
    camera.setDistanceRange(std::max(kMinNearDistance, nearDistance * 0.9f),
                            std::max(farDistance, kMinNearDistance) * kFarFactor);
  m_terrain->render(camera, 0);
  manager->endFrame();
  f.Finish();
}

int TerrainSnapshot::renderUntilComplete(Camera& camera, const RenderingOptions& options,
                                         int maxFrames) {
  for (int n = 1; n <= maxFrames; ++n) {
    frame(camera, options);
    if (m_terrain && !m_terrain->renderingNeedsRefinement())
      return n;
  }
  return maxFrames + 1;
}

TerrainSnapshot::CellReport TerrainSnapshot::cellReport() const {
  CellReport report;
  if (!m_terrain || !m_terrain->root() || !m_terrain->resource())
    return report;
  const TerrainQuadtreeResource& resource = *m_terrain->resource();
  const bool patches = m_lastOptions.hasFlag(RenderingOptions::FlagTerrainPatches);
  const bool textures = m_lastOptions.hasFlag(RenderingOptions::FlagTextureMapping);
  // Slots 0 to the requested crown offset are wanted, as far as there are any.
  auto shortOf = [](unsigned filled, unsigned slots, unsigned requested) {
    return filled < std::min(slots, requested + 1);
  };
  std::vector<const TerrainQuadtreeNode*> pending{m_terrain->root()};
  while (!pending.empty()) {
    const TerrainQuadtreeNode* node = pending.back();
    pending.pop_back();
    if (node->visitState() == QuadtreeNode::TakenAsInner) {
      for (unsigned c = 0; c < 4; ++c)
        if (const auto* child = static_cast<const TerrainQuadtreeNode*>(node->child(c)))
          pending.push_back(child);
      continue;
    }
    if (node->visitState() != QuadtreeNode::TakenAsLeaf)
      continue;
    ++report.leaves;
    const unsigned requested = node->requestedCrownOffset();
    bool incomplete = patches && !node->uses2DPatch() &&
                      shortOf(node->filledPatchSlots(), node->geometryLevels(), requested);
    for (unsigned h = 0; textures && h < TerrainQuadtreeResource::MAX_NUM_CHANNELS; ++h)
      if (resource.channelIndex(h) != TerrainQuadtreeResource::INVALID_CHANNEL_INDEX)
        incomplete = incomplete ||
                     shortOf(node->filledTextureSlots(h), node->textureLevels(h), requested);
    // A texture that did not decode arrives empty and shows black.
    const std::vector<TextureMap*>& drawn = node->getActiveTextures();
    for (unsigned i = 0; textures && !incomplete && i < drawn.size(); ++i) {
      const unsigned handle = resource.surfaceHandle(i);
      if (handle < TerrainQuadtreeResource::MAX_NUM_CHANNELS &&
          resource.channelIndex(handle) != TerrainQuadtreeResource::INVALID_CHANNEL_INDEX)
        incomplete = !drawn[i] || drawn[i]->getWidth() == 0;
    }
    report.incomplete += incomplete;
  }
  return report;
}

std::vector<unsigned char> TerrainSnapshot::pixels() const {
  const std::size_t row = static_cast<std::size_t>(m_width) * 3;
  std::vector<unsigned char> bottomUp(row * m_height);
  if (!valid())
    return bottomUp;
  auto& f = gl();
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  f.ReadPixels(0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL counts rows from the bottom.
  std::vector<unsigned char> rgb(bottomUp.size());
  for (int y = 0; y < m_height; ++y)
    std::memcpy(&rgb[row * y], &bottomUp[row * (m_height - 1 - y)], row);
  return rgb;
}

bool TerrainSnapshot::savePNG(const std::string& path) const {
  const std::vector<unsigned char> rgb = pixels();
  auto* copy = new unsigned char[rgb.size()];
  std::memcpy(copy, rgb.data(), rgb.size());
  ImageBuffer image;
  image.init(static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), STORAGE_I888, copy);
  if (!ImageCodec::saveToFile(path, &image)) {
    LOG_ERROR("Could not write " << path);
    return false;
  }
  return true;
}
