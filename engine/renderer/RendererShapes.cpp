// The shape renderables of the renderer service: a facade over the shape
// render stage, colour picking and the user's own track.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/renderer/RendererAdapters.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/terrain/stage/Terrain.h"

#include <cfloat>
#include <cmath>

using korvaneGL::gl;

namespace {
constexpr int ShapeOrder = 70;
const char* const kNoStage = "Tried to create linestring without renderstage.";
const char* const kWGS84 = "+proj=longlat +datum=wgs84 +ellps=wgs84";
} // namespace

bool RenderStageKorvaneRenderer::initializeNewShapeRenderStage() {
  std::lock_guard<std::recursive_mutex> frame(m_frameMutex);
  if (!m_terrainStage || m_terrainStage->getTerrainCount() == 0) {
    LOG_ERROR("ShapeRenderStage requires a terrain dataset to initialize.");
    return false;
  }
  const Terrain* terrain = m_terrainStage->getTerrain(0);
  Vector3<float> c[8];
  terrain->getCorners(c);
  Vector3<float> sum(0, 0, 0);
  for (const Vector3<float>& corner : c)
    sum = sum + corner;
  const Vector3<float> mean = sum * 0.125f;
  const trDatum datum = terrain->getDatum();
  const GeodCoordT<float> centre = datum.toGeodetic(mean);
  const Vector3<float> east = datum.getEastVector(centre), north = datum.getNorthVector(centre),
                       normal = datum.getNormalVector(centre);
  const Matrix3x3T<double> orientation(east.x, east.y, east.z, north.x, north.y, north.z, normal.x, normal.y,
                                       normal.z);
  if (m_shapeStage)
    m_stageList.removeStage(m_shapeStage.get());
  m_shapeStage = std::make_unique<ShapeRenderStage>(Vector3<double>(c[0].x, c[0].y, c[0].z), orientation,
                                                    m_geography->getRenderSpaceDatum());
  const INIFile& ini = settings();
  std::vector<std::string> folders;
  for (const auto& folder : m_configuration->getPaths().getSearchPaths(PathConfig::FontFolder))
    folders.push_back(folder.string());
  if (!m_shapeStage->initializeFontRenderer(folders, ini.getGroup<std::string>(SETTING_ALTERNATIVE_FONT.getKey()),
                                            ini.get(SETTING_FIXED_FONT_SIZE), 96, 96))
    LOG_ERROR("Font renderer initialization failed.");
  m_shapeStage->setImageLoader(new AssetBasedImageLoader(m_assetLoader));
  m_shapeStage->setDisplayOrientation(orientationCode(m_displayInformation->getOrientation()));
  m_shapeStage->setPixelScale(m_dpiScale);
  m_stageList.addStage(ShapeOrder, m_shapeStage.get(), 0);
  LOG_INFO(10, "Successfully initialized new shape render stage.");
  return true;
}

shp::SHPShapefileRenderer* RenderStageKorvaneRenderer::getShapeRenderStage() {
  std::lock_guard<std::recursive_mutex> frame(m_frameMutex);
  if (!m_shapefileRenderer)
    initializeShapeRenderStage();
  return m_shapefileRenderer;
}

ShapeRenderStage* RenderStageKorvaneRenderer::getNewShapeRenderStage() {
  std::lock_guard<std::recursive_mutex> frame(m_frameMutex);
  if (!m_shapeStage && initializeNewShapeRenderStage() && m_renderManager)
    m_shapeStage->initializeGLContext(m_renderManager);
  return m_shapeStage.get();
}

void RenderStageKorvaneRenderer::pickRectangle(unsigned x, unsigned y, unsigned radius, unsigned rectangle[4]) {
  rectangle[0] = x >= radius ? x - radius : 0;
  rectangle[1] = y >= radius ? y - radius : 0;
  rectangle[2] = x + radius;
  rectangle[3] = y + radius;
}

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::pickShapeRenderable(unsigned int x, unsigned int y,
                                                                               unsigned int radius) {
  std::lock_guard<std::recursive_mutex> frame(m_frameMutex);
  unsigned r[4];
  pickRectangle(x, y, radius, r);
  unsigned x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3]; // the stage may clip them
  if (!m_renderManager)
    return {};
  ShapeRenderStage* stage = getNewShapeRenderStage();
  if (!stage)
    return {};
  // Picking runs after the frame, whose end restored the caller's GL state:
  // it starts from the frame's own state (depth test on), or terrain would
  // hide nothing.
  m_renderManager->beginFrame();
  std::vector<ShapeRenderableID> picked;
  m_renderManager->disableVertexArrays();
  if (stage->setupPicking(x0, y0, x1, y1)) {
    auto& f = gl();
    f.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (m_terrainStage)
      m_terrainStage->rerenderZBuffer(x0, y0, x1, y1);
    f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    picked = stage->pickShapeID(x0, y0, x1, y1);
  }
  m_renderManager->endFrame();
  return picked;
}

ShapeRenderableID RenderStageKorvaneRenderer::createLineStringRenderable(std::shared_ptr<LineString3<float>> line) {
  return createLineStringRenderable(
      std::move(line), std::make_shared<ResidentLineStringRenderSettings>(
                           Vector4<float>(1, 1, 1, 1), Vector4<float>(1, 0.95f, 0.25f, 1), 0.5f, 50.0f, 20.0f,
                           60000.0f, 50000.0f, false, false));
}

ShapeRenderableID RenderStageKorvaneRenderer::createLineStringRenderable(
    std::shared_ptr<LineString3<float>> line, std::shared_ptr<LineStringRenderSettings> s) {
  if (!m_shapeStage || !s) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  return m_shapeStage->addLinestring(std::move(line), s->getColor(), s->getHighlightColor(),
                                     s->getExtrusionOpacity(), s->getExtrusionHeight(), s->getExtrusionWidth(),
                                     s->getCullDistance(), s->getFadeDistance(), s->enableSimplification(),
                                     s->isDisconnected());
}

ShapeRenderableID RenderStageKorvaneRenderer::createShapeIcon(float longitude, float latitude, const std::string& icon,
                                                              const std::string& label, const std::string&,
                                                              const std::string&, const std::string&, float extent,
                                                              float elevation, float nearCull, float farCull,
                                                              int fontSize, const Vector4<float>& fontColour,
                                                              bool hasLine, bool elevationIsAbsolute) {
  if (!m_shapeStage) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  Vector3<float> point(longitude, latitude, elevation);
  if (m_geoProcessing) {
    const ResidentLineString3<float> line(std::vector<Vector3<float>>{point}, kWGS84);
    const auto projected = m_geoProcessing->projectOntoHeightfield(line, 1.0f);
    if (projected && projected->getVertexCount() == 1)
      point = projected->getVertex(0);
  }
  if (!elevationIsAbsolute)
    elevation -= point.z;
  point.z /= m_shapeStage->getZScale();
  const ResidentIconRenderSettings defaults(0, 0, 0, 0, "", 0, Vector4<float>(), false, 0);
  auto at = std::make_shared<ResidentPoint3<float>>(point, kWGS84);
  return m_shapeStage->addShapeIcon(at, icon, icon.empty() ? label : std::string(), extent, elevation, nearCull,
                                    farCull, "arial", fontSize, fontColour, hasLine, m_minimumIconHeightFactor,
                                    defaults.getExpectedIconHeight(), defaults.getIconsPerScreenColumn());
}

void RenderStageKorvaneRenderer::updateLineStringRenderable(ShapeRenderableID id,
                                                            std::shared_ptr<LineString3<float>> line) {
  if (m_shapeStage)
    m_shapeStage->updateLinestring(id, std::move(line));
}

void RenderStageKorvaneRenderer::addToParent(ShapeRenderableID parent, ShapeRenderableID child) {
  if (!m_shapeStage) {
    LOG_ERROR(kNoStage);
    return;
  }
  m_shapeStage->addToParent(parent, child);
}

bool RenderStageKorvaneRenderer::enableShapeRenderable(ShapeRenderableID id) {
  if (!m_shapeStage)
    return true;
  if (!m_shapeStage->getShapeRenderableHandle(id))
    return false;
  m_shapeStage->enableRendering(id);
  return true;
}

void RenderStageKorvaneRenderer::disableShapeRenderable(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->disableRendering(id);
}

bool RenderStageKorvaneRenderer::isShapeRenderableEnabled(ShapeRenderableID id) const {
  return m_shapeStage && m_shapeStage->isRenderingEnabled(id);
}

void RenderStageKorvaneRenderer::deleteShapeRenderable(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->deleteShapeRenderable(id);
}

void RenderStageKorvaneRenderer::highlightShapeRenderable(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->enableHighlight(id);
}

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::getHighlightedShapeRenderables() const {
  return m_shapeStage ? m_shapeStage->listHighlightedShapes() : std::vector<ShapeRenderableID>();
}

void RenderStageKorvaneRenderer::unhighlightShapeRenderables() {
  if (!m_shapeStage)
    return;
  for (ShapeRenderableID id : m_shapeStage->listHighlightedShapes())
    m_shapeStage->disableHighlight(id);
}

void RenderStageKorvaneRenderer::unhighlightShapeRenderable(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->disableHighlight(id);
}

void RenderStageKorvaneRenderer::enableShapeFade(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->setShapeStyleFlags(id, ShapeStyle::Fade, true);
}

void RenderStageKorvaneRenderer::disableShapeFade(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->setShapeStyleFlags(id, ShapeStyle::Fade, false);
}

bool RenderStageKorvaneRenderer::isShapeFadeEnabled(ShapeRenderableID id) const {
  return m_shapeStage && m_shapeStage->getShapeStyle(id).hasFlags(ShapeStyle::Fade);
}

void RenderStageKorvaneRenderer::enableShapeBold(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->setShapeStyleFlags(id, ShapeStyle::Bold, true);
}

void RenderStageKorvaneRenderer::disableShapeBold(ShapeRenderableID id) {
  if (m_shapeStage)
    m_shapeStage->setShapeStyleFlags(id, ShapeStyle::Bold, false);
}

bool RenderStageKorvaneRenderer::isShapeBoldEnabled(ShapeRenderableID id) const {
  return m_shapeStage && m_shapeStage->getShapeStyle(id).hasFlags(ShapeStyle::Bold);
}

const ShapeStyle& RenderStageKorvaneRenderer::getShapeStyle(ShapeRenderableID id) const {
  static const ShapeStyle none;
  return m_shapeStage ? m_shapeStage->getShapeStyle(id) : none;
}

void RenderStageKorvaneRenderer::setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) {
  if (m_shapeStage)
    m_shapeStage->setShapeStyle(id, style);
}

bool RenderStageKorvaneRenderer::isShapeVisible(ShapeRenderableID id) const {
  return m_shapeStage && m_shapeStage->isVisible(id);
}

float RenderStageKorvaneRenderer::getEstimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const {
  return m_shapeStage ? m_shapeStage->getEstimatedDistance(id, from) : -1.0f;
}

bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x,
                                                                      float& y) const {
  if (!m_shapeStage)
    return false;
  Vector2<float> out;
  if (!m_shapeStage->suggestMarkerPosition(m_navigation->getCamera(), id, out))
    return false;
  x = out.x;
  y = out.y;
  return true;
}

bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float nearX, float nearY,
                                                                      float& x, float& y) const {
  if (!m_shapeStage)
    return false;
  Vector2<float> out;
  if (!m_shapeStage->suggestMarkerPosition(m_navigation->getCamera(), Vector2<float>(nearX, nearY), id, out))
    return false;
  x = out.x;
  y = out.y;
  return true;
}

float RenderStageKorvaneRenderer::getShapeZScale() const {
  if (!m_shapeStage) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  return m_shapeStage->getZScale();
}

bool RenderStageKorvaneRenderer::hasMapData(const GeodCoordT<float>& position) const {
  return m_terrainStage && m_terrainStage->getHighestTerrainResolution(position, true) < 32;
}

bool RenderStageKorvaneRenderer::hasOfflineMapData(const GeodCoordT<float>& position) const {
  return m_terrainStage && m_terrainStage->getHighestTerrainResolution(position, false) < 32;
}

void RenderStageKorvaneRenderer::updateUserTrack() {
  if (!m_navigation->isUserTrackingEnabled()) {
    if (m_userTrackRenderable && m_userTrackRenderable->isRenderingEnabled())
      m_userTrackRenderable->disableRendering();
    return;
  }
  const std::shared_ptr<ResidentLineString3<float>> track = m_navigation->getUserTrack();
  if (!track)
    return;
  if (!m_userTrackRenderable) {
    const INIFile& ini = settings();
    auto trackSettings = std::make_shared<ResidentLineStringRenderSettings>(
        ini.get(SETTING_USER_TRACK_COLOR), ini.get(SETTING_USER_TRACK_HIGHLIGHT_COLOR), 0.5f,
        ini.get(SETTING_USER_TRACK_EXTRUSION_HEIGHT), ini.get(SETTING_USER_TRACK_EXTRUSION_WIDTH),
        ini.get(SETTING_USER_TRACK_CULL_DISTANCE), ini.get(SETTING_USER_TRACK_FADE_DISTANCE),
        ini.get(SETTING_USER_TRACK_ENABLE_SIMPLIFICATION), false);
    const ShapeRenderableID id = createLineStringRenderable(track, trackSettings);
    m_userTrackRenderable = id && m_shapeStage ? m_shapeStage->getShapeRenderableHandle(id) : nullptr;
    if (!m_userTrackRenderable)
      return;
  }
  // The track holds (longitude, latitude, height): a change of its last
  // point is seen against the last one drawn, in the track's own terms.
  const unsigned n = track->getVertexCount();
  if (n > 0) {
    const Vector3<float> last = track->getVertex(n - 1);
    if (n != m_userTrackVertexCount || !(last == m_userTrackLastVertex)) {
      m_userTrackRenderable->updateGeometry();
      m_userTrackVertexCount = n;
      m_userTrackLastVertex = last;
    }
  }
  if (!m_userTrackRenderable->isRenderingEnabled())
    m_userTrackRenderable->enableRendering();
}
