// The shape render stage of the renderer service, made over the first
// terrain, and the forwarding of the shape renderables, picking and the
// user's own track to ShapeRenderables.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/renderer/RendererAdapters.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/terrain/stage/Terrain.h"

// Builds and sets up a complete new stage before it replaces the current one, so a missing terrain
// returns false with the old stage still in place. It makes no GL set-up for the new stage;
// newShapeRenderStageLocked does that when it is the one asking.
bool RenderStageKorvaneRenderer::initializeNewShapeRenderStage() {
  const Terrain* terrain = m_stages.firstTerrain();
  if (!terrain) {
    LOG_ERROR("ShapeRenderStage requires a terrain dataset to initialize.");
    return false;
  }
  Vector3<float> c[8];
  terrain->getCorners(c);
  Vector3<float> sum(0, 0, 0);
  for (const Vector3<float>& corner : c)
    sum = sum + corner;
  // An eighth of the sum is the mean of the eight corners: with four corners at x = 0 and four at
  // x = 8 the sum is 32 and the mean 4.
  const Vector3<float> mean = sum * 0.125f;
  const trDatum datum = terrain->getDatum();
  const GeodCoordT<float> centre = datum.toGeodetic(mean);
  // East, north and normal differ from place to place on a curved datum, so they are taken once,
  // at the middle of the terrain, and serve as the axes for the whole stage.
  const Vector3<float> east = datum.getEastVector(centre), north = datum.getNorthVector(centre),
                       normal = datum.getNormalVector(centre);
  const Matrix3x3T<double> orientation(east.x, east.y, east.z, north.x, north.y, north.z, normal.x, normal.y, normal.z);
  ShapeRenderStage* const old = m_shapes.stage();
  // The origin is the first corner, not the mean; the mean is needed only for the axes. Both
  // origin and axes are computed in float and widened to double here.
  auto stage = std::make_unique<ShapeRenderStage>(Vector3<double>(c[0].x, c[0].y, c[0].z), orientation,
                                                  m_geography->getRenderSpaceDatum());
  const INIFile& ini = settings();
  std::vector<std::string> folders;
  for (const auto& folder : m_configuration->getPaths().getSearchPaths(PathConfig::FontFolder))
    folders.push_back(folder.string());
  // A font failure is logged and no more: the stage is still installed and the function still
  // returns true.
  if (!stage->initializeFontRenderer(folders, ini.getGroup<std::string>(SETTING_ALTERNATIVE_FONT.getKey()),
                                     ini.get(SETTING_FIXED_FONT_SIZE), 96, 96))
    LOG_ERROR("Font renderer initialization failed.");
  stage->setImageLoader(new AssetBasedImageLoader(m_assetLoader));
  // Orientation and pixel scale are set while the stage is still local, so it is not handed over
  // half configured.
  stage->setDisplayOrientation(orientationCode(m_displayInformation->getOrientation()));
  stage->setPixelScale(m_dpiScale);
  // This has to come before the move below, which empties the local pointer and would make
  // stage.get() null. The old stage was fetched earlier for the same reason: the list is told of
  // both before m_shapes changes over.
  m_stages.listShapes(old, stage.get());
  m_shapes.setStage(std::move(stage));
  LOG_INFO(10, "Successfully initialized new shape render stage.");
  return true;
}

// Answers the present stage or makes one on first need, and null when there is no terrain to make
// it from. GL set-up happens only for a stage made in this very call and only with a render
// manager; a stage that already exists is returned as it is. pickShapeRenderable calls it with the
// frame lock held.
ShapeRenderStage* RenderStageKorvaneRenderer::newShapeRenderStageLocked() {
  if (!m_shapes.stage() && initializeNewShapeRenderStage() && m_renderManager)
    m_shapes.stage()->initializeGLContext(m_renderManager);
  return m_shapes.stage();
}

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::pickShapeRenderable(unsigned int x, unsigned int y,
                                                                               unsigned int radius) {
  // Taken before the render manager is looked at and held through the pick, so the check and the
  // use see the same state.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  // The order matters: without a render manager no stage is built at all. An empty result can
  // therefore also mean that the renderer is not ready yet.
  if (!m_renderManager || !newShapeRenderStageLocked())
    return {};
  return m_shapes.pick(*m_renderManager, m_stages.terrain(), x, y, radius);
}

ShapeRenderableID RenderStageKorvaneRenderer::createLineStringRenderable(std::shared_ptr<LineString3<float>> line) {
  // The arguments read as in updateUserTrack: colour, highlight colour, 0.5, extrusion height 50,
  // width 20, cull distance 60000, fade distance 50000, no simplification. The fade distance is
  // thus 10000 below the cull distance.
  return createLineStringRenderable(std::move(line), std::make_shared<ResidentLineStringRenderSettings>(
                                                         Vector4<float>(1, 1, 1, 1), Vector4<float>(1, 0.95f, 0.25f, 1),
                                                         0.5f, 50.0f, 20.0f, 60000.0f, 50000.0f, false, false));
}

// Both pointers are moved on, which spares a reference count, but a caller that kept its own copy
// still shares the same line and settings objects. Like the forwarders after it, this takes no
// frame lock here and does not make a missing stage.
ShapeRenderableID
RenderStageKorvaneRenderer::createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                                       std::shared_ptr<LineStringRenderSettings> settings) {
  return m_shapes.createLineString(std::move(line), std::move(settings));
}

// The three unnamed strings after the label are not passed on, so what a caller puts there has no
// effect. Longitude comes before latitude, in the call as in the parameters.
ShapeRenderableID RenderStageKorvaneRenderer::createShapeIcon(float longitude, float latitude, const std::string& icon,
                                                              const std::string& label, const std::string&,
                                                              const std::string&, const std::string&, float extent,
                                                              float elevation, float nearCull, float farCull,
                                                              int fontSize, const Vector4<float>& fontColour,
                                                              bool hasLine, bool elevationIsAbsolute) {
  return m_shapes.createIcon(longitude, latitude, icon, label, extent, elevation, nearCull, farCull, fontSize,
                             fontColour, hasLine, elevationIsAbsolute);
}

void RenderStageKorvaneRenderer::updateLineStringRenderable(ShapeRenderableID id,
                                                            std::shared_ptr<LineString3<float>> line) {
  m_shapes.updateLineString(id, std::move(line));
}

void RenderStageKorvaneRenderer::addToParent(ShapeRenderableID parent, ShapeRenderableID child) {
  m_shapes.addToParent(parent, child);
}

bool RenderStageKorvaneRenderer::enableShapeRenderable(ShapeRenderableID id) { return m_shapes.enable(id); }

void RenderStageKorvaneRenderer::disableShapeRenderable(ShapeRenderableID id) { m_shapes.disable(id); }

bool RenderStageKorvaneRenderer::isShapeRenderableEnabled(ShapeRenderableID id) const { return m_shapes.isEnabled(id); }

void RenderStageKorvaneRenderer::deleteShapeRenderable(ShapeRenderableID id) { m_shapes.remove(id); }

void RenderStageKorvaneRenderer::highlightShapeRenderable(ShapeRenderableID id) { m_shapes.highlight(id); }

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::getHighlightedShapeRenderables() const {
  return m_shapes.highlighted();
}

void RenderStageKorvaneRenderer::unhighlightShapeRenderables() { m_shapes.unhighlightAll(); }

void RenderStageKorvaneRenderer::unhighlightShapeRenderable(ShapeRenderableID id) { m_shapes.unhighlight(id); }

// Fade and bold go the same way: each call names one ShapeStyle flag, the last argument switches
// it on or off, and the query asks for that same flag.
void RenderStageKorvaneRenderer::enableShapeFade(ShapeRenderableID id) {
  m_shapes.setFlags(id, ShapeStyle::Fade, true);
}

void RenderStageKorvaneRenderer::disableShapeFade(ShapeRenderableID id) {
  m_shapes.setFlags(id, ShapeStyle::Fade, false);
}

bool RenderStageKorvaneRenderer::isShapeFadeEnabled(ShapeRenderableID id) const {
  return m_shapes.hasFlags(id, ShapeStyle::Fade);
}

void RenderStageKorvaneRenderer::enableShapeBold(ShapeRenderableID id) {
  m_shapes.setFlags(id, ShapeStyle::Bold, true);
}

void RenderStageKorvaneRenderer::disableShapeBold(ShapeRenderableID id) {
  m_shapes.setFlags(id, ShapeStyle::Bold, false);
}

bool RenderStageKorvaneRenderer::isShapeBoldEnabled(ShapeRenderableID id) const {
  return m_shapes.hasFlags(id, ShapeStyle::Bold);
}

// The answer is a reference and not a copy; a caller that needs the style beyond later changes to
// the shapes copies it.
const ShapeStyle& RenderStageKorvaneRenderer::getShapeStyle(ShapeRenderableID id) const { return m_shapes.style(id); }

void RenderStageKorvaneRenderer::setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) {
  m_shapes.setStyle(id, style);
}

bool RenderStageKorvaneRenderer::isShapeVisible(ShapeRenderableID id) const { return m_shapes.isVisible(id); }

std::uint64_t RenderStageKorvaneRenderer::shapeVisibilityGeneration() const {
  return m_shapes.visibleSetGeneration();
}

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::listVisibleShapeRenderables() const {
  return m_shapes.listVisible();
}

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::listShapeRenderablesMadeAfter(ShapeRenderableID after) const {
  return m_shapes.listMadeAfter(after);
}

float RenderStageKorvaneRenderer::getEstimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const {
  return m_shapes.estimatedDistance(id, from);
}

// Works with the camera as navigation gives it at the moment of the call, so a position kept by
// the caller no longer fits once the camera has moved.
bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x, float& y) const {
  return m_shapes.suggestMarkerPosition(m_navigation->getCamera(), id, x, y);
}

// The same with a point to stay near: nearX and nearY go in by value, while x and y carry the
// result out.
bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float nearX, float nearY,
                                                                      float& x, float& y) const {
  return m_shapes.suggestMarkerPosition(m_navigation->getCamera(), id, nearX, nearY, x, y);
}

float RenderStageKorvaneRenderer::getShapeZScale() const { return m_shapes.zScale(); }

// The limit is strict: a resolution of 31 counts as map data, 32 does not. Without a terrain the
// first half is false and nothing is asked of it.
bool RenderStageKorvaneRenderer::hasMapData(const GeodCoordT<float>& position) const {
  return m_stages.terrain() && m_stages.terrain()->getHighestTerrainResolution(position, true) < 32;
}

// Differs from hasMapData only in the false passed as second argument. The limit of 32 is written
// out in both, so a change to it has to be made twice.
bool RenderStageKorvaneRenderer::hasOfflineMapData(const GeodCoordT<float>& position) const {
  return m_stages.terrain() && m_stages.terrain()->getHighestTerrainResolution(position, false) < 32;
}

// Has three outcomes: without tracking the track is hidden; with tracking but no track yet nothing
// is touched, and whatever was shown before stays; otherwise the track is shown.
void RenderStageKorvaneRenderer::updateUserTrack() {
  // One view is held for the whole call, so the tracking flag and the track come from the same
  // object.
  const std::shared_ptr<const NavigationAPI::UserView> user = m_navigation->getUserView();
  if (!user->tracking) {
    m_shapes.hideUserTrack();
    return;
  }
  const std::shared_ptr<ResidentLineString3<float>> track = user->track;
  if (!track)
    return;
  // The settings are passed as a function, so the configuration is read only if showUserTrack
  // calls it. It captures this and must not be kept beyond the renderer's life.
  m_shapes.showUserTrack(track, [this]() -> std::shared_ptr<LineStringRenderSettings> {
    const INIFile& ini = settings();
    // Two values are fixed here rather than configured: the 0.5 and the final false. The distances
    // go in with cull first, 1000000 and then 400000 by default; both are floats, so the compiler
    // would not notice a swap.
    return std::make_shared<ResidentLineStringRenderSettings>(
        ini.get(SETTING_USER_TRACK_COLOR), ini.get(SETTING_USER_TRACK_HIGHLIGHT_COLOR), 0.5f,
        ini.get(SETTING_USER_TRACK_EXTRUSION_HEIGHT), ini.get(SETTING_USER_TRACK_EXTRUSION_WIDTH),
        ini.get(SETTING_USER_TRACK_CULL_DISTANCE), ini.get(SETTING_USER_TRACK_FADE_DISTANCE),
        ini.get(SETTING_USER_TRACK_ENABLE_SIMPLIFICATION), false);
  });
}
