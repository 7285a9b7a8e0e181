#include "bridge/shapes/ShapeCollection.h"

#include "bridge/shapes/ShapeObject.h"

#include <QSet>

#include <algorithm>

namespace qmlbridge {

ShapeCollection::ShapeCollection(QObject* parent) : QObject(parent), m_members(this) {
  m_members.changed = [this] { emit shapeObjectsChanged(); };
  m_members.append = [this](ShapeObject* shape) {
    if (shape)
      watchDestruction(shape);
    else
      m_members.items.pop_back();
  };
}

ShapeCollection::ShapeCollection(const QString& name, QObject* parent) : ShapeCollection(parent) {
  m_name = name;
  connect(this, &ShapeCollection::shapeObjectsChanged, this, &ShapeCollection::rebuildState);
}

ShapeCollection::~ShapeCollection() = default;

void ShapeCollection::watchDestruction(ShapeObject* shape) {
  connect(shape, &QObject::destroyed, this, &ShapeCollection::processDestroyedMember, Qt::UniqueConnection);
}

void ShapeCollection::processDestroyedMember(QObject* obj) {
  auto& items = m_members.items;
  const auto kept = std::remove_if(items.begin(), items.end(),
                                   [obj](ShapeObject* shape) { return static_cast<QObject*>(shape) == obj; });
  if (kept == items.end())
    return;
  items.erase(kept, items.end());
  emit shapeObjectsChanged();
  rebuildState();
}

void ShapeCollection::add(ShapeObject* shape) {
  if (!shape)
    return;
  connect(shape, &ShapeObject::renderingChanged, this, &ShapeCollection::rebuildState, Qt::UniqueConnection);
  watchDestruction(shape);
  m_members.items.push_back(shape);
  emit shapeObjectsChanged();
  emit added(shape);
}

void ShapeCollection::assign(std::vector<ShapeObject*> shapes) {
  shapes.erase(std::remove(shapes.begin(), shapes.end(), nullptr), shapes.end());
  for (ShapeObject* shape : shapes)
    watchDestruction(shape);
  m_members.items = std::move(shapes);
  emit shapeObjectsChanged();
  emit assigned();
  rebuildState();
}

void ShapeCollection::clear() {
  if (m_members.items.empty())
    return;
  m_members.items.clear();
  emit shapeObjectsChanged();
  emit cleared();
  rebuildState();
}

void ShapeCollection::rebuildState() {
  int on = 0, off = 0;
  for (const ShapeObject* shape : m_members.items)
    (shape->rendering() ? on : off) += 1;
  State state = Semi;
  if (on > 0 && off == 0)
    state = On;
  else if (off > 0 && on == 0)
    state = Off;
  if (state == m_state)
    return;
  m_state = state;
  emit stateChanged();
}

void ShapeCollection::setAllRendering(bool rendering) {
  // A member's switch may make a page change this collection.
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_members.items))
    shape->setRendering(rendering);
}

void ShapeCollection::flyTo() {
  if (!m_members.items.empty())
    m_members.items.front()->flyTo();
}

void ShapeCollection::toggle() {
  setAllRendering(m_state != On);
  rebuildState();
}

void ShapeCollection::enable() { setAllRendering(true); }

void ShapeCollection::disable() { setAllRendering(false); }

void ShapeCollection::highlight(bool enable) {
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_members.items))
    shape->setHighlight(enable);
}

void ShapeCollection::setFaded(bool enable) {
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_members.items))
    shape->setFaded(enable);
}

void ShapeCollection::setBold(bool enable) {
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_members.items))
    shape->setBold(enable);
}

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
  m_sources.erase(kept, m_sources.end());
  rebuild();
}

} // namespace qmlbridge
