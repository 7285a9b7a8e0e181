/*
 * Stands between callers and one replaceable shape stage: almost every method fetches the stage
 * pointer through stage(), which locks only for the read, and then calls the stage unlocked.
 * Without a stage, calls do nothing or return a neutral value, and some log an error. setStage()
 * wires the stage to the height field before publishing it and forgets the user's track, whose
 * handle belongs to the old stage. Picking wraps its own begin and end of frame around a depth
 * pass of the terrain and the shapes' id pass. The user's track is made on first showing and
 * afterwards only updated, hidden or shown again.
 */
#include "engine/renderer/ShapeRenderables.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

using korvaneGL::gl;

namespace {
const char* const kNoStage = "Tried to create linestring without renderstage.";
const char* const kWGS84 = "+proj=longlat +datum=wgs84 +ellps=wgs84";
} // namespace

ShapeRenderables::ShapeRenderables(std::shared_ptr<GeoProcessingAPI> geoProcessing)
    : m_geoProcessing(std::move(geoProcessing)) {}

ShapeRenderables::~ShapeRenderables() = default;

void ShapeRenderables::setStage(std::unique_ptr<ShapeRenderStage> stage) {
  if (stage && m_geoProcessing) {
    // Lines laid onto the terrain follow it between their points when drawn.
    // Their points lie on the height field; the terrain draws it flat
    // between its samples, and so are the lines.
    std::weak_ptr<GeoProcessingAPI> geoProcessing = m_geoProcessing;
    // Makes one sampler for the height field (false) and one for the terrain as drawn (true). The
    // samplers stay with the stage, so they hold the service weakly and do not keep it alive; each
    // call locks it again and answers false once it is gone.
    const auto heights = [geoProcessing](bool drawn) {
      return [geoProcessing, drawn](double longitude, double latitude, float& height) {
        const std::shared_ptr<GeoProcessingAPI> field = geoProcessing.lock();
        // The sampler is called with longitude first, but the coordinate takes latitude first.
        const GeodCoordT<float> at(static_cast<float>(latitude), static_cast<float>(longitude));
        return field && (drawn ? field->getDrawnTerrainSample(at, height) : field->getHeightFieldSample(at, height));
      };
    };
    const auto revision = [geoProcessing]() -> std::uint64_t {
      const std::shared_ptr<GeoProcessingAPI> field = geoProcessing.lock();
      return field ? field->heightFieldRevision() : 0;
    };
    // Set before the stage is published below, so that no other thread can get the new stage
    // without its ground.
    stage->setGround({heights(false), heights(true), revision});
  }
  // Declared before the lock, so it is destroyed after the lock is released: the old stage's
  // destructor runs without m_mutex held.
  std::unique_ptr<ShapeRenderStage> old;
  std::lock_guard<std::mutex> lock(m_mutex);
  old = std::move(m_stage);
  m_stage = std::move(stage);
  // The track's renderable went with the old stage.
  m_userTrack = nullptr;
  // With the count at 0, the first track with points drawn on the new stage counts as changed,
  // whatever its last point.
  m_userTrackVertexCount = 0;
  m_userTrackLastVertex = Vector3<float>();
}

// The lock covers the read of the pointer, not its use. The stage remains owned here, so the
// result is good only until setStage() replaces it.
ShapeRenderStage* ShapeRenderables::stage() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stage.get();
}

void ShapeRenderables::setMinimumIconHeightFactor(float factor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_minimumIconHeightFactor = factor;
}

// The settings are read out once, here; the stage gets the single values and not the settings
// object. Null settings are handled like a missing stage: error logged, id 0.
ShapeRenderableID ShapeRenderables::createLineString(std::shared_ptr<LineString3<float>> line,
                                                     std::shared_ptr<LineStringRenderSettings> s) {
  ShapeRenderStage* shapes = stage();
  if (!shapes || !s) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  return shapes->addLinestring(std::move(line), s->getColor(), s->getHighlightColor(), s->getExtrusionOpacity(),
                               s->getExtrusionHeight(), s->getExtrusionWidth(), s->getCullDistance(),
                               s->getFadeDistance(), s->enableSimplification(), s->isDisconnected());
}

ShapeRenderableID ShapeRenderables::createIcon(float longitude, float latitude, const std::string& icon,
                                               const std::string& label, float extent, float elevation, float nearCull,
                                               float farCull, int fontSize, const Vector4<float>& fontColour,
                                               bool hasLine, bool elevationIsAbsolute) {
  ShapeRenderStage* shapes = nullptr;
  float minimumHeightFactor = 0;
  {
    // Stage and factor are read under one lock, so they belong to the same moment, and the lock is
    // gone before the stage is called.
    std::lock_guard<std::mutex> lock(m_mutex);
    shapes = m_stage.get();
    minimumHeightFactor = m_minimumIconHeightFactor;
  }
  if (!shapes) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  Vector3<float> point(longitude, latitude, elevation);
  if (m_geoProcessing) {
    // The service projects lines, so the point travels as a line of one vertex. Unless exactly one
    // vertex comes back, the point keeps the height it was given.
    const ResidentLineString3<float> line(std::vector<Vector3<float>>{point}, kWGS84);
    const auto projected = m_geoProcessing->projectOntoHeightfield(line, 1.0f);
    if (projected && projected->getVertexCount() == 1)
      point = projected->getVertex(0);
  }
  if (!elevationIsAbsolute)
    elevation -= point.z;
  // The stage's z scale is divided out of the height: 300 at a scale of 1.5 is handed over as 200.
  point.z /= shapes->getZScale();
  // Built only to be asked for the default expected icon height and icons per screen column passed
  // below.
  const ResidentIconRenderSettings defaults(0, 0, 0, 0, "", 0, Vector4<float>(), false, 0);
  auto at = std::make_shared<ResidentPoint3<float>>(point, kWGS84);
  // The label is passed on only when no icon is named; with an icon the text is empty.
  return shapes->addShapeIcon(at, icon, icon.empty() ? label : std::string(), extent, elevation, nearCull, farCull,
                              "arial", fontSize, fontColour, hasLine, minimumHeightFactor,
                              defaults.getExpectedIconHeight(), defaults.getIconsPerScreenColumn());
}

void ShapeRenderables::updateLineString(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) {
  if (ShapeRenderStage* shapes = stage())
    shapes->updateLinestring(id, std::move(line));
}

void ShapeRenderables::addToParent(ShapeRenderableID parent, ShapeRenderableID child) {
  ShapeRenderStage* shapes = stage();
  if (!shapes) {
    LOG_ERROR(kNoStage);
    return;
  }
  shapes->addToParent(parent, child);
}

bool ShapeRenderables::enable(ShapeRenderableID id) {
  ShapeRenderStage* shapes = stage();
  if (!shapes)
    return true;
  // Asked first, so that an unknown id is reported to the caller instead of being passed on to be
  // enabled.
  if (!shapes->getShapeRenderableHandle(id))
    return false;
  shapes->enableRendering(id);
  return true;
}

void ShapeRenderables::disable(ShapeRenderableID id) {
  if (ShapeRenderStage* shapes = stage())
    shapes->disableRendering(id);
}

bool ShapeRenderables::isEnabled(ShapeRenderableID id) const {
  const ShapeRenderStage* shapes = stage();
  return shapes && shapes->isRenderingEnabled(id);
}

void ShapeRenderables::remove(ShapeRenderableID id) {
  if (ShapeRenderStage* shapes = stage())
    shapes->deleteShapeRenderable(id);
}

void ShapeRenderables::highlight(ShapeRenderableID id) {
  if (ShapeRenderStage* shapes = stage())
    shapes->enableHighlight(id);
}

std::vector<ShapeRenderableID> ShapeRenderables::highlighted() const {
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->listHighlightedShapes() : std::vector<ShapeRenderableID>();
}

void ShapeRenderables::unhighlightAll() {
  ShapeRenderStage* shapes = stage();
  if (!shapes)
    return;
  for (ShapeRenderableID id : shapes->listHighlightedShapes())
    shapes->disableHighlight(id);
}

void ShapeRenderables::unhighlight(ShapeRenderableID id) {
  if (ShapeRenderStage* shapes = stage())
    shapes->disableHighlight(id);
}

void ShapeRenderables::setFlags(ShapeRenderableID id, ShapeStyle::Flags flags, bool on) {
  if (ShapeRenderStage* shapes = stage())
    shapes->setShapeStyleFlags(id, flags, on);
}

bool ShapeRenderables::hasFlags(ShapeRenderableID id, ShapeStyle::Flags flags) const {
  const ShapeRenderStage* shapes = stage();
  return shapes && shapes->getShapeStyle(id).hasFlags(flags);
}

const ShapeStyle& ShapeRenderables::style(ShapeRenderableID id) const {
  // The result is a reference, so the style returned without a stage has to outlive the call;
  // hence the static.
  static const ShapeStyle none;
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->getShapeStyle(id) : none;
}

void ShapeRenderables::setStyle(ShapeRenderableID id, const ShapeStyle& style) {
  if (ShapeRenderStage* shapes = stage())
    shapes->setShapeStyle(id, style);
}

bool ShapeRenderables::isVisible(ShapeRenderableID id) const {
  const ShapeRenderStage* shapes = stage();
  return shapes && shapes->isVisible(id);
}

std::uint64_t ShapeRenderables::visibleSetGeneration() const {
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->visibleSetGeneration() : 0;
}

std::vector<ShapeRenderableID> ShapeRenderables::listVisible() const {
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->listVisible() : std::vector<ShapeRenderableID>();
}

std::vector<ShapeRenderableID> ShapeRenderables::listMadeAfter(ShapeRenderableID after) const {
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->listMadeAfter(after) : std::vector<ShapeRenderableID>();
}

float ShapeRenderables::estimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const {
  const ShapeRenderStage* shapes = stage();
  return shapes ? shapes->getEstimatedDistance(id, from) : -1.0f;
}

// x and y are written only on success; after false they still hold what the caller put there.
bool ShapeRenderables::suggestMarkerPosition(const Camera& camera, ShapeRenderableID id, float& x, float& y) const {
  ShapeRenderStage* shapes = stage();
  Vector2<float> out;
  if (!shapes || !shapes->suggestMarkerPosition(camera, id, out))
    return false;
  x = out.x;
  y = out.y;
  return true;
}

bool ShapeRenderables::suggestMarkerPosition(const Camera& camera, ShapeRenderableID id, float nearX, float nearY,
                                             float& x, float& y) const {
  ShapeRenderStage* shapes = stage();
  Vector2<float> out;
  if (!shapes || !shapes->suggestMarkerPosition(camera, Vector2<float>(nearX, nearY), id, out))
    return false;
  x = out.x;
  y = out.y;
  return true;
}

float ShapeRenderables::zScale() const {
  const ShapeRenderStage* shapes = stage();
  if (!shapes) {
    LOG_ERROR(kNoStage);
    return 0;
  }
  return shapes->getZScale();
}

void ShapeRenderables::setStageMakers(StageMakers makers) { m_makers = std::move(makers); }

// Without a maker this falls back to the stage at hand, which may be null.
ShapeRenderStage* ShapeRenderables::getNewShapeRenderStage() {
  return m_makers.shapeStage ? m_makers.shapeStage() : stage();
}

shp::SHPShapefileRenderer* ShapeRenderables::getShapeRenderStage() {
  return m_makers.shapefileStage ? m_makers.shapefileStage() : nullptr;
}

// The lower edges are compared before subtracting because unsigned values would wrap: x = 3 with
// radius 5 gives 0 to 8. The upper edges are not clipped to the viewport here.
void ShapeRenderables::pickRectangle(unsigned x, unsigned y, unsigned radius, unsigned rectangle[4]) {
  rectangle[0] = x >= radius ? x - radius : 0;
  rectangle[1] = y >= radius ? y - radius : 0;
  rectangle[2] = x + radius;
  rectangle[3] = y + radius;
}

// The stage prepares the rectangle, the terrain lays down its depth there, and the shapes are then
// drawn and read back as ids against that depth. An empty result means no stage, a refused setup
// or nothing hit.
std::vector<ShapeRenderableID> ShapeRenderables::pick(RenderManager& manager, TerrainRenderStage* terrain, unsigned x,
                                                      unsigned y, unsigned radius) {
  ShapeRenderStage* shapes = stage();
  if (!shapes)
    return {};
  unsigned r[4];
  pickRectangle(x, y, radius, r);
  unsigned x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3]; // the stage may clip them
  // Picking runs after the frame, whose end restored the caller's GL state:
  // it starts from the frame's own state (depth test on), or terrain would
  // hide nothing.
  manager.beginFrame();
  std::vector<ShapeRenderableID> picked;
  manager.disableVertexArrays();
  if (shapes->setupPicking(x0, y0, x1, y1)) {
    auto& f = gl();
    // Colour writes are off while the terrain is drawn, so it leaves only depth and its colours
    // cannot be mistaken for ids.
    f.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (terrain)
      terrain->rerenderZBuffer(x0, y0, x1, y1);
    // Needed before the shapes' pass, which has to write its id colours.
    f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    picked = shapes->pickShapeID(x0, y0, x1, y1);
  }
  // Reached also when the setup was refused, so that each beginFrame() above has its endFrame().
  manager.endFrame();
  return picked;
}

// Only switches the drawing off. The handle is kept, so showUserTrack() can switch the same
// renderable on again without making a new one.
void ShapeRenderables::hideUserTrack() {
  ShapeRenderableHandle* track = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    track = m_userTrack;
  }
  if (track && track->isRenderingEnabled())
    track->disableRendering();
}

void ShapeRenderables::showUserTrack(const std::shared_ptr<ResidentLineString3<float>>& track,
                                     const std::function<std::shared_ptr<LineStringRenderSettings>()>& settings) {
  // A unique_lock, since the mutex is dropped and retaken around the calls below:
  // createLineString() and stage() lock it themselves, and it is not recursive.
  std::unique_lock<std::mutex> lock(m_mutex);
  ShapeRenderableHandle* handle = m_userTrack;
  lock.unlock();
  if (!handle) {
    // The settings are asked for only when the track has to be made. If that fails, m_userTrack
    // stays null and the next call tries again.
    const ShapeRenderableID id = createLineString(track, settings());
    ShapeRenderStage* shapes = stage();
    handle = id && shapes ? shapes->getShapeRenderableHandle(id) : nullptr;
    if (!handle)
      return;
    lock.lock();
    m_userTrack = handle;
    lock.unlock();
  }
  // The track holds (longitude, latitude, height): a change of its last
  // point is seen against the last one drawn, in the track's own terms.
  const unsigned n = track->getVertexCount();
  if (n > 0) {
    const Vector3<float> last = track->getVertex(n - 1);
    lock.lock();
    // Only the count and the last point are compared, which relies on the track changing at its
    // end: 10 points growing to 11, or 10 points whose last one moved, both rebuild the geometry.
    const bool changed = n != m_userTrackVertexCount || !(last == m_userTrackLastVertex);
    m_userTrackVertexCount = n;
    m_userTrackLastVertex = last;
    lock.unlock();
    if (changed)
      handle->updateGeometry();
  }
  // Brings the track back after hideUserTrack(), also when its points have not changed.
  if (!handle->isRenderingEnabled())
    handle->enableRendering();
}
