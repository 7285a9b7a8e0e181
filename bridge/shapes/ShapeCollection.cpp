/*
 * Keeps a group of shapes and sums up their rendering as On, Off or Semi. Members are either rows
 * of a source or shape objects; operations that need objects turn the rows into them first. The
 * counts m_on and m_off are adjusted as members come, go or switch, and applyState derives the
 * state from them. The side a member was counted on is kept in the shape itself while m_followed
 * is set, otherwise in the table m_counted. The merged variant assigns itself the union of other
 * collections whenever one of them changes.
 */
#include "bridge/shapes/ShapeCollection.h"

#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeRowMembers.h"

#include <QSet>

#include <algorithm>

namespace qmlbridge {

ShapeCollection::ShapeCollection(QObject* parent) : QObject(parent), m_members(this) {
  m_members.changed = [this] { emit shapeObjectsChanged(); };
  // The hook finds the new member already at the end of the list, so a null one is taken off again
  // before it can be counted.
  m_members.append = [this](ShapeObject* shape) {
    if (!shape) {
      m_members.items.pop_back();
      return;
    }
    watchDestruction(shape);
    watchRendering(shape);
    count(shape, 1);
  };
  m_members.clear = [this] {
    m_followed = false;
    m_on = m_off = 0;
    m_counted.clear();
  };
}

ShapeCollection::ShapeCollection(const QString& name, QObject* parent) : ShapeCollection(parent) {
  m_name = name;
  // The counts follow every change of the members, so the state needs no
  // walk over them here.
  connect(this, &ShapeCollection::shapeObjectsChanged, this, &ShapeCollection::applyState);
}

ShapeCollection::~ShapeCollection() = default;

// The index isn't checked: it must be from 0 to one less than the number of members.
ShapeObject* ShapeCollection::shape(int index) const {
  const auto at = static_cast<std::size_t>(index);
  return m_source ? m_source->shapeOfRow(m_rows[at]) : m_members.items[at];
}

const std::vector<ShapeObject*>& ShapeCollection::shapes() const {
  makeRowShapes();
  return m_members.items;
}

void ShapeCollection::makeRowShapes() const {
  if (!m_source)
    return;
  // Each object made takes its row's counted side: the counts stand.
  m_members.items = makeAllRowShapes(m_source, m_rows);
}

// Counting and reading work on the rows as they are; appending and clearing first turn them into
// shape objects, because both change the object list.
QQmlListProperty<ShapeObject> ShapeCollection::shapeObjects() {
  return QQmlListProperty<ShapeObject>(this, this, &ShapeCollection::appendToRows, &ShapeCollection::countRows,
                                       &ShapeCollection::rowAt, &ShapeCollection::clearRows);
}

int ShapeCollection::countRows(QQmlListProperty<ShapeObject>* property) {
  return static_cast<ShapeCollection*>(property->data)->shapeCount();
}

ShapeObject* ShapeCollection::rowAt(QQmlListProperty<ShapeObject>* property, int index) {
  return static_cast<ShapeCollection*>(property->data)->shape(index);
}

void ShapeCollection::appendToRows(QQmlListProperty<ShapeObject>* property, ShapeObject* shape) {
  auto* self = static_cast<ShapeCollection*>(property->data);
  self->makeRowShapes();
  QQmlListProperty<ShapeObject> members = self->m_members.property();
  members.append(&members, shape);
}

void ShapeCollection::clearRows(QQmlListProperty<ShapeObject>* property) {
  auto* self = static_cast<ShapeCollection*>(property->data);
  self->makeRowShapes();
  QQmlListProperty<ShapeObject> members = self->m_members.property();
  members.clear(&members);
}

// An empty list of rows leaves the present members as they are.
void ShapeCollection::assignRows(ShapeRowSource* source, std::vector<ShapeRowSource::Row> rows) {
  if (rows.empty())
    return;
  m_members.items.clear();
  m_counted.clear();
  m_followed = true;
  m_source = source;
  m_rows = std::move(rows);
  recount();
  emit shapeObjectsChanged();
}

// Call this once for each real switch of a row: the former side isn't compared. With 3 on and 1
// off, a row switched on gives 4 and 0, hence On.
void ShapeCollection::rowRenderingChanged(bool rendering) {
  const int delta = rendering ? 1 : -1;
  m_on += delta;
  m_off -= delta;
  applyState();
}

// A shape may be a member more than once; the unique connection still runs the handler once, which
// then deals with all its entries.
void ShapeCollection::watchDestruction(ShapeObject* shape) {
  connect(shape, &QObject::destroyed, this, &ShapeCollection::processDestroyedMember, Qt::UniqueConnection);
}

void ShapeCollection::watchRendering(ShapeObject* shape) {
  connect(shape, &ShapeObject::renderingChanged, this, &ShapeCollection::processRenderingChange,
          Qt::UniqueConnection);
}

// A followed shape has just one flag for its counted side, so it can be in only one followed
// collection, and only once. The table instead keeps a number of times per shape.
void ShapeCollection::count(ShapeObject* shape, int times) {
  if (m_followed) {
    shape->m_countedInGroup = shape->rendering();
    (shape->rendering() ? m_on : m_off) += times;
    return;
  }
  // The side is read only for a new entry. A shape added again goes to the side already recorded,
  // even if it has switched since, so that memberRenderingChanged can later move all its times
  // together.
  Counted& counted = m_counted[shape];
  if (counted.times == 0)
    counted.rendering = shape->rendering();
  counted.times += times;
  (counted.rendering ? m_on : m_off) += times;
}

void ShapeCollection::uncount(ShapeObject* shape) {
  const auto found = m_counted.find(shape);
  if (found == m_counted.end())
    return;
  (found->rendering ? m_on : m_off) -= found->times;
  m_counted.erase(found);
}

void ShapeCollection::recount() {
  m_on = m_off = 0;
  m_counted.clear();
  if (m_source) {
    for (const ShapeRowSource::Row row : m_rows) {
      // A row that already has an object is counted through it, which also records its side there.
      if (ShapeObject* shape = m_source->madeShapeOfRow(row))
        count(shape, 1);
      else
        ++(m_source->rowRendering(row) ? m_on : m_off);
    }
    return;
  }
  for (ShapeObject* shape : m_members.items)
    count(shape, 1);
}

void ShapeCollection::processDestroyedMember(QObject* obj) {
  // The shape is no longer a shape here (its destructor has run), so it is
  // found by its QObject address; casting down to it would be undefined.
  auto& members = m_members.items;
  const auto member = std::find_if(members.begin(), members.end(),
                                   [obj](ShapeObject* shape) { return static_cast<QObject*>(shape) == obj; });
  if (member == members.end())
    return;
  ShapeObject* dead = *member;
  if (!m_counted.contains(dead))
    return;
  // uncount takes the side from the table, so the dead shape isn't asked for it.
  uncount(dead);
  auto& items = m_members.items;
  items.erase(std::remove(items.begin(), items.end(), dead), items.end());
  emit shapeObjectsChanged();
  applyState();
}

void ShapeCollection::processRenderingChange() { memberRenderingChanged(static_cast<ShapeObject*>(sender())); }

void ShapeCollection::memberRenderingChanged(ShapeObject* shape) {
  // The side the member was counted on, in the shape itself or in the table.
  bool* counted = nullptr;
  int times = 1;
  if (m_followed) {
    counted = &shape->m_countedInGroup;
  } else if (const auto found = m_counted.find(shape); found != m_counted.end()) {
    counted = &found->rendering;
    times = found->times;
  }
  // Comparing with the recorded side makes a repeated signal harmless. A shape listed twice that
  // switches on moves 2 from m_off to m_on.
  if (counted && *counted != shape->rendering()) {
    const int delta = shape->rendering() ? times : -times;
    m_on += delta;
    m_off -= delta;
    *counted = shape->rendering();
  }
  applyState();
}

void ShapeCollection::add(ShapeObject* shape) {
  if (!shape)
    return;
  // The order matters: stopFollowing recounts the members into the table, so the new shape must
  // join the list afterwards or it would be counted twice.
  makeRowShapes();
  stopFollowing();
  watchRendering(shape);
  watchDestruction(shape);
  m_members.items.push_back(shape);
  count(shape, 1);
  emit shapeObjectsChanged();
  emit added(shape);
}

void ShapeCollection::addAll(const std::vector<ShapeObject*>& shapes) { addAll(shapes, true); }

void ShapeCollection::addAllFollowed(const std::vector<ShapeObject*>& shapes) { addAll(shapes, false); }

// Unwatched shapes get no connections, so their switches reach the counts only through
// memberRenderingChanged. They start following only in an empty collection; otherwise the present
// way of counting stays. A batch gives one shapeObjectsChanged and no added signal.
void ShapeCollection::addAll(const std::vector<ShapeObject*>& shapes, bool watched) {
  makeRowShapes();
  if (watched)
    stopFollowing();
  else if (m_members.items.empty())
    m_followed = true;
  bool any = false;
  for (ShapeObject* shape : shapes) {
    if (!shape)
      continue;
    if (watched) {
      watchRendering(shape);
      watchDestruction(shape);
    }
    m_members.items.push_back(shape);
    count(shape, 1);
    any = true;
  }
  if (any)
    emit shapeObjectsChanged();
}

void ShapeCollection::assign(std::vector<ShapeObject*> shapes) {
  shapes.erase(std::remove(shapes.begin(), shapes.end(), nullptr), shapes.end());
  // Watched like added members, so that the counts stay true.
  for (ShapeObject* shape : shapes) {
    watchDestruction(shape);
    watchRendering(shape);
  }
  m_followed = false;
  // The rows must go before recount, which reads them instead of the members while m_source is
  // set.
  forgetRows(m_source, m_rows);
  m_members.items = std::move(shapes);
  recount();
  emit shapeObjectsChanged();
  emit assigned();
  applyState();
}

void ShapeCollection::stopFollowing() {
  if (!m_followed)
    return;
  m_followed = false;
  recount();
}

void ShapeCollection::clear() {
  m_followed = false;
  if (m_members.items.empty() && !m_source)
    return;
  forgetRows(m_source, m_rows);
  m_members.items.clear();
  m_on = m_off = 0;
  m_counted.clear();
  emit shapeObjectsChanged();
  emit cleared();
  applyState();
}

void ShapeCollection::rebuildState() {
  recount();
  applyState();
}

// 3 on and 0 off is On, 0 and 2 is Off, 2 and 1 is Semi; an empty collection is Semi too.
void ShapeCollection::applyState() {
  State state = Semi;
  if (m_on > 0 && m_off == 0)
    state = On;
  else if (m_off > 0 && m_on == 0)
    state = Off;
  if (state == m_state)
    return;
  m_state = state;
  emit stateChanged();
}

void ShapeCollection::setAllRendering(bool rendering) {
  if (m_source) {
    setRenderingOfRows(*m_source, m_rows, rendering);
    return;
  }
  // A member's switch may make a page change this collection.
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_members.items))
    shape->setRendering(rendering);
}

void ShapeCollection::flyTo() {
  if (shapeCount() > 0)
    shape(0)->flyTo();
}

// Semi counts as not on, so a mixed group is switched on first and off by the next toggle.
void ShapeCollection::toggle() {
  setAllRendering(m_state != On);
  applyState();
}

void ShapeCollection::enable() { setAllRendering(true); }

void ShapeCollection::disable() { setAllRendering(false); }

// Passes shapes as a callback, so the rows become objects only if the helper asks for them.
void ShapeCollection::setFlag(bool enable, void (ShapeObject::*set)(bool)) {
  setFlagOnRows(m_source, m_rows, enable, set, [this]() -> const std::vector<ShapeObject*>& { return shapes(); });
}

void ShapeCollection::highlight(bool enable) { setFlag(enable, &ShapeObject::setHighlight); }

void ShapeCollection::setFaded(bool enable) { setFlag(enable, &ShapeObject::setFaded); }

void ShapeCollection::setBold(bool enable) { setFlag(enable, &ShapeObject::setBold); }

MergedShapeCollection::MergedShapeCollection(QObject* parent) : ShapeCollection(parent) {}

void MergedShapeCollection::addCollection(ShapeCollection* collection) {
  if (!collection)
    return;
  m_sources.push_back(collection);
  connect(collection, &ShapeCollection::shapeObjectsChanged, this, &MergedShapeCollection::rebuild,
          Qt::UniqueConnection);
  connect(collection, &QObject::destroyed, this, &MergedShapeCollection::processDestroyedSource,
          Qt::UniqueConnection);
  rebuild();
}

// The set drops repeats while the vector keeps the order of first appearance: sources with a, b
// and b, c give a, b, c.
void MergedShapeCollection::rebuild() {
  std::vector<ShapeObject*> members;
  QSet<ShapeObject*> seen;
  for (const ShapeCollection* source : m_sources)
    for (ShapeObject* shape : source->shapes())
      if (!seen.contains(shape)) {
        seen.insert(shape);
        members.push_back(shape);
      }
  assign(std::move(members));
}

// Goes through assign with no members, so listeners get assigned rather than cleared.
void MergedShapeCollection::clear() {
  for (ShapeCollection* source : m_sources)
    disconnect(source, nullptr, this, nullptr);
  m_sources.clear();
  rebuild();
}

void MergedShapeCollection::processDestroyedSource(QObject* obj) {
  const auto kept = std::remove_if(m_sources.begin(), m_sources.end(),
                                   [obj](ShapeCollection* source) { return static_cast<QObject*>(source) == obj; });
  if (kept == m_sources.end())
    return;
  // The destroyed source must be out of the list before rebuild, which asks each remaining one for
  // its shapes.
  m_sources.erase(kept, m_sources.end());
  rebuild();
}

} // namespace qmlbridge
