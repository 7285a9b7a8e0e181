/*
 * Keeps a stage's lines, icons and group nodes in a registry keyed by id, and answers for their
 * state, hierarchy, visibility, positions and textures. A new renderable goes through enter, which
 * links it into the list of its kind and pairs it with a handle; later calls find that handle by
 * id, and deletion runs down through its children. Coordinates go from a PROJ.4 system to geodetic
 * WGS84, then into the render space, and end as floats relative to m_centre. A recursive mutex
 * guards the registry and the lists, so methods may call each other while holding it.
 */
#include "engine/shapes/render/ShapeRenderStage.h"

#include "engine/foundation/util/FileScanner.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/image/ImageBuffer.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontAllocator.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineBuildThread.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/Proj4Text.h"
#include "engine/shapes/render/ShapeRenderableHandleT.h"
#include "engine/terrain/texture/TextureMap.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>

// The last id given out, shared by the stages. Ids count from 1, which leaves 0 free to mean a
// refused add or the parent of a root.
ShapeRenderableID ShapeRenderStage::s_CurrentRenderableID = 0;

namespace {

// getShapeStyle returns a reference, so an unknown id needs a style that outlives the call.
const ShapeStyle s_defaultStyle;

// Silences GDAL's own error output for a scope; the callers here log a message with the SRS
// instead. Each push needs exactly one pop on the same thread, which is why the guard cannot be
// copied.
class QuietGdal {
public:
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

} // namespace

ShapeRenderStage::ShapeRenderStage(const Vector3<double>& centre,
                                   const Matrix3x3T<double>& orientation, const trDatum& datum) {
  enabled = true;
  setupLocalCartesianRenderspace(centre, orientation, datum);
}

ShapeRenderStage::~ShapeRenderStage() {
  // Its running job takes the stage's lock: not held here.
  m_lineBuilds.reset();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Undo the hierarchy first, so no handle reaches a destroyed one.
  for (auto& entry : m_registry)
    entry.second.handle->setParent(nullptr);
  // Destroying a handle unlinks its renderable from the stage's lists, so the handles go while the
  // renderables still exist.
  for (auto& entry : m_registry)
    entry.second.handle.reset();
  // These hold bare pointers to renderables the registry owns, so they are emptied before it is.
  m_visibleLineStrings.clear();
  m_visibleIcons.clear();
  m_registry.clear();
  destroyTextures();
}

void ShapeRenderStage::setupLocalCartesianRenderspace(const Vector3<double>& centre,
                                                      const Matrix3x3T<double>& orientation,
                                                      const trDatum& datum) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    trProjection projection;
    projection.datum = datum;
    const GeodCoordT<double> origin = datum.toGeodetic(centre);
    m_renderSpaceTransform = std::make_unique<RenderSpaceTransform>(projection, origin);
    // The centre stays in double so that positions can be taken relative to it before they are
    // narrowed. At 6,378,137 m from the origin neighbouring floats lie 0.5 m apart; at 1,000 m
    // from the centre they lie about 0.00006 m apart.
    m_centre = centre;
    for (int i = 0; i < 9; ++i)
      m_localOrientation.s[i] = static_cast<float>(orientation.s[i]);
  }
  // Geometry built so far is relative to the former centre, so lines and icons alike have to be
  // built again.
  invalidateGeometry();
}

// ---------------------------------------------------------------- GL context

void ShapeRenderStage::initializeGLContext(RenderManager* manager) { m_renderManager = manager; }

bool ShapeRenderStage::isGLContextInitialized() const { return m_renderManager != nullptr; }

// Calls f on lines and icons, which are different types, so f has to be generic. Group nodes are
// left out, as they have nothing to draw.
template <typename F> void ShapeRenderStage::forEachDrawable(F f) {
  m_lineStrings.forEach(f);
  m_icons.forEach(f);
}

// Gives up what belongs to the GL context while that context still exists; the manager pointer is
// cleared last, and from then on isGLContextInitialized answers false. The registry is not
// touched, so the shapes and their ids outlive the context.
void ShapeRenderStage::deinitializeGLContext() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  forEachDrawable([](auto& drawable) { drawable.releaseGL(); });
  destroyTextures();
  m_picking.release();
  if (m_fontEngine)
    m_fontEngine->clearFontCache();
  m_renderManager = nullptr;
}

void ShapeRenderStage::destroyTextures() {
  // The batch names textures and holds buffers of this context.
  m_batcher.reset();
  // Null entries stand for failed loads and may be deleted like the others. Clearing the map
  // forgets those failures too, so the names are tried again afterwards.
  for (auto& entry : m_iconTextures)
    delete entry.second;
  m_iconTextures.clear();
}

bool ShapeRenderStage::getNearFarPlaneDistances(float&, float&) const { return false; }

bool ShapeRenderStage::onReportProgress(std::pair<float, float>&) const { return false; }

// ---------------------------------------------------------------- settings

void ShapeRenderStage::setImageLoader(ImageLoader* loader) { m_imageLoader.reset(loader); }

bool ShapeRenderStage::initializeFontRenderer(const std::vector<std::string>& fontFolders,
                                              const std::vector<std::string>& alternativeFonts,
                                              unsigned fixedFontSize, int dpiX, int dpiY) {
  m_fontFolders = fontFolders;
  OpenGLFontEngine::initializeEngine(static_cast<unsigned>(dpiX), static_cast<unsigned>(dpiY),
                                     m_fontFolders, new BoostFileScanner, new OpenGLFontAllocator,
                                     0.05f, alternativeFonts);
  // Null until this has run, which is why deinitializeGLContext checks it. The engine is a shared
  // instance that the stage does not own.
  m_fontEngine = &OpenGLFontEngine::getInstance();
  m_fontEngine->setFixedFontSize(fixedFontSize);
  return m_fontEngine != nullptr;
}

void ShapeRenderStage::getLineStringSmoothingParameters(float& support, float& exponent) const {
  support = m_smoothingSupport;
  exponent = m_smoothingExponent;
}

void ShapeRenderStage::enable2DMapRendering(bool on) {
  // The exchange sets the flag and yields its old value in one step, so when two threads switch to
  // the same mode at once, only one of them invalidates the geometry.
  if (m_2DMapRendering.exchange(on) == on)
    return;
  invalidateGeometry();
}

void ShapeRenderStage::setDisplayOrientation(unsigned) {}

void ShapeRenderStage::invalidateGeometry() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  forEachDrawable([](auto& drawable) { drawable.invalidateGeometry(); });
  m_redraw = true;
}

// Replaces the ground that lines follow and notes its revision at this moment; a ground without a
// revision function counts as revision 0. Only lines are told of the change, icons are not.
void ShapeRenderStage::setGround(groundfollowing::Ground ground) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_ground = std::move(ground);
  m_groundRevision = m_ground.revision ? m_ground.revision() : 0;
  invalidateLines();
  m_redraw = true;
}

void ShapeRenderStage::invalidateLines() {
  for (LineStringRenderableExtruded& line : m_lineStrings.active)
    line.groundChanged();
  // Inactive lines are told as well, or one made active later would still carry geometry from the
  // former ground.
  for (LineStringRenderableExtruded& line : m_lineStrings.inactive)
    line.groundChanged();
}

// Starts the build thread on first use. A failed start is remembered, so later calls return null
// at once instead of trying again, and callers have to cope with null. The thread stays the
// stage's own and ends in the destructor.
LineBuildThread* ShapeRenderStage::lineBuilds() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_lineBuilds && !m_lineBuildsFailed) {
    auto builds = std::make_unique<LineBuildThread>();
    if (builds->start())
      m_lineBuilds = std::move(builds);
    else
      m_lineBuildsFailed = true;
  }
  return m_lineBuilds.get();
}

// Returned by value, so the caller can go on using its copy after the lock is released, even if
// setGround replaces the member meanwhile.
groundfollowing::Ground ShapeRenderStage::ground() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_ground;
}

// ---------------------------------------------------------------- registry

ShapeRenderableID ShapeRenderStage::nextID() {
  // Shared by every stage; each takes it under its own mutex, so the
  // counter itself is atomic.
  static std::mutex counterMutex;
  std::lock_guard<std::mutex> lock(counterMutex);
  return ++s_CurrentRenderableID;
}

// Takes ownership of a new renderable and makes it known to the stage; the caller holds m_mutex.
// The registry keeps the renderable and its handle by pointer, so both stay at their addresses
// when the map changes, which the handle's reference and the linked list rely on.
template <typename T>
ShapeRenderableID ShapeRenderStage::enter(T* renderable, ShapeRenderableLists<T>& lists) {
  // Owned from the first line on, so an exception further down does not leak it.
  std::unique_ptr<T> owned(renderable);
  const ShapeRenderableID id = renderable->getID();
  // Made before the renderable is linked: from then on the handle unlinks it.
  auto handle = std::make_unique<ShapeRenderableHandleT<T>>(*renderable, m_mutex, lists, m_redraw, true);
  lists.active.push_back(*renderable);
  m_redraw = true;
  renderable->setHandle(handle.get());
  renderable->setRenderingEnabled(true);
  renderable->setHighlighted(false);
  Registered& registered = m_registry[id];
  registered.handle = std::move(handle);
  registered.renderable = std::move(owned);
  // The deleted ones go once they are half of the list: its size stays
  // within twice the living renderables.
  if (m_made.size() >= 2 * m_registry.size() + 1024)
    m_made.erase(std::remove_if(m_made.begin(), m_made.end(),
                                [this](ShapeRenderableID made) { return !m_registry.count(made); }),
                 m_made.end());
  // listMadeAfter searches this list by bisection and needs it ascending. An id below the last one
  // only raises the flag, and the sort waits until the list is asked for: 5 after 7 raises it, 8
  // after 7 does not.
  if (!m_made.empty() && id < m_made.back())
    m_madeUnordered = true;
  // With 100 registered renderables the clean-up above begins at 2 * 100 + 1024 = 1224 listed ids.
  // The new id is already registered but joins the list only here.
  m_made.push_back(id);
  return id;
}

ShapeRenderableID ShapeRenderStage::addLinestring(std::shared_ptr<LineString3<float>> geometry,
                                                  const Vector4<float>& color,
                                                  const Vector4<float>& highlightColor,
                                                  float extrusionOpacity, float extrusionHeight,
                                                  float extrusionWidth, float cullDistance,
                                                  float fadeDistance, bool simplify,
                                                  bool disconnected) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!geometry) {
    LOG_ERROR("Failed condition: lineStringGeometry != 0");
    return 0;
  }
  // The id is drawn after the check, so a refused line uses none up.
  auto* line = new LineStringRenderableExtruded(
      std::move(geometry), color, highlightColor, extrusionOpacity, extrusionHeight, extrusionWidth,
      cullDistance, fadeDistance, simplify, disconnected, nextID(), *this);
  return enter(line, m_lineStrings);
}

void ShapeRenderStage::updateLinestring(ShapeRenderableID id,
                                        std::shared_ptr<LineString3<float>> geometry) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  // An id that is unknown or belongs to an icon or a group changes no geometry; the redraw is
  // requested all the same.
  if (found != m_registry.end())
    if (auto* line = dynamic_cast<LineStringRenderableExtruded*>(found->second.renderable.get()))
      line->update(std::move(geometry));
  m_redraw = true;
}

ShapeRenderableID ShapeRenderStage::addShapeIcon(std::shared_ptr<Point3<float>> point,
                                                 const std::string& iconName,
                                                 const std::string& label,
                                                 std::shared_ptr<IconRenderSettings> settings) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // An icon without a position or settings would fail at every draw.
  if (!point) {
    LOG_ERROR("Failed condition: point");
    return 0;
  }
  if (!settings) {
    LOG_ERROR("Failed condition: settings");
    return 0;
  }
  auto* icon =
      new IconRenderable(std::move(point), iconName, label, std::move(settings), nextID(), *this);
  return enter(icon, m_icons);
}

ShapeRenderableID ShapeRenderStage::addShapeIcon(
    std::shared_ptr<Point3<float>> point, const std::string& iconName, const std::string& label,
    float iconExtent, float iconElevationAGL, float nearCullDistance, float farCullDistance,
    const std::string& fontName, int fontSize, const Vector4<float>& fontColor, bool hasLine,
    float minimumIconHeightFactor, float expectedIconHeight, float iconsPerScreenColumn) {
  // An icon added this way gets a settings object of its own, whereas callers of the other
  // overload may share one among several icons. No lock is needed yet, since nobody else can see
  // the object.
  auto settings = std::make_shared<ResidentIconRenderSettings>(
      iconExtent, iconElevationAGL, nearCullDistance, farCullDistance, fontName, fontSize,
      fontColor, hasLine, minimumIconHeightFactor);
  settings->setExpectedIconHeight(expectedIconHeight);
  settings->setIconsPerScreenColumn(iconsPerScreenColumn);
  return addShapeIcon(std::move(point), iconName, label, std::move(settings));
}

bool ShapeRenderStage::setBlendingIconNamesForShapeIcon(ShapeRenderableID id,
                                                        const std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return false;
  // The cast yields null for a line or a group, so such an id gives false just as an unknown one
  // does.
  auto* icon = dynamic_cast<IconRenderable*>(found->second.renderable.get());
  return icon && icon->setBlendingIconNames(names);
}

ShapeRenderableID ShapeRenderStage::addGroupNode() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A group is a plain ShapeRenderable: it has an id and a handle and can be a parent, but takes
  // no part in drawing.
  return enter(new ShapeRenderable(nextID(), *this), m_groups);
}

void ShapeRenderStage::addToParent(ShapeRenderableID parent, ShapeRenderableID child) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ShapeRenderableHandle* parentHandle = getShapeRenderableHandle(parent);
  ShapeRenderableHandle* childHandle = getShapeRenderableHandle(child);
  if (!parentHandle || !childHandle)
    return;
  // A cycle would make every subtree operation recurse without end. Only a
  // child with children of its own can be an ancestor of the parent: a new
  // renderable (the common case) needs no walk up the parent's chain.
  const bool mayBeAncestor = parent == child || !childHandle->getChildren().empty();
  // Climbs from the intended parent towards the root, looking for the child. With 1 above 2 above
  // 3, making 1 a child of 3 visits 3, 2 and 1, meets the child and is refused. A missing handle
  // ends the climb as a root does.
  for (ShapeRenderableID up = parent; mayBeAncestor && up != 0;) {
    if (up == child) {
      LOG_ERROR("Refused to make shape renderable " << child << " a descendant of itself.");
      return;
    }
    ShapeRenderableHandle* handle = getShapeRenderableHandle(up);
    up = handle ? handle->getParent() : 0;
  }
  childHandle->setParent(parentHandle);
}

// The handle stays the registry's and is gone once the renderable is deleted, so it should not be
// kept beyond the lock. Since 0 is not a registered id, the parent of a root can be looked up
// without a check and gives null.
ShapeRenderableHandle* ShapeRenderStage::getShapeRenderableHandle(ShapeRenderableID id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  return found == m_registry.end() ? nullptr : found->second.handle.get();
}

bool ShapeRenderStage::deleteShapeRenderable(ShapeRenderableID id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_registry.count(id))
    return false;
  const bool deleted = deleteRecursively(id);
  if (deleted)
    m_redraw = true;
  return deleted;
}

// Removes one node and then its subtree; the caller holds m_mutex. The result is true only if each
// node reached was registered and still had both its handle and its renderable.
bool ShapeRenderStage::deleteRecursively(ShapeRenderableID id) {
  std::vector<ShapeRenderableID> children;
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return false;
  Registered& registered = found->second;
  // Both flags are taken before the erase below, after which the reference to the entry is dead.
  const bool hadHandle = registered.handle != nullptr;
  if (hadHandle) {
    if (ShapeRenderableHandle* parent = getShapeRenderableHandle(registered.handle->getParent()))
      parent->removeChild(id);
    // Copied out, because the handle that knows the children is destroyed on the next line.
    children = registered.handle->getChildren();
    // The handle goes before the renderable, which it still has to unlink from its list.
    registered.handle.reset();
  }
  const bool hadRenderable = registered.renderable != nullptr;
  // The visible list holds a bare pointer, which must be gone before the erase destroys the
  // renderable.
  if (hadRenderable)
    unsetVisible(registered.renderable.get());
  m_registry.erase(found);
  bool all = hadHandle && hadRenderable;
  // The recursive call stands to the left of the &&, so the remaining children are deleted even
  // after one has failed. This node's id is no longer registered by then, so a child finds no
  // parent to be removed from.
  for (ShapeRenderableID child : children)
    all = deleteRecursively(child) && all;
  return all;
}

// Takes a renderable out of the visible list of its kind; a group matches neither cast and is left
// alone.
void ShapeRenderStage::unsetVisible(ShapeRenderable* renderable) {
  const auto drop = [this](auto& visible, auto* entry) {
    const auto at = std::find(visible.begin(), visible.end(), entry);
    if (at == visible.end())
      return;
    *at = visible.back();
    // The last entry has filled the gap, so nothing is shifted but the order changes: dropping B
    // from A, B, C, D leaves A, D, C.
    visible.pop_back();
    m_redraw = true;
  };
  if (auto* line = dynamic_cast<LineStringRenderableExtruded*>(renderable))
    drop(m_visibleLineStrings, line);
  else if (auto* icon = dynamic_cast<IconRenderable*>(renderable))
    drop(m_visibleIcons, icon);
}

// ---------------------------------------------------------------- state by id

bool ShapeRenderStage::isRenderingEnabled(ShapeRenderableID id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ShapeRenderableHandle* handle = getShapeRenderableHandle(id);
  return handle && handle->isRenderingEnabled();
}

void ShapeRenderStage::enableRendering(ShapeRenderableID id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (ShapeRenderableHandle* handle = getShapeRenderableHandle(id)) {
    // Asked before the handle changes the state; enabling what is already enabled requests no
    // redraw here.
    if (!handle->isRenderingEnabled())
      m_redraw = true;
    handle->enableRendering();
  }
}

void ShapeRenderStage::disableRendering(ShapeRenderableID id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (ShapeRenderableHandle* handle = getShapeRenderableHandle(id)) {
    // Checked before the change, as in enableRendering.
    if (handle->isRenderingEnabled())
      m_redraw = true;
    handle->disableRendering();
  }
}

void ShapeRenderStage::enableHighlight(ShapeRenderableID id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (ShapeRenderableHandle* handle = getShapeRenderableHandle(id))
    handle->enableHighlighting();
}

void ShapeRenderStage::disableHighlight(ShapeRenderableID id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (ShapeRenderableHandle* handle = getShapeRenderableHandle(id))
    handle->disableHighlighting();
}

const ShapeStyle& ShapeRenderStage::getShapeStyle(ShapeRenderableID id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  return found == m_registry.end() ? s_defaultStyle : found->second.renderable->getStyle();
}

void ShapeRenderStage::setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (ShapeRenderableHandle* handle = getShapeRenderableHandle(id))
    handle->setShapeStyle(style);
}

void ShapeRenderStage::setShapeStyleFlags(ShapeRenderableID id, ShapeStyle::Flags flags, bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return;
  ShapeStyle style = found->second.renderable->getStyle();
  // Only the named bits change, on a copy of the style that then goes through the handle. With
  // style flags 0101 and argument 0110, on gives 0111 and off gives 0001.
  style.flags = on ? (style.flags | flags) : (style.flags & ~flags);
  setShapeStyle(id, style);
}

std::vector<ShapeRenderableID> ShapeRenderStage::listHighlightedShapes() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<ShapeRenderableID> ids;
  for (const auto& entry : m_registry)
    if (entry.second.renderable->isHighlighted())
      ids.push_back(entry.first);
  // Sorted here, so callers get ascending ids whatever order the registry is walked in.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool ShapeRenderStage::isVisible(ShapeRenderableID id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Bisection needs m_visibleIDs in ascending order; whatever fills it has to keep it so.
  return std::binary_search(m_visibleIDs.begin(), m_visibleIDs.end(), id);
}

float ShapeRenderStage::getEstimatedDistance(ShapeRenderableID id,
                                             const Vector3<double>& position) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ShapeRenderableHandle* handle = getShapeRenderableHandle(id);
  // The position is in the same coordinates as m_centre and is made relative to it in double. An
  // unknown id gives -1, which callers must tell apart from a distance.
  return handle ? handle->getEstimatedDistance(position - m_centre) : -1.0f;
}

std::vector<ShapeRenderableID> ShapeRenderStage::listVisible() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<ShapeRenderableID> ids(m_visibleIDs);
  // The list may name an id more than once. As it is sorted, equal ids are neighbours and one pass
  // removes them: 3, 3, 5 becomes 3, 5.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Gives the living renderables whose ids are greater than the given one, in ascending order, so a
// caller that passes the last id it has seen gets just the newer ones.
std::vector<ShapeRenderableID> ShapeRenderStage::listMadeAfter(ShapeRenderableID after) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_madeUnordered) {
    std::sort(m_made.begin(), m_made.end());
    m_madeUnordered = false;
  }
  std::vector<ShapeRenderableID> ids;
  // Deleted ids can linger in m_made, hence the look into the registry. With 4, 7, 9, 12 listed, 9
  // deleted and 7 passed in, the search starts at 9, skips it and returns 12.
  for (auto at = std::upper_bound(m_made.begin(), m_made.end(), after); at != m_made.end(); ++at)
    if (m_registry.count(*at))
      ids.push_back(*at);
  return ids;
}

// The ids come in the order of the visible list, not sorted as those of listVisible are.
std::vector<ShapeRenderableID> ShapeRenderStage::getVisibleLineStrings() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<ShapeRenderableID> ids;
  for (const LineStringRenderableExtruded* line : m_visibleLineStrings)
    ids.push_back(line->getID());
  return ids;
}

std::vector<ShapeRenderableID> ShapeRenderStage::getVisibleIcons() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<ShapeRenderableID> ids;
  for (const IconRenderable* icon : m_visibleIcons)
    ids.push_back(icon->getID());
  return ids;
}

std::vector<LineStringRenderableExtruded*> ShapeRenderStage::getVisibleLineStringRenderables() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The vector is a copy but its pointers are not owned: each is good only until its renderable is
  // deleted, so a caller using them must keep deletion out.
  return m_visibleLineStrings;
}

std::vector<IconRenderable*> ShapeRenderStage::getVisibleIconRenderables() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_visibleIcons;
}

std::vector<ShapeRenderableID> ShapeRenderStage::getActiveLineStrings() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<ShapeRenderableID> ids;
  for (const LineStringRenderableExtruded& line : m_lineStrings.active)
    ids.push_back(line.getID());
  return ids;
}

std::size_t ShapeRenderStage::countLineStrings() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lineStrings.active.size() + m_lineStrings.inactive.size();
}

std::size_t ShapeRenderStage::countIcons() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_icons.active.size() + m_icons.inactive.size();
}

std::size_t ShapeRenderStage::countGroupNodes() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_groups.active.size() + m_groups.inactive.size();
}

// ---------------------------------------------------------------- local render space

Matrix3x3T<float> ShapeRenderStage::getLocalRenderSpaceOrientation() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only the cartesian render space is turned against the local axes; in any other the z axis is
  // already up, in keeping with the normal given below.
  return m_renderSpaceTransform->getRenderSpace() == RENDER_SPACE_CARTESIAN
             ? m_localOrientation
             : Matrix3x3T<float>::identity();
}

Vector3<float> ShapeRenderStage::getLocalRenderSpaceNormal(const Vector3<float>& p) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_renderSpaceTransform->getRenderSpace() != RENDER_SPACE_CARTESIAN)
    return {0, 0, 1};
  // Adding the centre back gives the position from the datum's origin, and its direction is taken
  // as up. This is the direction away from the earth's centre, not the ellipsoid's own normal.
  // With the centre at (6378137, 0, 0), the local point (0, 0, 0) gives (1, 0, 0).
  const Vector3<double> world = Vector3<double>(p) + m_centre;
  const double length = world.length();
  // 2^-52 is the gap between 1.0 and the next double. A point this close to the origin has no
  // usable direction, so the zero vector is returned instead of dividing by almost nothing.
  if (length <= std::ldexp(1.0, -52))
    return {0, 0, 0};
  return Vector3<float>(world / length);
}

// Finds or builds the transformation for a PROJ.4 text. The result belongs to m_transformations
// and must not be deleted by the caller. Null means that the text or the transformation was
// refused; this is not cached, so the next call tries again.
OGRCoordinateTransformation*
ShapeRenderStage::retrieveTransformationToGeodeticWGS84(const std::string& srs) {
  OgrLock lock;
  // The key is the text as given, before it is made canonical, so two spellings of one system have
  // an entry each.
  const auto cached = m_transformations.find(srs);
  if (cached != m_transformations.end())
    return cached->second.get();
  QuietGdal quiet;
  OGRSpatialReference source;
  // Keeps x as easting or longitude and y as northing or latitude on both sides. Without it WGS84
  // may deliver latitude first, and projectToLocalRenderSpace, which reads y as latitude, would
  // swap the two.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (source.importFromProj4(shapetext::canonicalProj4(srs).c_str()) != OGRERR_NONE) {
    LOG_ERROR("Failed to create spatial reference from SRS definition " << srs);
    return nullptr;
  }
  OGRSpatialReference wgs84;
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetWellKnownGeogCS("WGS84");
  std::unique_ptr<OGRCoordinateTransformation> transformation(
      OGRCreateCoordinateTransformation(&source, &wgs84));
  if (!transformation) {
    LOG_ERROR("Failed to create transform from " << srs << " to geodetic WGS84.");
    return nullptr;
  }
  return (m_transformations[srs] = std::move(transformation)).get();
}

namespace {

// Whether the transformation leaves heights unchanged and finds the same
// longitude and latitude at every height: an inverse projection onto the
// WGS84 datum itself, with no datum shift, grid or vertical unit in it.
bool keepsHeights(OGRCoordinateTransformation& transformation, const std::string& srs) {
  // A plain text search is enough, as a needless match only loses the shortcut for stacked points,
  // whereas an overlooked shift would misplace the lower one.
  for (const char* word : {"towgs84", "nadgrids", "geoidgrids", "vunits", "+pm", "+axis", "+geoc"})
    if (srs.find(word) != std::string::npos)
      return false;
  OgrLock lock;
  // A geographic source is turned down as well, and so is a compound one, which brings a vertical
  // system of its own.
  const OGRSpatialReference* source = transformation.GetSourceCS();
  if (!source || !source->IsProjected() || source->IsCompound())
    return false;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Compares only the geographic system beneath the projection: a UTM zone on WGS84 passes, one on
  // another datum does not.
  return source->IsSameGeogCS(&wgs84) != 0;
}

} // namespace

// Does the work for both transformProjectedToLocalRenderSpace overloads. The x, y and z arrays
// serve as scratch and are overwritten with geodetic values, even when the call fails; out needs
// room for n points and is written only after the transformation has succeeded.
bool ShapeRenderStage::projectToLocalRenderSpace(std::size_t n, double* x, double* y, double* z,
                                                 Vector3<float>* out, const std::string& srs) {
  // The stage's lock before OGR's: the render space may be set up anew.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  OGRCoordinateTransformation* transformation = nullptr;
  // Runs of calls with the same SRS skip the map lookup and OGR's lock.
  if (m_lastTransformation && srs == m_lastSrs) {
    transformation = m_lastTransformation;
  } else {
    transformation = retrieveTransformationToGeodeticWGS84(srs);
    if (!transformation)
      return false;
    // These three describe the same SRS and have to change together. They are set only after a
    // successful lookup, so a refused text leaves the former set intact.
    m_lastSrs = srs;
    m_lastTransformation = transformation;
    m_lastKeepsHeights = keepsHeights(*transformation, srs);
  }
  // Two points one above the other, as an icon's are: the lower one is the
  // upper one at its own height.
  const bool stacked = m_lastKeepsHeights && n == 2 && x[0] == x[1] && y[0] == y[1];
  // With no points OGR is not called, but the SRS must still have been accepted above.
  if (n > 0) {
    QuietGdal quiet;
    // One point that cannot be transformed makes the whole call fail. For stacked points at
    // heights 250 and 100 only the first is passed; the second takes over its longitude and
    // latitude below and keeps 100. The count must fit an int.
    if (!transformation->Transform(stacked ? 1 : static_cast<int>(n), x, y, z)) {
      LOG_ERROR("Failed to transform " << n << " points from " << srs << " to geodetic WGS84.");
      return false;
    }
  }
  if (stacked) {
    x[1] = x[0];
    y[1] = y[0];
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The geodetic coordinate takes latitude first, while OGR has put longitude in x, hence y
    // before x.
    const Vector3<double> p =
        m_renderSpaceTransform->transformGeodeticToRenderSpace(GeodCoordT<double>(y[i], x[i]), z[i]);
    out[i] = Vector3<float>(p - m_centre);
  }
  return true;
}

bool ShapeRenderStage::transformProjectedToLocalRenderSpace(const std::vector<Vector3<float>>& in,
                                                            std::vector<Vector3<float>>& out,
                                                            const std::string& srs) {
  const std::size_t n = in.size();
  // An icon's two points stay off the heap.
  constexpr std::size_t kSmall = 4;
  double small[3 * kSmall];
  std::vector<double> large(n > kSmall ? 3 * n : 0);
  // One block is cut into three runs, for x, y and z. Two points use the small array with runs
  // starting at 0, 4 and 8; ten points use 30 doubles with runs starting at 0, 10 and 20.
  double* const x = n > kSmall ? large.data() : small;
  double* const y = x + (n > kSmall ? n : kSmall);
  double* const z = y + (n > kSmall ? n : kSmall);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = in[i].x;
    y[i] = in[i].y;
    z[i] = in[i].z;
  }
  // Written only on success; in and out may be the same vector.
  Vector3<float> smallOut[kSmall];
  std::vector<Vector3<float>> largeOut(n > kSmall ? n : 0);
  Vector3<float>* const result = n > kSmall ? largeOut.data() : smallOut;
  if (!projectToLocalRenderSpace(n, x, y, z, result, srs))
    return false;
  if (n > kSmall) {
    out = std::move(largeOut);
  } else {
    // The input has been read in full by now, so resizing is harmless even when it is the same
    // vector. No points give an empty result.
    out.resize(n);
    std::copy(result, result + n, out.begin());
  }
  return true;
}

bool ShapeRenderStage::transformProjectedToLocalRenderSpace(const Vector3<float>& in,
                                                            Vector3<float>& out,
                                                            const std::string& srs) {
  double x = in.x, y = in.y, z = in.z;
  // Works on copies of the coordinates, so in and out may be the same point, and out keeps its
  // value on failure.
  return projectToLocalRenderSpace(1, &x, &y, &z, &out, srs);
}

// ---------------------------------------------------------------- textures

TextureMapImage* ShapeRenderStage::loadIconTexture(const std::vector<std::string>& names,
                                                   Vector4<float>& textureRect) {
  // The first name gives the base image and the others are blended onto it in order. The texture
  // returned belongs to m_iconTextures and lasts until destroyTextures, so callers must not delete
  // it. The rectangle is set to the whole image whenever a texture is returned.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (names.empty() ||
      std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
    return nullptr;
  std::string key;
  for (const std::string& name : names)
    key += name;
  const auto cached = m_iconTextures.find(key);
  // A null entry is a remembered failure: it is returned as null without asking the loader again.
  if (cached != m_iconTextures.end()) {
    textureRect = Vector4<float>(0, 0, 1, 1);
    return cached->second;
  }
  // Nothing is recorded here, so the same names can still load once a loader has been set.
  if (!m_imageLoader)
    return nullptr;
  // Loaded anew even when the first name is cached by itself, because blending writes into this
  // buffer and the cached texture has to stay plain.
  ImageBuffer* base = nullptr;
  if (!m_imageLoader->loadImage(names.front(), base)) {
    // The loader may have left a buffer behind although it failed; deleting null does nothing.
    delete base;
    m_iconTextures[key] = nullptr;
    return nullptr;
  }
  if (!base) {
    LOG_ERROR("Failed condition: imageBuffer");
    return nullptr;
  }
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (i == 1)
      LOG_WARNING(10, "Blending icon " << names.front() << " with icon " << name << "...");
    else
      LOG_INFO(10, "and icon << " << name << "...");
    const ImageBuffer* layer = nullptr;
    // Layers are cached under their own single names, so one used in several blends is loaded once
    // and can also serve as an icon by itself.
    const auto known = m_iconTextures.find(name);
    if (known == m_iconTextures.end()) {
      ImageBuffer* loaded = nullptr;
      if (m_imageLoader->loadImage(name, loaded) && loaded) {
        auto* texture = new TextureMapImage(loaded, TextureMap::OWNS_INPUT);
        m_iconTextures[name] = texture;
        layer = texture->image();
      } else {
        delete loaded;
        // A layer that fails is remembered as such and left out, while the blend goes on with the
        // rest.
        m_iconTextures[name] = nullptr;
      }
    } else if (known->second) {
      layer = known->second->image();
    }
    if (layer)
      base->blendWith(*layer, false);
  }
  // The texture takes over the buffer, so base must not be deleted from here on.
  auto* texture = new TextureMapImage(base, TextureMap::OWNS_INPUT);
  m_iconTextures[key] = texture;
  textureRect = Vector4<float>(0, 0, 1, 1);
  return texture;
}
