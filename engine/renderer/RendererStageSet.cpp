// The stages of the 3D view: made, listed in their order, handed the GL
// context and dropped again.

#include "engine/renderer/RendererStageSet.h"

#include "engine/foundation/util/Log.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/renderer/RendererAdapters.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/Terrain.h"

#include <initializer_list>
#include <utility>

// Makes, replaces and destroys the stages of the 3D view, and keeps the draw list and the links
// between stages in step with what is owned. The list works with raw pointers, so a stage comes
// off it before its unique_ptr is reset or replaced. The terrain stage also points at the sky box
// it draws, and that link is set and cleared here. GL setup goes to each stage directly, not
// through the list. Teardown runs unlistAll, dropTerrain, dropLODMesh and dropRest, in that order.
RendererStageSet::RendererStageSet() = default;

// The owner may have run these steps already; the terrain and LOD-mesh steps then find null
// pointers and have nothing left to drop.
RendererStageSet::~RendererStageSet() {
  unlistAll();
  dropTerrain();
  dropLODMesh();
  dropRest();
}

Terrain* RendererStageSet::firstTerrain() const {
  if (!m_terrain || m_terrain->getTerrainCount() == 0)
    return nullptr;
  return m_terrain->getTerrain(0);
}

bool RendererStageSet::in2D() const { return m_terrain && m_terrain->is2DMapRenderingEnabled(); }

TerrainRenderStage& RendererStageSet::makeTerrain(const std::string& defaultRegion, const std::string& textureChannel,
                                                  RenderManager* manager) {
  // The new stage has no link to the sky and is not listed yet. A sky left deferred would wait for
  // a terrain stage that is gone, so it draws for itself until listTerrain defers it again.
  if (m_skyBox)
    m_skyBox->setDeferred(false);
  if (m_terrain)
    m_list.removeStage(m_terrain.get());
  m_terrain = std::make_unique<TerrainRenderStage>(defaultRegion, textureChannel);
  // A stage made while a context is attached draws through its manager too.
  if (manager)
    m_terrain->initializeGLContext(manager);
  return *m_terrain;
}

// deferSkyToTerrain looks for the terrain stage in the list, so the stage has to be added first.
void RendererStageSet::listTerrain() {
  if (!m_terrain)
    return;
  m_list.addStage(TerrainOrder, m_terrain.get(), 0);
  deferSkyToTerrain();
}

bool RendererStageSet::makeSkyBox(const PathConfig& paths, const GeographyAPI& geography,
                                  const AssetLoaderAPI* loader, const std::vector<std::string>& images) {
  if (m_skyBox) {
    m_list.removeStage(m_skyBox.get());
    // The terrain stage must forget the old sky box before the assignment below destroys it.
    if (m_terrain)
      m_terrain->setSky(nullptr);
  }
  m_skyBox = std::make_unique<SkyBoxRenderStage>(paths, geography);
  // Without a loader, init is skipped and the result is false, just as when the images fail.
  const bool loaded = loader && m_skyBox->init(*loader, images);
  m_list.addStage(SkyBoxOrder, m_skyBox.get(), 0);
  deferSkyToTerrain();
  return loaded;
}

// Only the latest request counts: a second style asked for before the next frame replaces the
// first. An empty style returns true but leaves nothing pending.
bool RendererStageSet::askSkyStyle(const std::string& style) {
  if (!m_skyBox)
    return false;
  m_pendingSkyStyle = style;
  return true;
}

void RendererStageSet::applySkyStyle() {
  if (m_pendingSkyStyle.empty() || !m_skyBox)
    return;
  if (!m_skyBox->changeTextureStyle(m_pendingSkyStyle))
    LOG_WARNING(10, "Could not change the sky box style to " << m_pendingSkyStyle);
  // Cleared after a failure too, so a style that cannot be applied is tried and logged once, not
  // on every frame.
  m_pendingSkyStyle.clear();
}

// A software renderer then shades only the sky's pixels.
void RendererStageSet::deferSkyToTerrain() {
  // Both listTerrain and makeSkyBox end here, so the two can come in either order. The sky is
  // deferred only to a terrain stage found in the list; deferred to an unlisted one, it would not
  // be drawn at all.
  if (!m_skyBox || !m_terrain)
    return;
  for (const RenderStageList::StageInfo& info : m_list.stages())
    if (info.stage == m_terrain.get()) {
      m_terrain->setSky(m_skyBox.get());
      m_skyBox->setDeferred(true);
      return;
    }
}

// A null renderer just removes the old one and clears the dataset flag.
void RendererStageSet::adoptLODMesh(std::unique_ptr<LODMeshRenderer> renderer, RenderManager* manager) {
  if (m_lodMesh)
    m_list.removeStage(m_lodMesh.get());
  m_lodMesh = std::move(renderer);
  m_lodMeshDatasetTaken = m_lodMesh != nullptr;
  if (!m_lodMesh)
    return;
  if (manager)
    m_lodMesh->initializeGLContext(manager);
  m_list.addStage(LODMeshOrder, m_lodMesh.get(), 0);
}

bool RendererStageSet::makeShapefile(const IsoFieldAPI* field, INIFile* settings, RenderManager* manager) {
  const Terrain* terrain = firstTerrain();
  if (!terrain) {
    LOG_ERROR("ShapeRenderStage requires a terrain dataset to initialize.");
    return false;
  }
  auto renderer = std::make_unique<shp::SHPShapefileRenderer>();
  Vector3<float> c[8];
  terrain->getCorners(c);
  // The axes come from three corners: u runs from c[0] to c[2], n is the normal of the plane of u
  // and v, and w lies in that plane at right angles to u, even where v does not. With u = (2,0,0)
  // and v = (1,3,0), n = (0,0,6) and w = (0,-12,0), so wn = (0,-1,0), pointing away from v.
  const Vector3<float> u = c[2] - c[0];
  const Vector3<float> v = c[4] - c[0];
  const Vector3<float> n = u.cross(v);
  const Vector3<float> w = u.cross(n);
  const Vector3<float> un = u.normalized(), wn = w.normalized(), nn = n.normalized();
  const Matrix3x3T<float> orientation(un.x, un.y, un.z, wn.x, wn.y, wn.z, nn.x, nn.y, nn.z);
  renderer->initRenderer(c[0], orientation, false);
  renderer->setAlwaysRender(true);
  auto info = std::make_unique<KorvaneRendererTerrainInfo>(field);
  // The new info is published before the assignment below destroys the previous one, so the global
  // instance does not point at a deleted object in between.
  shp::SHPTerrainInfo::setInstance(info.get());
  m_terrainInfo = std::move(info);
  renderer->setRenderMode(shp::RENDER_MODE_EXTRUDED);
  renderer->setSettings(settings);
  if (manager)
    renderer->initializeGLContext(manager);
  m_shapefile = std::move(renderer);
  LOG_INFO(10, "Successfully initialized shape render stage.");
  return true;
}

GizmoRenderStage& RendererStageSet::makeGizmos() {
  if (m_gizmos)
    m_list.removeStage(m_gizmos.get());
  m_gizmos = std::make_unique<GizmoRenderStage>();
  m_list.addStage(GizmoOrder, m_gizmos.get(), 0);
  return *m_gizmos;
}

// Neither stage is owned here, so the caller must list a replacement or null before it destroys
// `old`.
void RendererStageSet::listShapes(ShapeRenderStage* old, ShapeRenderStage* now) {
  if (old)
    m_list.removeStage(old);
  if (now)
    m_list.addStage(ShapeOrder, now, 0);
}

void RendererStageSet::initializeGLContext(RenderManager* manager) {
  // The stages are set up one by one; the list only makes the camera current.
  m_list.setRenderManager(manager);
  if (m_terrain)
    m_terrain->initializeGLContext(manager);
  if (m_lodMesh)
    m_lodMesh->initializeGLContext(manager);
  if (m_shapefile)
    m_shapefile->initializeGLContext(manager);
  if (m_gizmos)
    m_gizmos->initializeGLContext(manager);
  m_compass.initializeGLContext(manager);
  if (m_skyBox)
    m_skyBox->initializeGLContext(manager);
}

void RendererStageSet::deinitializeGLContext() {
  if (m_terrain)
    m_terrain->deinitializeGLContext();
  if (m_lodMesh)
    m_lodMesh->deinitializeGLContext();
  if (m_shapefile)
    m_shapefile->deinitializeGLContext();
  if (m_skyBox)
    m_skyBox->deinitializeGLContext();
  if (m_gizmos)
    m_gizmos->deinitializeGLContext();
  m_compass.deinitializeGLContext();
}

void RendererStageSet::unlistAll() {
  m_list.removeAll();
  // The instance is global, so it is cleared only while it is still this set's own; one published
  // by someone else stays.
  if (m_terrainInfo && shp::SHPTerrainInfo::getInstance() == m_terrainInfo.get())
    shp::SHPTerrainInfo::setInstance(nullptr);
}

void RendererStageSet::dropTerrain() {
  if (m_terrain)
    m_list.removeStage(m_terrain.get());
  m_terrain.reset();
}

bool RendererStageSet::dropLODMesh() {
  if (m_lodMesh)
    m_list.removeStage(m_lodMesh.get());
  m_lodMesh.reset();
  // The exchange reports the taken dataset once. A second call, such as the destructor's, returns
  // false, so the dataset is not claimed twice.
  return std::exchange(m_lodMeshDatasetTaken, false);
}

void RendererStageSet::dropRest() {
  // The casts give the three pointers one common type, which the braced list needs.
  for (RenderStage* stage : {static_cast<RenderStage*>(m_skyBox.get()), static_cast<RenderStage*>(m_gizmos.get()),
                             static_cast<RenderStage*>(m_compass.stage())})
    if (stage)
      m_list.removeStage(stage);
  // Matters when dropRest runs while a terrain stage still exists: it must not keep a pointer to
  // the sky box reset below.
  if (m_terrain)
    m_terrain->setSky(nullptr);
  // The shapefile renderer goes before the terrain info it reads.
  m_shapefile.reset();
  if (m_terrainInfo && shp::SHPTerrainInfo::getInstance() == m_terrainInfo.get())
    shp::SHPTerrainInfo::setInstance(nullptr);
  m_terrainInfo.reset();
  m_skyBox.reset();
  m_pendingSkyStyle.clear();
  m_gizmos.reset();
  m_compass.dropStage();
}
