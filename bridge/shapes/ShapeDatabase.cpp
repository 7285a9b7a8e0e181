#include "bridge/shapes/ShapeDatabase.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/shapes/ShapeClass.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeLayer.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "bridge/shapes/ShapeScale.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/layers/ShapeLayerAPI.h"

#include <malloc.h>

#include <QMetaObject>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace qmlbridge {

TrackRenderables::~TrackRenderables() = default;

namespace {

// A start-up that failed leaves no service to reach; the bridge then acts
// as without an engine instead of throwing through the event loop.
template <class Service, class Getter>
Service* reach(const SubsystemInterface& owner, Getter getter) {
  KorvaneApplication* application = owner.getKorvaneApplication();
  if (!application)
    return nullptr;
  try {
    return (application->*getter)();
  } catch (const std::exception& error) {
    PRINT_ERR("Shape database bridge: service unavailable: " << error.what() << '\n');
    return nullptr;
  }
}

} // namespace

ShapeDatabase::ShapeDatabase(BridgeViewer* viewer, QObject* parent)
    : SubsystemInterface(viewer, parent), m_shapeObjects(new ShapeObjectList(this)), m_layers(this),
      m_classes(this), m_categories(this) {
  qRegisterMetaType<Camera>("Camera");
  m_scaleTimer.setSingleShot(true);
  m_scaleTimer.setInterval(100);
  connect(&m_scaleTimer, &QTimer::timeout, this, qOverload<>(&ShapeDatabase::updateShapeScale));
  m_redrawCall.setHandler([this] { repaintViewer(); });
  m_regroupCall.setHandler([this] { regroupCategories(); });
  m_treeCall.setHandler([this] { answerTreeRequest(); });
  connect(this, &ShapeDatabase::languageChanged, this, [this] {
    for (ShapeObject* shape : madeShapes())
      shape->pullStrings();
  });
}

// A tree being made: the engine's shapes as listed when it began and how
// far it has come. Its rows are the database's already; no list shows them
// yet.
struct ShapeDatabase::TreeBuild {
  std::vector<ShapeId> ids;
  std::size_t next = 0;
  // What a person chose on the tree this one replaces.
  std::vector<std::pair<ShapeId, bool>> chosen;
  // The rows of each class, by the class's number.
  std::vector<std::vector<Row>> rowsOfClass;
  // The category of the last row made, and its bytes from the engine.
  std::uint32_t category = kNoRow;
  std::string categoryBytes;
};

ShapeDatabase::~ShapeDatabase() = default;

KorvaneRendererAPI* ShapeDatabase::renderer() const {
  return reach<KorvaneRendererAPI>(*this, &KorvaneApplication::getKorvaneRendererAPI);
}

ShapeLayerAPI* ShapeDatabase::layerService() const {
  return reach<ShapeLayerAPI>(*this, &KorvaneApplication::getShapeLayerAPI);
}

ShapeDatabaseAPI* ShapeDatabase::shapeDatabaseService() const {
  return reach<ShapeDatabaseAPI>(*this, &KorvaneApplication::getShapeDatabaseAPI);
}

void ShapeDatabase::repaintViewer() {
  if (BridgeViewer* viewer = getViewer())
    if (QObject* item = viewer->viewerObject())
      QMetaObject::invokeMethod(item, "update");
}

// ---- the tree ----

void ShapeDatabase::requestShapeTree() {
  m_treeDue = true;
  m_treeCall.trigger();
}

void ShapeDatabase::releaseShapeTree() {
  m_building.reset();
  // The categories let go of their members before these die: a category
  // that sees each of its members die alone searches and shrinks its whole
  // list each time, quadratic in a long table of contents.
  for (ShapeCollection* category : m_categories.items) {
    category->clear();
    category->deleteLater();
  }
  // The old shapes die before the new ones are made: a long table of
  // contents would hold two trees at once otherwise. The lists leave them
  // first; the other lists that hold one let it go as it dies, and QML's
  // references to one turn null.
  m_shapeObjects->clear(false);
  m_treeMade = false;
  m_shapesById.clear();
  m_shapesByRenderable.clear();
  m_regroupPending.clear();
  m_categories.items.clear();
  for (ShapeLayer* layer : m_layers.items)
    layer->deleteLater();
  m_layers.items.clear();
  m_classes.items.clear();
  for (auto& entry : m_classesByName)
    entry.second->shapes()->clear(false);
  const std::vector<ShapeObject*> old = madeShapes();
  // The memory goes too: the next tree may be far shorter.
  std::vector<ShapeRow>().swap(m_rows);
  m_madeShapes = 0;
  m_rowClasses.clear();
  m_categoryTexts.clear();
  m_categoryNumbers.clear();
  m_groupOf.clear();
  // All of them first: as each dies, the lists still holding the others
  // tell QML, which asks those again, and a new region's engine no longer
  // holds what they read.
  for (ShapeObject* shape : old)
    shape->release();
  for (ShapeObject* shape : old)
    delete shape;
}

void ShapeDatabase::replaceShapeTree() {
  // The engine's objects of the old region are gone already: an old shape
  // that QML asked about until the new tree came would read freed memory.
  releaseShapeTree();
  announceTree();
  requestShapeTree();
}

void ShapeDatabase::answerTreeRequest() {
  if (m_treeDue) {
    // A streamed start's first stream asks again for the tree its region
    // made: at a long table of contents a second tree held the interface
    // for as long as the first, for the same shapes.
    const bool same = !m_treeForced && (m_building ? buildListsTheEnginesShapes() : listsTheEnginesShapes());
    if (same) {
      m_treeDue = false;
    } else if (!startShapeTree()) {
      announceTree();
      return;
    }
  }
  if (!m_building)
    return;
  if (continueShapeTree(m_shapesPerPass)) {
    finishShapeTree();
    return;
  }
  // Not m_treeCall: a trigger from inside its own handler is answered by
  // the pass that is running. Only the latest posted pass runs, so passes
  // never come twice as often.
  const std::uint64_t pass = ++m_treePass;
  QMetaObject::invokeMethod(
      this,
      [this, pass] {
        if (pass == m_treePass)
          answerTreeRequest();
      },
      Qt::QueuedConnection);
}

void ShapeDatabase::generateShapeTree() {
  if (startShapeTree()) {
    continueShapeTree(m_building->ids.size());
    finishShapeTree();
    return;
  }
  announceTree();
}

bool ShapeDatabase::startShapeTree() {
  m_treeDue = false;
  m_treeForced = false;
  // A language change reloads the engine's shapes, each drawn again as its
  // data says: what a person switched on or off stays so. A new region's
  // tree starts empty (replaceShapeTree), so nothing passes between regions.
  std::vector<std::pair<ShapeId, bool>> chosen = m_building ? std::move(m_building->chosen) : chosenRenderings();
  releaseShapeTree();
  ShapeDatabaseAPI* service = shapeDatabaseService();
  if (!service)
    return false;
  m_building = std::make_unique<TreeBuild>();
  m_building->chosen = std::move(chosen);
  m_building->ids = service->filterShapes(FilterExpression());
  // The engine's walk of a long list, and the list before this one, leave
  // freed blocks that malloc keeps from the system; the rows are made
  // elsewhere in memory, and the program would hold both at its peak.
  if (m_building->ids.size() >= static_cast<std::size_t>(kTrimAfterShapes))
    malloc_trim(0);
  m_shapesById.reserve(m_building->ids.size());
  m_rows.reserve(m_building->ids.size());
  return true;
}

namespace {

// The labels of a slice of the tree's shapes, in their order; a shape the
// engine does not know, or cannot read, has none. The texts only: an engine
// object kept per place cost a long list some 500 bytes a place.
std::vector<std::pair<ShapeDatabaseAPI::ShapeId, ShapeLabel>> labelsOf(const ShapeDatabaseAPI& service,
                                                                       const std::vector<ShapeDatabaseAPI::ShapeId>& ids) {
  std::vector<std::pair<ShapeDatabaseAPI::ShapeId, ShapeLabel>> labels;
  labels.reserve(ids.size());
  // Read in one pass: a label a place cost the engine its lock, the class
  // and the class's field mapping each time, half the making of a long list.
  try {
    service.readShapeLabels(ids, [&labels](const ShapeDatabaseAPI::ShapeId& id, const ShapeLabel& label) {
      labels.emplace_back(id, label);
    });
    return labels;
  } catch (const std::exception& e) {
    LOG_WARNING(10, "the labels of " << ids.size() << " shapes are read one by one: " << e.what());
  }
  // One shape that cannot be read costs its own row only.
  labels.clear();
  for (const ShapeDatabaseAPI::ShapeId id : ids) {
    ShapeLabel label;
    try {
      if (service.getShapeLabel(id, label))
        labels.emplace_back(id, std::move(label));
    } catch (const std::exception&) {
    }
  }
  return labels;
}

} // namespace

bool ShapeDatabase::continueShapeTree(std::size_t count) {
  TreeBuild& build = *m_building;
  ShapeDatabaseAPI* service = shapeDatabaseService();
  const std::size_t end = std::min(build.ids.size(), build.next + count);
  while (service && build.next < end) {
    // Slices keep the texts read ahead small whatever the pass.
    const std::size_t sliceEnd = std::min(end, build.next + kLabelSlice);
    const auto first = build.ids.begin() + static_cast<std::ptrdiff_t>(build.next);
    const auto last = build.ids.begin() + static_cast<std::ptrdiff_t>(sliceEnd);
    build.next = sliceEnd;
    for (const auto& labelled : labelsOf(*service, std::vector<ShapeId>(first, last)))
      addRow(build, *service, labelled.first, labelled.second);
  }
  return !service || build.next >= build.ids.size();
}

void ShapeDatabase::addRow(TreeBuild& build, ShapeDatabaseAPI& service, ShapeId id, const ShapeLabel& label) {
  const std::string& className = label.className;
  ShapeClass*& shapeClass = m_classesByName[className];
  if (!shapeClass) {
    shapeClass = new ShapeClass(className, this, this);
    connect(this, &ShapeDatabase::languageChanged, shapeClass, &ShapeClass::retranslate);
    std::string created = "Class created: '" + shapeClass->name().toStdString() + "'\n";
    for (const std::string& attribute : service.listClassAttributes(className))
      created += "   " + attribute + '\n';
    korvaneLog::writeText(korvaneLog::Stream::Output, created);
  }
  auto classNumber = static_cast<std::uint32_t>(
      std::find(m_rowClasses.begin(), m_rowClasses.end(), shapeClass) - m_rowClasses.begin());
  if (classNumber == m_rowClasses.size()) {
    m_rowClasses.push_back(shapeClass);
    build.rowsOfClass.emplace_back();
  }

  // Places side by side mostly share their category: its text is looked
  // up once for a run of them.
  if (build.category == kNoRow || label.category != build.categoryBytes) {
    build.categoryBytes = label.category;
    build.category = categoryNumber(QString::fromStdString(label.category));
  }
  const auto row = static_cast<Row>(m_rows.size());
  ShapeRow& made = m_rows.emplace_back();
  made.id = id;
  made.shapeClass = classNumber;
  made.category = build.category;
  // The drawn state an object would read when made.
  const ShapeRenderableID renderableId = getRenderableID(id);
  made.rendering = isRenderingEnabled(renderableId);
  made.renderable = renderableId;
  build.rowsOfClass[classNumber].push_back(row);
  // Found by id and renderable already: a record that comes meanwhile
  // reaches its row.
  m_shapesById.add(id, row);
  if (renderableId != 0)
    m_shapesByRenderable.insert(renderableId, row);
}

std::uint32_t ShapeDatabase::categoryNumber(const QString& text) {
  const auto found = m_categoryNumbers.try_emplace(text, static_cast<std::uint32_t>(m_categoryTexts.size()));
  if (found.second) {
    m_categoryTexts.push_back(text);
    m_groupOf.push_back(nullptr);
  }
  return found.first->second;
}

ShapeObject* ShapeDatabase::shapeOfRow(Row row) {
  ShapeRow& shapeRow = m_rows[row];
  if (shapeRow.object)
    return shapeRow.object;
  // The name is read now; the category is the one the row is counted in
  // until a regrouping moves it.
  std::string name;
  if (ShapeDatabaseAPI* service = shapeDatabaseService()) {
    ShapeLabel label;
    try {
      if (service->getShapeLabel(shapeRow.id, label))
        name = std::move(label.name);
    } catch (const std::exception&) {
    }
  }
  // Made without the database, which would ask the renderer again: it
  // takes what the row knows. Its changes reach the database, the master
  // list, its class and its category through shapeChanged, not through
  // connections of its own.
  auto* shape = new ShapeObject(shapeRow.id, std::move(name), m_categoryTexts[shapeRow.category], nullptr,
                                m_rowClasses[shapeRow.shapeClass], this);
  shape->m_drawing = this;
  shape->m_renderableId = shapeRow.renderable;
  shape->m_rendering = shapeRow.rendering;
  shape->m_renderingChosen = shapeRow.chosen;
  shape->m_countedInGroup = shapeRow.rendering;
  shape->m_group = shapeRow.group == kNoRow ? nullptr : m_groupOf[shapeRow.group];
  shape->m_row = row;
  shapeRow.object = shape;
  ++m_madeShapes;
  return shape;
}

std::vector<ShapeObject*> ShapeDatabase::madeShapes() const {
  std::vector<ShapeObject*> made;
  made.reserve(m_madeShapes);
  for (const ShapeRow& row : m_rows)
    if (row.object)
      made.push_back(row.object);
  return made;
}

bool ShapeDatabase::rowRendering(Row row) const {
  const ShapeRow& shapeRow = m_rows[row];
  return shapeRow.object ? shapeRow.object->rendering() : shapeRow.rendering;
}

void ShapeDatabase::setRowRendering(Row row, bool rendering) {
  if (ShapeObject* shape = m_rows[row].object)
    shape->setRendering(rendering);
  else
    setRenderingOfRow(row, rendering);
}

void ShapeDatabase::setRenderingOfRow(Row row, bool rendering) {
  // A renderable that came late takes the switches so far first.
  const ShapeRenderableID renderableId = learnRow(row);
  ShapeRow& shapeRow = m_rows[row];
  if (rendering == shapeRow.rendering)
    return;
  shapeRow.rendering = rendering;
  shapeRow.chosen = true;
  rowSwitchChanged(row);
  enableRendering(renderableId, rendering);
  rowVisibilityChanged();
}

void ShapeDatabase::rowSwitchChanged(Row row) {
  const ShapeRow& shapeRow = m_rows[row];
  m_shapeObjects->memberSwitchChanged();
  m_rowClasses[shapeRow.shapeClass]->shapes()->memberSwitchChanged();
  if (shapeRow.group != kNoRow && m_groupOf[shapeRow.group])
    m_groupOf[shapeRow.group]->rowRenderingChanged(shapeRow.rendering);
}

void ShapeDatabase::rowVisibilityChanged() {
  triggerShapeScaleUpdate();
  shapeRequiresRedraw();
}

ShapeRenderableID ShapeDatabase::learnRow(Row row) {
  if (m_rows[row].renderable != 0)
    return m_rows[row].renderable;
  const ShapeRenderableID renderableId = getRenderableID(m_rows[row].id);
  if (renderableId == 0)
    return 0;
  ShapeRow& shapeRow = m_rows[row];
  shapeRow.renderable = renderableId;
  m_shapesByRenderable.insert(renderableId, row);
  // The texts are the record's attributes, which came with it: its category
  // may be another.
  if (ShapeDatabaseAPI* service = shapeDatabaseService()) {
    ShapeLabel label;
    try {
      if (service->getShapeLabel(shapeRow.id, label)) {
        const QString& was = m_categoryTexts[shapeRow.category];
        if (label.category != was.toStdString()) {
          m_rows[row].category = categoryNumber(QString::fromStdString(label.category));
          m_regroupPending.push_back(row);
          m_regroupCall.trigger();
        }
      }
    } catch (const std::exception&) {
    }
  }
  ShapeRow& learned = m_rows[row];
  const bool was = learned.rendering;
  if (!learned.chosen && isRenderingEnabled(renderableId) != learned.rendering) {
    learned.rendering = !learned.rendering;
    rowSwitchChanged(row);
  }
  // A shape hidden before its renderable came stays hidden.
  if (learned.chosen || !learned.rendering)
    enableRendering(renderableId, learned.rendering);
  if (learned.rendering != was)
    rowVisibilityChanged();
  return renderableId;
}

void ShapeDatabase::finishShapeTree() {
  std::unique_ptr<TreeBuild> build = std::move(m_building);
  makeCategories();
  // One insertion for the whole tree; the indexes file it row by row.
  std::vector<Row> all(m_rows.size());
  for (std::size_t row = 0; row < all.size(); ++row)
    all[row] = static_cast<Row>(row);
  m_shapeObjects->assignRows(this, std::move(all));
  m_classes.items = m_rowClasses;
  for (std::size_t number = 0; number < m_rowClasses.size(); ++number)
    m_rowClasses[number]->shapes()->assignRows(this, std::move(build->rowsOfClass[number]));
  if (ShapeLayerAPI* layers = layerService())
    for (const std::string& name : layers->listShapeLayers())
      m_layers.items.push_back(new ShapeLayer(name, *this, this));
  applyChosenRenderings(build->chosen);
  LOG_INFO(10, "shape tree made: " << m_shapeObjects->count() << " shapes");
  m_treeMade = true;
  announceTree();
  // A long list made anew (a language change reloads every place, here and
  // in the engine) leaves hundreds of MB of freed small blocks that malloc
  // keeps from the system: their pages go back. A walk of the heap, a
  // fraction of what making such a list took.
  if (m_shapeObjects->count() >= kTrimAfterShapes)
    malloc_trim(0);
}

void ShapeDatabase::announceTree() {
  emit layersChanged();
  emit classesChanged();
  emit categoriesChanged();
  emit shapesChanged();
}

std::vector<std::pair<ShapeDatabase::ShapeId, bool>> ShapeDatabase::chosenRenderings() const {
  std::vector<std::pair<ShapeId, bool>> chosen;
  for (const ShapeRow& row : m_rows) {
    if (row.object) {
      if (row.object->m_renderingChosen)
        chosen.emplace_back(row.id, row.object->rendering());
    } else if (row.chosen) {
      chosen.emplace_back(row.id, row.rendering);
    }
  }
  return chosen;
}

void ShapeDatabase::applyChosenRenderings(const std::vector<std::pair<ShapeId, bool>>& chosen) {
  for (const auto& choice : chosen) {
    const Row row = m_shapesById.find(choice.first);
    if (row == kNoRow)
      continue;
    // Chosen even where it agrees now: a streamed shape's record may come
    // later and would otherwise bring its own.
    if (ShapeObject* shape = m_rows[row].object) {
      shape->m_renderingChosen = true;
      shape->setRendering(choice.second);
    } else {
      m_rows[row].chosen = true;
      setRenderingOfRow(row, choice.second);
    }
  }
}

bool ShapeDatabase::listsTheEnginesShapes() const {
  ShapeDatabaseAPI* service = m_treeMade ? shapeDatabaseService() : nullptr;
  if (!service)
    return false;
  const std::vector<ShapeId> listed = service->filterShapes(FilterExpression());
  if (listed.size() != m_rows.size())
    return false;
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (m_rows[i].id != listed[i])
      return false;
  return true;
}

bool ShapeDatabase::buildListsTheEnginesShapes() const {
  ShapeDatabaseAPI* service = m_building ? shapeDatabaseService() : nullptr;
  return service && service->filterShapes(FilterExpression()) == m_building->ids;
}

void ShapeDatabase::makeCategories() {
  // An object's texts are its own once made.
  for (ShapeRow& row : m_rows)
    if (row.object)
      row.category = categoryNumber(row.object->category());
  std::vector<std::vector<Row>> rowsOf(m_categoryTexts.size());
  for (std::size_t row = 0; row < m_rows.size(); ++row)
    rowsOf[m_rows[row].category].push_back(static_cast<Row>(row));
  std::fill(m_groupOf.begin(), m_groupOf.end(), nullptr);
  // In the order of their texts; the map keeps the texts sorted.
  for (const auto& entry : m_categoryNumbers) {
    std::vector<Row>& rows = rowsOf[entry.second];
    if (rows.empty())
      continue;
    auto* category = new ShapeCollection(entry.first, this);
    m_groupOf[entry.second] = category;
    for (const Row row : rows) {
      m_rows[row].group = entry.second;
      if (ShapeObject* shape = m_rows[row].object)
        shape->m_group = category;
    }
    category->assignRows(this, std::move(rows));
    m_categories.items.push_back(category);
  }
}

void ShapeDatabase::shapeChanged(ShapeObject& shape, ShapeChange change) {
  switch (change) {
  case ShapeChange::Redraw:
    shapeRequiresRedraw();
    break;
  case ShapeChange::Visible:
    triggerShapeScaleUpdate();
    break;
  case ShapeChange::Strings: {
    const Row row = shape.m_row;
    if (row < m_rows.size() && m_rows[row].object == &shape) {
      m_regroupPending.push_back(row);
      m_regroupCall.trigger();
    }
    break;
  }
  case ShapeChange::Switches:
    m_shapeObjects->memberSwitchChanged();
    if (shape.shapeClass())
      shape.shapeClass()->shapes()->memberSwitchChanged();
    if (shape.m_group)
      shape.m_group->memberRenderingChanged(&shape);
    break;
  }
}

void ShapeDatabase::regroupCategories() {
  // Only a shape whose texts changed can have left its category: a long
  // list whose records arrive one by one is not walked for each of them.
  std::vector<Row> changed;
  changed.swap(m_regroupPending);
  // The categories of a tree being made come when it is whole.
  if (m_building || !m_treeMade)
    return;
  bool moved = false;
  for (const Row row : changed) {
    ShapeRow& shapeRow = m_rows[row];
    if (shapeRow.object)
      shapeRow.category = categoryNumber(shapeRow.object->category());
    moved = moved || shapeRow.category != shapeRow.group;
  }
  if (!moved)
    return;
  for (ShapeCollection* category : m_categories.items) {
    category->clear();
    category->deleteLater();
  }
  m_categories.items.clear();
  makeCategories();
  emit categoriesChanged();
}

void ShapeDatabase::retranslate() {
  m_treeForced = true;
  requestShapeTree();
  if (!m_scaleTimer.isActive())
    m_scaleTimer.start();
}

void ShapeDatabase::toggleCategory(const QString& category) {
  // Rows without object by the text's number; an object's text is its own.
  const auto number = m_categoryNumbers.find(category);
  const std::uint32_t wanted = number == m_categoryNumbers.end() ? kNoRow : number->second;
  for (std::size_t row = 0; row < m_rows.size(); ++row) {
    const ShapeRow& shapeRow = m_rows[row];
    if (ShapeObject* shape = shapeRow.object) {
      if (shape->m_category == category)
        shape->toggleRendering();
    } else if (shapeRow.category == wanted) {
      setRenderingOfRow(static_cast<Row>(row), !shapeRow.rendering);
    }
  }
}

ShapeClass* ShapeDatabase::classByInternalName(const QString& name) const {
  for (ShapeClass* shapeClass : m_classes.items)
    if (shapeClass->internalName() == name)
      return shapeClass;
  return nullptr;
}

std::string ShapeDatabase::translateClassName(const std::string& className) const {
  if (ShapeDatabaseAPI* service = shapeDatabaseService())
    return service->translateClassName(className);
  return className;
}

// ---- indexes ----

ShapeDatabaseIndex* ShapeDatabase::createIndex(const QString& indexName, const QStringList& attributeNames) {
  if (ShapeDatabaseIndex* existing = getIndex(indexName))
    return existing;
  auto* index = new ShapeDatabaseIndex(m_shapeObjects, attributeNames, this);
  connect(index, &QObject::destroyed, this, &ShapeDatabase::removeDestroyedIndex);
  m_indexes[indexName] = index;
  QQmlEngine::setObjectOwnership(index, QQmlEngine::CppOwnership);
  return index;
}

ShapeDatabaseIndex* ShapeDatabase::getIndex(const QString& indexName) const {
  const auto found = m_indexes.find(indexName);
  return found == m_indexes.end() ? nullptr : found->second;
}

void ShapeDatabase::dropIndex(const QString& indexName) {
  const auto found = m_indexes.find(indexName);
  if (found == m_indexes.end())
    return;
  found->second->deleteLater();
  m_indexes.erase(found);
}

void ShapeDatabase::removeDestroyedIndex(QObject* obj) {
  for (auto entry = m_indexes.begin(); entry != m_indexes.end(); ++entry)
    if (static_cast<QObject*>(entry->second) == obj) {
      m_indexes.erase(entry);
      return;
    }
}

ShapeCollection* ShapeDatabase::findIndexed(const QString& indexName, const QString& id) const {
  ShapeDatabaseIndex* index = getIndex(indexName);
  return index ? index->find(id) : nullptr;
}

// ---- lookups and search ----

ShapeObject* ShapeDatabase::resolve(ShapeId shapeId) {
  const Row row = m_shapesById.find(shapeId);
  return row == kNoRow ? nullptr : shapeOfRow(row);
}

ShapeObject* ShapeDatabase::resolveRenderable(ShapeRenderableID renderableId) {
  const Row row = rowOfRenderable(renderableId);
  return row == kNoRow ? nullptr : shapeOfRow(row);
}

ShapeDatabase::Row ShapeDatabase::rowOfRenderable(ShapeRenderableID renderableId) {
  // Looked up, not searched for: a pick in a long table of contents would
  // walk every shape of it.
  const auto filed = m_shapesByRenderable.constFind(renderableId);
  if (filed != m_shapesByRenderable.constEnd())
    return *filed;
  // A streamed shape whose record came after this tree was made had no
  // renderable to carry: the engine knows whose it is, and the shape's row
  // or object takes it now (it may have done so already).
  ShapeDatabaseAPI* service = renderableId ? shapeDatabaseService() : nullptr;
  const Row row = service ? m_shapesById.find(service->getShapeIDFromShapeRenderableID(renderableId)) : kNoRow;
  if (row == kNoRow)
    return kNoRow;
  ShapeObject* shape = m_rows[row].object;
  if ((shape ? shape->renderableId() : learnRow(row)) != renderableId)
    return kNoRow;
  m_shapesByRenderable.insert(renderableId, row);
  return row;
}

std::vector<ShapeObject*> ShapeDatabase::search(const QString& text) {
  ShapeDatabaseAPI* service = shapeDatabaseService();
  if (!service)
    return {};
  std::vector<ShapeObject*> found;
  for (const ShapeId id : service->filterShapes(text.toStdString(), false))
    if (ShapeObject* shape = resolve(id))
      found.push_back(shape);
  return orderSearchResults(std::move(found), text);
}

// ---- forwarding to the services ----

ShapeRenderableID ShapeDatabase::getRenderableID(ShapeId shapeId) const {
  ShapeDatabaseAPI* service = shapeDatabaseService();
  return service ? service->getShapeRenderableIDFromShapeID(shapeId) : 0;
}

bool ShapeDatabase::isRenderingEnabled(ShapeRenderableID renderableId) const {
  KorvaneRendererAPI* service = renderer();
  return service && service->isShapeRenderableEnabled(renderableId);
}

void ShapeDatabase::enableRendering(ShapeRenderableID renderableId, bool enable) {
  if (KorvaneRendererAPI* service = renderer()) {
    if (enable)
      service->enableShapeRenderable(renderableId);
    else
      service->disableShapeRenderable(renderableId);
  }
}

void ShapeDatabase::enableHighlight(ShapeRenderableID renderableId, bool enable) {
  if (KorvaneRendererAPI* service = renderer()) {
    if (enable)
      service->highlightShapeRenderable(renderableId);
    else
      service->unhighlightShapeRenderable(renderableId);
  }
}

void ShapeDatabase::enableFading(ShapeRenderableID renderableId, bool enable) {
  if (KorvaneRendererAPI* service = renderer()) {
    if (enable)
      service->enableShapeFade(renderableId);
    else
      service->disableShapeFade(renderableId);
  }
}

void ShapeDatabase::enableBold(ShapeRenderableID renderableId, bool enable) {
  if (KorvaneRendererAPI* service = renderer()) {
    if (enable)
      service->enableShapeBold(renderableId);
    else
      service->disableShapeBold(renderableId);
  }
}

bool ShapeDatabase::suggestMarkerPosition(ShapeRenderableID renderableId, const Camera&,
                                          Vector2<float>& position) const {
  KorvaneRendererAPI* service = renderer();
  return service && service->suggestShapeRenderableMarkerPosition(renderableId, position.x, position.y);
}

ShapeStyle ShapeDatabase::getShapeStyle(ShapeRenderableID renderableId) const {
  KorvaneRendererAPI* service = renderer();
  return service ? service->getShapeStyle(renderableId) : ShapeStyle();
}

void ShapeDatabase::setShapeStyle(ShapeRenderableID renderableId, const ShapeStyle& style) {
  if (KorvaneRendererAPI* service = renderer())
    service->setShapeStyle(renderableId, style);
}

bool ShapeDatabase::canSwitchShapeLayer(const std::string& layerName) const {
  ShapeLayerAPI* service = layerService();
  return service && service->isRenderingSwitchable(layerName);
}

bool ShapeDatabase::isShapeLayerEnabled(const std::string& layerName) const {
  ShapeLayerAPI* service = layerService();
  return service && service->isRenderingEnabled(layerName);
}

void ShapeDatabase::enableShapeLayer(const std::string& layerName, bool enable) {
  if (ShapeLayerAPI* service = layerService()) {
    if (enable)
      service->enableShapeRendering(layerName);
    else
      service->disableShapeRendering(layerName);
  }
}

std::string ShapeDatabase::getShapeLayerIcon(const std::string& layerName) const {
  ShapeLayerAPI* service = layerService();
  return service ? service->getShapeLayerIcon(layerName) : std::string();
}

std::string ShapeDatabase::getShapeLayerButtonIcon(const std::string& layerName) const {
  ShapeLayerAPI* service = layerService();
  return service ? service->getShapeLayerButtonIcon(layerName) : std::string();
}

void ShapeDatabase::flyTo(ShapeId shapeId) {
  ShapeDatabaseAPI* service = shapeDatabaseService();
  NavigationAPI* navigation = reach<NavigationAPI>(*this, &KorvaneApplication::getNavigationAPI);
  if (!service || !navigation)
    return;
  const Camera camera = navigation->getCamera();
  const FlyToInformation target = service->getFlyToInformation(shapeId, camera);
  navigation->flyTo(target.target, target.height, target.distance, nullptr);
  repaintViewer();
}

// ---- sizes and repaints ----

void ShapeDatabase::setCamera(const Camera& camera) {
  const bool moved = cameraMovedEnough(m_scaleCamera, camera);
  m_lastCamera = camera;
  m_hasCamera = true;
  if (moved)
    m_scaleCamera = camera;
  // A shape sized while it was not drawn yet (its line still being built)
  // kept its size of one until the next turn of the view: the picture at
  // rest then depended on which came first. A frame that draws other
  // shapes than before sizes them too.
  const KorvaneRendererAPI* service = hasKorvaneApplication() ? renderer() : nullptr;
  const std::uint64_t drawn = service ? service->shapeVisibilityGeneration() : m_scaledGeneration;
  if (moved || drawn != m_scaledGeneration)
    m_scaleTimer.start();
}

void ShapeDatabase::triggerShapeScaleUpdate() {
  if (!m_scaleTimer.isActive())
    m_scaleTimer.start();
}

void ShapeDatabase::updateShapeScale() {
  BridgeViewer* viewer = getViewer();
  if (!hasKorvaneApplication() || !viewer || !viewer->datasetReady())
    return;
  // A shape that turns visible before the view's first camera arrives
  // would be scaled for a camera at the earth's centre: millions of times,
  // a line into a wall over the whole picture. The first camera moves far
  // enough from that one to start the update.
  if (!m_hasCamera)
    return;
  m_scaleCamera = m_lastCamera;
  KorvaneRendererAPI* service = renderer();
  if (!service)
    return;
  m_scaledGeneration = service->shapeVisibilityGeneration();
  learnNewRenderables(*service);
  const float k = scaleFactorOf(m_scaleCamera);
  // Only what the last frame drew has a size to keep: a long table of
  // contents lists far more shapes than a view draws, and a walk over all
  // of them held the interface at every turn of the view.
  std::vector<ShapeRenderableID> tracks;
  if (m_tracks)
    tracks = m_tracks->trackRenderableIds();
  std::sort(tracks.begin(), tracks.end());
  bool changed = false;
  for (const ShapeRenderableID id : service->listVisibleShapeRenderables())
    if (std::binary_search(tracks.begin(), tracks.end(), id) || rowOfRenderable(id) != kNoRow)
      changed = updateShapeScale(id, k) || changed;
  if (changed)
    repaintViewer();
}

void ShapeDatabase::learnNewRenderables(const KorvaneRendererAPI& service) {
  // A few asks per renderable: the parts of a shape's group, tracks and
  // other renderables are never any shape's.
  constexpr int kTries = 3;
  const std::vector<ShapeRenderableID> made = service.listShapeRenderablesMadeAfter(m_lastMadeRenderable);
  if (!made.empty())
    m_lastMadeRenderable = made.back();
  std::vector<Unfiled> waiting;
  const auto learn = [&](ShapeRenderableID id, int tries) {
    if (rowOfRenderable(id) == kNoRow && tries + 1 < kTries)
      waiting.push_back({id, tries + 1});
  };
  for (const Unfiled& unfiled : std::vector<Unfiled>(std::move(m_unfiled)))
    learn(unfiled.id, unfiled.tries);
  for (const ShapeRenderableID id : made)
    learn(id, 0);
  m_unfiled = std::move(waiting);
}

bool ShapeDatabase::updateShapeScale(ShapeRenderableID renderableId, float scaleFactor) {
  KorvaneRendererAPI* service = renderer();
  if (!service || !service->isShapeVisible(renderableId))
    return false;
  const float distance = service->getEstimatedDistance(renderableId, m_scaleCamera.getPosition());
  ShapeStyle style = service->getShapeStyle(renderableId);
  if (!rescale(style, distance, scaleFactor))
    return false;
  service->setShapeStyle(renderableId, style);
  return true;
}

void ShapeDatabase::shapeRequiresRedraw() { m_redrawCall.trigger(); }

} // namespace qmlbridge
