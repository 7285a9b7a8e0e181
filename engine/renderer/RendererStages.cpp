// The renderer's datasets and stages: the terrain with the configured and
// streamed datasets, LOD meshes, the shapefile renderer, sky box, gizmos
// and compass made into the stage set from the configuration, the user's
// own marker, and where the named and terrain height markers stand.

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

// Builds the stages from the configuration, hands them to the stage set, and passes marker and
// gizmo calls on to them. The terrain comes first: its stage is made, filled with datasets and
// only then listed, and the shapefile renderer needs its first terrain. Datasets are opened
// outside m_frameMutex, which is then taken briefly to hand over the result. Named markers go
// through m_markers, which is attached to the current gizmo stage, while the user's own marker is
// rebuilt whenever that stage or the marker's colour changes.
bool RenderStageKorvaneRenderer::initializeTerrainRenderStage() {
  const INIFile& ini = settings();
  {
    // Scoped so that the lock is free again before loadTerrainDatasets, which takes it for each
    // dataset it adds.
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    m_stages.makeTerrain(m_defaultRegionName, ini.get(SETTING_DEFAULT_TEXTURE_CHANNEL), m_renderManager);
  }
  if (!loadTerrainDatasets(ini, m_configuration->getPaths())) {
    LOG_ERROR("Error initializing terrain render stage.");
    return false;
  }
  // Listed only once the datasets are in. After a failed load the stage stays in the set but is
  // not drawn.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.listTerrain();
  LOG_INFO(10, "Successfully initialized terrain render stage.");
  return true;
}

bool RenderStageKorvaneRenderer::loadTerrainDatasets(const INIFile& ini, const PathConfig&) {
  LOG_INFO(0, "Loading terrain data sets...");
  const TerrainDatasetSettings settings = TerrainDatasetSettings::read(ini);
  LODVisitor::setMinTraversalLevel(ini.get(SETTING_TERRAIN_MINLEVEL));
  // With no names the stage stays empty and the start camera is not set, yet the result is true,
  // so the caller still lists the stage.
  if (settings.names.empty()) {
    LOG_ERROR("No terrain datasets specified.");
    return true;
  }
  std::vector<std::string> names;
  std::vector<bool> encrypted;
  // Names and flags are filtered together so that their indexes keep matching: names {a, "", b}
  // with flags {1, 0, 1} become {a, b} with {1, 1}.
  for (std::size_t i = 0; i < settings.names.size(); ++i)
    if (!settings.names[i].empty()) {
      names.push_back(settings.names[i]);
      encrypted.push_back(settings.encrypted[i]);
    }
  // The start's own thread: the collections are the ones the start made.
  korvaneNet::NetworkCollectionManager* main = m_regions.collections().main();
  korvaneNet::ClientConnectionData* mainData = m_regions.collections().mainData();
  if (!main || !mainData) {
    LOG_ERROR("Failed condition: m_CollectionManager");
    return false;
  }
  // openLocal is given nothing but mainData, so the region, names and flags must be in it before
  // that call.
  mainData->m_regionName = m_defaultRegionName;
  mainData->m_localDatasetNames = names;
  mainData->m_encipheredFlags = encrypted;
  if (mainData->m_encipheredFlags.size() < names.size())
    mainData->m_encipheredFlags.resize(names.size(), false);
  // With the network off, the local datasets are opened without a check. With it on, they are
  // opened only if the check passes for this collection; otherwise the main dataset is left out
  // here and the terrains have to come from the region collections below.
  const bool complete =
      !ini.get(SETTING_NETWORK_ACTIVE) || main->checkRequiredPersistents(mainData->m_collectionId);
  if (complete) {
    m_regions.openLocal(mainData);
    if (main->getTerrainDataset()) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      m_stages.terrain()->addDispatchDataset(mainData->m_regionName, main->getTerrainDataset(), 0);
    }
  }
  for (const auto& [collection, data] : m_regions.collections().regionEntries())
    if (collection->getTerrainDataset()) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      m_stages.terrain()->addDispatchDataset(data->m_regionName, collection->getTerrainDataset(), 0);
    }
  // Null when neither the main collection nor a region supplied a terrain. There is then nothing
  // to place the camera on, and the start of the terrain stage fails.
  const Terrain* first = m_stages.firstTerrain();
  if (!first)
    return false;
  // The camera is completed as a local copy, with resolution and field of view, before navigation
  // receives it, so navigation is not given a half-set one.
  Camera start = getCameraStartPositionOnTerrain(*first);
  unsigned int width = 0, height = 0;
  m_displayInformation->getResolution(width, height);
  start.setResolution(static_cast<int>(width), static_cast<int>(height), 0, 0, 1.0);
  start.setFoV(ini.get(SETTING_VERTICAL_FOV));
  m_navigation->setCamera(start);
  return true;
}

bool RenderStageKorvaneRenderer::initializeLODMeshRenderStage() {
  korvaneNet::NetworkCollectionManager* main = m_regions.collections().main();
  if (!main || !main->getLODMeshDataset())
    return false;
  LOG_INFO(10, "opening LOD mesh dataset");
  // Made and opened without the frame lock, so frames need not wait for it. If opening fails, the
  // renderer is destroyed here without ever having been listed.
  auto renderer = std::make_unique<LODMeshRenderer>();
  if (!renderer->initLODMesh(main->getLODMeshDataset()))
    return false;
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.adoptLODMesh(std::move(renderer), m_renderManager);
  return true;
}

// Needs a terrain stage that already has a terrain, so it fails if run before
// initializeTerrainRenderStage. Without a collision object, the renderer's terrain info gets a
// null height field.
bool RenderStageKorvaneRenderer::initializeShapeRenderStage() {
  return m_stages.makeShapefile(m_collision ? m_collision->getHeightField() : nullptr, &settings(), m_renderManager);
}

bool RenderStageKorvaneRenderer::initializeSkyboxRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  // m_geography is dereferenced and must exist by now. m_assetLoader may be null; the sky box is
  // then listed without images and the result is false.
  return m_stages.makeSkyBox(m_configuration->getPaths(), *m_geography, m_assetLoader.get(),
                             settings().getGroup<std::string>(SETTING_SKYBOX_IMAGE.getKey()));
}

bool RenderStageKorvaneRenderer::initializeGizmoRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  // The markers let go of the old stage before makeGizmos destroys it, and are attached to the new
  // one only after the user's marker has been remade on it.
  m_markers.attach(nullptr);
  m_stages.makeGizmos();
  remakeUserMarker();
  m_markers.attach(m_stages.gizmos());
  return true;
}

bool RenderStageKorvaneRenderer::initializeCompassRenderStage() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (!m_stages.compass().makeStage(m_assetLoader, m_stages.list()))
    return false;
  applyCompass();
  return true;
}

// Both callers here hold the frame lock, which this method does not take itself. Without a gizmo
// stage it does nothing; initializeGizmoRenderStage calls it again once there is one.
void RenderStageKorvaneRenderer::remakeUserMarker() {
  if (!m_stages.gizmos())
    return;
  const INIFile& ini = settings();
  RendererUserMarker::Look look;
  look.size = ini.get(SETTING_USER_POSITION_MARKER_SIZE);
  // The minimum size is scaled by the display: a setting of 20 at a scale of 2 gives 40.
  look.minimumSize = m_dpiScale * ini.get(SETTING_USER_POSITION_MARKER_MIN_SIZE);
  look.icon = ini.get(SETTING_USER_POSITION_MARKER_ICON);
  m_userMarker.make(*m_stages.gizmos(), m_assetLoader, look);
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

// On the 2D map the height is a fixed 4.0. In 3D it is the interpolated ground height plus 4.0, so
// ground at 312.5 gives 316.5. Outside the height field, or without one, the fallback is returned
// as it is, with nothing added.
double RenderStageKorvaneRenderer::markerHeight(const GeodCoordT<float>& position, double fallback) const {
  if (is2DMapRenderingEnabled())
    return 4.0;
  const IsoFieldAPI* field = m_collision ? m_collision->getHeightField() : nullptr;
  if (field && field->isInMap(position))
    return field->getHeightAt(position, 0, ISO_BILINEAR, false) + 4.0;
  return fallback;
}

// The given height counts only where markerHeight has no ground to read; on the 2D map and inside
// the height field it is ignored.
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
  m_userMarker.setColor(color);
  // setColor only stores the colour, and a gizmo takes it when it is made, so the marker is remade
  // to show it.
  remakeUserMarker();
  return true;
}

void RenderStageKorvaneRenderer::clearGizmos() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (GizmoRenderStage* gizmos = m_stages.gizmos())
    gizmos->clear();
}

// A gizmo handed in before the gizmo stage exists is dropped, not kept for later.
void RenderStageKorvaneRenderer::addGizmo(const std::shared_ptr<Gizmo>& gizmo) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (GizmoRenderStage* gizmos = m_stages.gizmos())
    gizmos->add(gizmo);
}

void RenderStageKorvaneRenderer::removeGizmo(const std::shared_ptr<Gizmo>& gizmo) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (GizmoRenderStage* gizmos = m_stages.gizmos())
    gizmos->remove(gizmo);
}

void RenderStageKorvaneRenderer::setTerrainHeightMarker(const GeodCoordT<float>& position, const Vector4<float>*,
                                                        unsigned long long durationMs) {
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    m_markers.showTerrainHeightMarker(GeodCoordT<double>(position.lat, position.lon), markerHeight(position, 0.0),
                                      durationMs);
  }
  // Asked for after the scope above has released the frame lock.
  requestRedraw();
}
