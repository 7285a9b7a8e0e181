/*
 * Answers shape, renderer and layer queries from plain containers that a test fills, and counts or
 * journals some of the calls. The database links a shape to its renderable by id, and the renderer
 * keeps its state under that renderable id in a map of its own, so the two meet only through the
 * number. A text filter works only inside filterShapes, which points m_current at the entry under
 * examination. provideTo hands the services to a fake engine and must run before the engine
 * starts.
 */
#include "tests/support/bridge/FakeShapeServices.h"

#include "tests/support/bridge/FakeEngine.h"

#include <QString>

#include <algorithm>

namespace bridgetest {

// Names come out in map order, sorted by name, not in the order a test listed them.
std::vector<std::string> FakeShapeEntry::listAttributes() const {
  std::vector<std::string> names;
  for (const auto& entry : m_attributes)
    names.push_back(entry.first);
  return names;
}

// Looks in the shared map on each call, so a category added after this object was handed out still
// takes effect: an entry made with "A" answers "B" once the map holds "B" for its id. The map must
// outlive the object.
std::string FakeShapeEntry::getCategory() const {
  if (m_recordCategories) {
    const auto found = m_recordCategories->find(m_id);
    if (found != m_recordCategories->end())
      return found->second;
  }
  return m_category;
}

// A missing attribute and an empty one both give an empty string; hasAttribute tells them apart.
std::string FakeShapeEntry::getAttributeValue(const std::string& name) const {
  const auto found = m_attributes.find(name);
  return found == m_attributes.end() ? std::string() : found->second;
}

// ---- database ----

FakeShapeDatabaseService::Entry& FakeShapeDatabaseService::add(ShapeId id, const std::string& shapeClass,
                                                              const std::string& name,
                                                              const std::string& category,
                                                              std::map<std::string, std::string> attributes) {
  Entry entry;
  entry.id = id;
  entry.shapeClass = shapeClass;
  entry.name = name;
  entry.category = category;
  entry.attributes = std::move(attributes);
  // Shape 7 gets renderable 1007, which keeps the two kinds of id distinct for small ids. A test
  // may overwrite it through the returned reference.
  entry.renderable = 1000 + id;
  entries.push_back(std::move(entry));
  // The reference points into a vector, so use it before the next add, which may move the entries.
  return entries.back();
}

// With duplicate ids the first entry added wins. The pointer holds only until entries changes.
const FakeShapeDatabaseService::Entry* FakeShapeDatabaseService::find(ShapeId id) const {
  for (const Entry& entry : entries)
    if (entry.id == id)
      return &entry;
  return nullptr;
}

FakeShapeDatabaseService::StringList FakeShapeDatabaseService::listClassAttributes(const std::string& className) const {
  const auto found = classAttributes.find(className);
  return found == classAttributes.end() ? StringList() : found->second;
}

std::string FakeShapeDatabaseService::translateClassName(const std::string& name) const {
  const auto found = translations.find(name);
  return found == translations.end() ? name : found->second;
}

// The expression takes no shape argument; it reads m_current when evaluated and is false outside a
// scan. It captures this, so the database must outlive it.
FilterExpression FakeShapeDatabaseService::filterByFreeformText(const std::string& text, bool caseSensitive) const {
  const QString wanted = QString::fromStdString(text);
  return FilterExpression([this, wanted, caseSensitive] {
    return m_current && QString::fromStdString(m_current->name)
                            .contains(wanted, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  });
}

std::vector<FakeShapeDatabaseService::ShapeId> FakeShapeDatabaseService::filterShapes(const FilterExpression& filter) const {
  std::vector<ShapeId> ids;
  for (const Entry& entry : entries) {
    m_current = &entry;
    if (filter.evaluate())
      ids.push_back(entry.id);
  }
  // Cleared so that a filter evaluated later finds no shape instead of a pointer into a vector
  // that may have changed.
  m_current = nullptr;
  return ids;
}

std::string FakeShapeDatabaseService::getClass(ShapeId id) const {
  const Entry* entry = find(id);
  return entry ? entry->shapeClass : std::string();
}

// Each call builds a new object from copies of the entry, so later edits to the entry do not reach
// it; only recordCategories stays shared. An unknown id throws, where getClass returns an empty
// string.
std::shared_ptr<::ShapeObject> FakeShapeDatabaseService::getShapeObject(const ShapeId& id) const {
  const Entry* entry = find(id);
  if (!entry)
    throw std::runtime_error("unknown shape");
  return std::make_shared<FakeShapeEntry>(entry->id, entry->name, entry->category, entry->attributes,
                                          &recordCategories);
}

ShapeRenderableID FakeShapeDatabaseService::getShapeRenderableIDFromShapeID(ShapeId id) const {
  // Counted before the lookup, so queries for unknown ids, which answer 0, count too.
  ++renderableQueries;
  const Entry* entry = find(id);
  return entry ? entry->renderable : 0;
}

FlyToInformation FakeShapeDatabaseService::getFlyToInformation(const ShapeId&, const Camera&) const {
  ++flyToQueries;
  return flyTo;
}

// The vertices replace what points held and are passed on unconverted. An unknown id leaves points
// as it was and still returns the projection string.
std::string FakeShapeDatabaseService::getShapeGeometry(const ShapeId& id, std::vector<Vector3<float>>& points) const {
  const Entry* entry = find(id);
  if (entry)
    points = entry->vertices;
  return "+proj=longlat +datum=WGS84";
}

// The requested reference system is ignored: the caller gets the same stored numbers as from
// getShapeGeometry.
void FakeShapeDatabaseService::getShapeGeometryInSrs(const ShapeId& id, std::vector<Vector3<float>>& points,
                                                     const std::string&) const {
  const Entry* entry = find(id);
  if (entry)
    points = entry->vertices;
}

// ---- renderer ----

FakeShapeRenderer::State FakeShapeRenderer::state(ShapeRenderableID id) const {
  // Returns a copy, so callers read it without the lock. An id without an entry gets the defaults,
  // visible included, and is not added to the map.
  std::lock_guard<std::mutex> lock(m_stateMutex);
  const auto found = m_states.find(id);
  return found == m_states.end() ? State() : found->second;
}

void FakeShapeRenderer::setState(ShapeRenderableID id, const State& state) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_states[id] = state;
}

// Counts setShapeStyle calls only; the bold and fade switches edit the style flags without raising
// it. setState replaces a renderable's count along with the rest of its state.
int FakeShapeRenderer::totalStyleWrites() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  int writes = 0;
  for (const auto& entry : m_states)
    writes += entry.second.styleWrites;
  return writes;
}

bool FakeShapeRenderer::enableShapeRenderable(ShapeRenderableID id) {
  RecordingRenderer::enableShapeRenderable(id);
  change(id, [](State& s) { s.enabled = true; });
  return true;
}

void FakeShapeRenderer::disableShapeRenderable(ShapeRenderableID id) {
  RecordingRenderer::disableShapeRenderable(id);
  change(id, [](State& s) { s.enabled = false; });
}

void FakeShapeRenderer::highlightShapeRenderable(ShapeRenderableID id) {
  change(id, [](State& s) { s.highlighted = true; });
}

void FakeShapeRenderer::unhighlightShapeRenderable(ShapeRenderableID id) {
  change(id, [](State& s) { s.highlighted = false; });
}

// The switch and the style flag change together under one lock, so isShapeFadeEnabled and
// getShapeStyle agree afterwards.
void FakeShapeRenderer::enableShapeFade(ShapeRenderableID id) {
  change(id, [](State& s) {
    s.faded = true;
    s.style.flags |= ShapeStyle::Fade;
  });
}

void FakeShapeRenderer::disableShapeFade(ShapeRenderableID id) {
  change(id, [](State& s) {
    s.faded = false;
    // Clears this one bit, so a bold flag set earlier survives.
    s.style.flags &= ~ShapeStyle::Fade;
  });
}

void FakeShapeRenderer::enableShapeBold(ShapeRenderableID id) {
  change(id, [](State& s) {
    s.bold = true;
    s.style.flags |= ShapeStyle::Bold;
  });
}

void FakeShapeRenderer::disableShapeBold(ShapeRenderableID id) {
  change(id, [](State& s) {
    s.bold = false;
    s.style.flags &= ~ShapeStyle::Bold;
  });
}

// Lists only ids that have an entry, in ascending order, although isShapeVisible answers true for
// an id without one.
std::vector<ShapeRenderableID> FakeShapeRenderer::listVisibleShapeRenderables() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  std::vector<ShapeRenderableID> ids;
  for (const auto& entry : m_states)
    if (entry.second.visible)
      ids.push_back(entry.first);
  return ids;
}

// The bound is exclusive and the result sorted: with made holding 1009, 1002 and 1005, asking
// after 1002 gives 1005 and 1009.
std::vector<ShapeRenderableID> FakeShapeRenderer::listShapeRenderablesMadeAfter(ShapeRenderableID after) const {
  std::vector<ShapeRenderableID> ids;
  for (const ShapeRenderableID id : made)
    if (id > after)
      ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int FakeShapeRenderer::queries(ShapeRenderableID id) const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  const auto found = m_queries.find(id);
  return found == m_queries.end() ? 0 : found->second;
}

// Takes and releases the lock itself, so callers must call it before or after state(), not while
// holding the mutex.
void FakeShapeRenderer::asked(ShapeRenderableID id) const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  ++m_queries[id];
}

const ShapeStyle& FakeShapeRenderer::getShapeStyle(ShapeRenderableID id) const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  // Map nodes stay put, so the reference outlives the lock.
  return m_states[id].style;
}

// Counts a write even when the style is unchanged, so a test can spot redundant updates.
void FakeShapeRenderer::setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) {
  change(id, [&style](State& s) {
    s.style = style;
    ++s.styleWrites;
  });
}

// Works on one copy of the state, so x and y belong together. Without a marker both outputs keep
// their values.
bool FakeShapeRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x, float& y) const {
  const State s = state(id);
  if (!s.hasMarker)
    return false;
  x = s.markerX;
  y = s.markerY;
  return true;
}

// ---- layers ----

const FakeShapeLayers::Layer* FakeShapeLayers::find(const std::string& name) const {
  for (const Layer& layer : layers)
    if (layer.name == name)
      return &layer;
  return nullptr;
}

FakeShapeLayers::StringList FakeShapeLayers::listShapeLayers() const {
  StringList names;
  for (const Layer& layer : layers)
    names.push_back(layer.name);
  return names;
}

std::string FakeShapeLayers::getShapeLayerIcon(const std::string& name) const {
  const Layer* layer = find(name);
  return layer ? layer->icon : std::string();
}

std::string FakeShapeLayers::getShapeLayerButtonIcon(const std::string& name) const {
  const Layer* layer = find(name);
  return layer ? layer->buttonIcon : std::string();
}

// False for an unknown layer, the same answer as for a known one that cannot be switched.
bool FakeShapeLayers::isRenderingSwitchable(const std::string& name) const {
  const Layer* layer = find(name);
  return layer && layer->switchable;
}

bool FakeShapeLayers::isRenderingEnabled(const std::string& name) const {
  const Layer* layer = find(name);
  return layer && layer->enabled;
}

// The journal line is written even if no layer has that name or it is already enabled. The
// switchable flag is not consulted.
void FakeShapeLayers::enableShapeRendering(const std::string& name) {
  journal.push_back("enable " + name);
  for (Layer& layer : layers)
    if (layer.name == name)
      layer.enabled = true;
}

void FakeShapeLayers::disableShapeRendering(const std::string& name) {
  journal.push_back("disable " + name);
  for (Layer& layer : layers)
    if (layer.name == name)
      layer.enabled = false;
}

void FakeShapeServices::provideTo(FakeEngine& engine) const { provideTo(engine, database); }

// The explicit template argument registers each service under its interface type; deduction would
// pick the fake's own type. The engine shares ownership, so a test can go on scripting the fakes
// after this.
void FakeShapeServices::provideTo(FakeEngine& engine, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase) const {
  engine.provide<ShapeDatabaseAPI>("ShapeDatabaseAPI", std::move(shapeDatabase));
  engine.provide<KorvaneRendererAPI>("KorvaneRendererAPI", renderer);
  engine.provide<ShapeLayerAPI>("ShapeLayerAPI", layers);
  engine.provide<NavigationAPI>("NavigationAPI", navigation);
}

} // namespace bridgetest
