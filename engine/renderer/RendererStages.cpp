// The renderer's datasets and stages: the terrain with the configured and
// streamed datasets, LOD meshes, the shapefile renderer, sky box, gizmos
// and compass, and where the named and terrain height markers stand.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/renderer/RendererAdapters.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/StartCamera.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"

#include <algorithm>

namespace {
enum StageOrder { SkyBoxOrder = 5, TerrainOrder = 20, LODMeshOrder = 30, GizmoOrder = 75 };
}

bool RenderStageKorvaneRenderer::initializeTerrainRenderStage() {
  const INIFile& ini = settings();
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (m_skyBoxStage)
      m_skyBoxStage->setDeferred(false);
    delete m_terrainStage;
    m_terrainStage = new TerrainRenderStage(m_defaultRegionName, ini.get(SETTING_DEFAULT_TEXTURE_CHANNEL));
    // A stage made while a context is attached draws through its manager too.
    if (m_renderManager)
      m_terrainStage->initializeGLContext(m_renderManager);
  }
  if (!loadTerrainDatasets(ini, m_configuration->getPaths())) {
    LOG_ERROR("Error initializing terrain render stage.");
    return false;
  }
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stageList.addStage(TerrainOrder, m_terrainStage, 0);
  deferSkyToTerrain();
  LOG_INFO(10, "Successfully initialized terrain render stage.");
  return true;
}

bool RenderStageKorvaneRenderer::loadTerrainDatasets(const INIFile& ini, const PathConfig&) {
  LOG_INFO(0, "Loading terrain data sets...");
  const TerrainDatasetSettings settings = TerrainDatasetSettings::read(ini);
  LODVisitor::setMinTraversalLevel(ini.get(SETTING_TERRAIN_MINLEVEL));
  if (settings.names.empty()) {
    LOG_ERROR("No terrain datasets specified.");
    return true;
  }
  std::vector<std::string> names;
  std::vector<bool> encrypted;
  for (std::size_t i = 0; i < settings.names.size(); ++i)
    if (!settings.names[i].empty()) {
      names.push_back(settings.names[i]);
      encrypted.push_back(settings.encrypted[i]);
    }
  // The start's own thread: the collections are the ones the start made.
  korvaneNet::NetworkCollectionManager* main = m_collections.main();
  korvaneNet::ClientConnectionData* mainData = m_collections.mainData();
  if (!main || !mainData) {
    LOG_ERROR("Failed condition: m_CollectionManager");
    return false;
  }
  mainData->m_regionName = m_defaultRegionName;
  mainData->m_localDatasetNames = names;
  mainData->m_encipheredFlags = encrypted;
  if (mainData->m_encipheredFlags.size() < names.size())
    mainData->m_encipheredFlags.resize(names.size(), false);
  const bool complete =
      !ini.get(SETTING_NETWORK_ACTIVE) || main->checkRequiredPersistents(mainData->m_collectionId);
  if (complete) {
    openLocal(mainData);
    if (main->getTerrainDataset()) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      m_terrainStage->addDispatchDataset(mainData->m_regionName, main->getTerrainDataset(), 0);
    }
  }
  for (const auto& [collection, data] : m_collections.regionEntries())
    if (collection->getTerrainDataset()) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      m_terrainStage->addDispatchDataset(data->m_regionName, collection->getTerrainDataset(), 0);
    }
  if (m_terrainStage->getTerrainCount() == 0)
    return false;
  Camera start = getCameraStartPositionOnTerrain(*m_terrainStage->getTerrain(0));
  unsigned int width = 0, height = 0;
  m_displayInformation->getResolution(width, height);
  start.setResolution(static_cast<int>(width), static_cast<int>(height), 0, 0, 1.0);
  start.setFoV(ini.get(SETTING_VERTICAL_FOV));
  m_navigation->setCamera(start);
  return true;
}

bool RenderStageKorvaneRenderer::initializeLODMeshRenderStage() {
  korvaneNet::NetworkCollectionManager* main = m_collections.main();
  if (!main || !main->getLODMeshDataset())
    return false;
  LOG_INFO(10, "opening LOD mesh dataset");
  auto renderer = std::make_unique<LODMeshRenderer>();
  if (!renderer->initLODMesh(main->getLODMeshDataset()))
    return false;
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_lodMeshRenderer = renderer.release();
  if (m_renderManager)
    m_lodMeshRenderer->initializeGLContext(m_renderManager);
  m_lodMeshDatasetTaken = true;
  m_stageList.addStage(LODMeshOrder, m_lodMeshRenderer, 0);
  return true;
}

bool RenderStageKorvaneRenderer::initializeShapeRenderStage() {
  if (!m_terrainStage || m_terrainStage->getTerrainCount() == 0) {
    LOG_ERROR("ShapeRenderStage requires a terrain dataset to initialize.");
    return false;
  }
  auto renderer = std::make_unique<shp::SHPShapefileRenderer>();
  Vector3<float> c[8];
  m_terrainStage->getTerrain(0)->getCorners(c);
  const Vector3<float> u = c[2] - c[0];
  const Vector3<float> v = c[4] - c[0];
  const Vector3<float> n = u.cross(v);
  const Vector3<float> w = u.cross(n);
  const Vector3<float> un = u.normalized(), wn = w.normalized(), nn = n.normalized();
  const Matrix3x3T<float> orientation(un.x, un.y, un.z, wn.x, wn.y, wn.z, nn.x, nn.y, nn.z);
  renderer->initRenderer(c[0], orientation, false);
  renderer->setAlwaysRender(true);
  m_terrainInfo = std::make_unique<KorvaneRendererTerrainInfo>(m_collision ? m_collision->getHeightField() : nullptr);
  shp::SHPTerrainInfo::setInstance(m_terrainInfo.get());
  renderer->setRenderMode(shp::RENDER_MODE_EXTRUDED);
  renderer->setSettings(&settings());
  if (m_renderManager)
    renderer->initializeGLContext(m_renderManager);
  m_shapefileRenderer = renderer.release();
  LOG_INFO(10, "Successfully initialized shape render stage.");
  return true;
}

bool RenderStageKorvaneRenderer::initializeSkyboxRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (m_skyBoxStage) {
    m_stageList.removeStage(m_skyBoxStage);
    if (m_terrainStage)
      m_terrainStage->setSky(nullptr);
    delete m_skyBoxStage;
  }
  m_skyBoxStage = new SkyBoxRenderStage(m_configuration->getPaths(), *m_geography);
  const std::vector<std::string> names = settings().getGroup<std::string>(SETTING_SKYBOX_IMAGE.getKey());
  const bool loaded = m_assetLoader && m_skyBoxStage->init(*m_assetLoader, names);
  m_stageList.addStage(SkyBoxOrder, m_skyBoxStage, 0);
  deferSkyToTerrain();
  return loaded;
}

// The sky keeps its place first in the list, but the terrain stage draws it
// after the terrains: a software renderer then shades only the sky's pixels.
void RenderStageKorvaneRenderer::deferSkyToTerrain() {
  if (!m_skyBoxStage || !m_terrainStage)
    return;
  for (const RenderStageList::StageInfo& info : m_stageList.stages())
    if (info.stage == m_terrainStage) {
      m_terrainStage->setSky(m_skyBoxStage);
      m_skyBoxStage->setDeferred(true);
      return;
    }
}

bool RenderStageKorvaneRenderer::initializeGizmoRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (m_gizmoStage) {
    m_markers.attach(nullptr);
    m_stageList.removeStage(m_gizmoStage.get());
  }
  m_gizmoStage = std::make_unique<GizmoRenderStage>();
  m_stageList.addStage(GizmoOrder, m_gizmoStage.get(), 0);
  updateUserPositionGizmo();
  m_markers.attach(m_gizmoStage.get());
  return true;
}

bool RenderStageKorvaneRenderer::initializeCompassRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (!m_compass.makeStage(m_assetLoader, m_stageList))
    return false;
  applyCompass();
  return true;
}

void RenderStageKorvaneRenderer::updateUserPositionGizmo() {
  if (!m_gizmoStage)
    return;
  if (m_userPosDirGizmo)
    m_gizmoStage->remove(m_userPosDirGizmo);
  const INIFile& ini = settings();
  m_userPosDirGizmo = std::make_shared<UserPosDirGizmo>(
      4, ini.get(SETTING_USER_POSITION_MARKER_SIZE), 4.0f,
      m_dpiScale * ini.get(SETTING_USER_POSITION_MARKER_MIN_SIZE));
  m_userPosDirGizmo->setColor(m_userPositionMarkerColor);
  if (m_assetLoader && m_userPosDirGizmo->init(m_assetLoader, ini.get(SETTING_USER_POSITION_MARKER_ICON)))
    m_gizmoStage->add(m_userPosDirGizmo);
}

// ---- markers ----

bool RenderStageKorvaneRenderer::addUserPositionMarker(const std::string& name, const Vector4<float>* color) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  return m_markers.add(name, color);
}

bool RenderStageKorvaneRenderer::removeUserPositionMarker(const std::string& name) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  return m_markers.remove(name);
}

bool RenderStageKorvaneRenderer::enableUserPositionMarker(const std::string& name, bool on) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  return m_markers.enable(name, on);
}

bool RenderStageKorvaneRenderer::isUserPositionMarkerEnabled(const std::string& name) const {
  return m_markers.isEnabled(name);
}

double RenderStageKorvaneRenderer::markerHeight(const GeodCoordT<float>& position, double fallback) const {
  if (is2DMapRenderingEnabled())
    return 4.0;
  const IsoFieldAPI* field = m_collision ? m_collision->getHeightField() : nullptr;
  if (field && field->isInMap(position))
    return field->getHeightAt(position, 0, ISO_BILINEAR, false) + 4.0;
  return fallback;
}

bool RenderStageKorvaneRenderer::updateUserPosition(const std::string& name, const GeodCoordT<float>& position,
                                                    float height) {
  // The ground is read before the frame lock: the height field's lock is
  // never taken under it.
  const double standing = markerHeight(position, height);
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  return m_markers.place(name, GeodCoordT<double>(position.lat, position.lon), standing);
}

bool RenderStageKorvaneRenderer::setUserPositionMarkerColor(const Vector4<float>& color) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_userPositionMarkerColor = color;
  updateUserPositionGizmo();
  return true;
}

void RenderStageKorvaneRenderer::clearGizmos() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (m_gizmoStage)
    m_gizmoStage->clear();
}

void RenderStageKorvaneRenderer::addGizmo(const std::shared_ptr<Gizmo>& gizmo) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (m_gizmoStage)
    m_gizmoStage->add(gizmo);
}

void RenderStageKorvaneRenderer::removeGizmo(const std::shared_ptr<Gizmo>& gizmo) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (m_gizmoStage)
    m_gizmoStage->remove(gizmo);
}

void RenderStageKorvaneRenderer::setTerrainHeightMarker(const GeodCoordT<float>& position, const Vector4<float>*,
                                                        unsigned long long durationMs) {
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    m_markers.showTerrainHeightMarker(GeodCoordT<double>(position.lat, position.lon), markerHeight(position, 0.0),
                                      durationMs);
  }
  requestRedraw();
}
