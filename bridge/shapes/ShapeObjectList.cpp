/*
 * Holds its members in one of two forms, pointers in m_shapes or row numbers of a source in
 * m_rows, and m_source tells which one counts. Reading works on either form, while appending first
 * turns rows into objects. Additions and the switch changes of watched shapes end in
 * rebuildStates, which queues one recount; the recount signals only those aggregated states that
 * differ from the stored ones. Views learn of each change through the begin and end calls of the
 * model, from which countChanged follows as well.
 */
#include "bridge/shapes/ShapeObjectList.h"

#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeRowMembers.h"

#include <algorithm>

namespace qmlbridge {

namespace {

// With 2 of 3 members set, have is 2 and lack is 1, which gives Mixed. The test for zero comes
// first so that an empty list, with 0 and 0, is Unchecked and not Checked.
CheckBox::State aggregate(int have, int lack) {
  if (have == 0)
    return CheckBox::Unchecked;
  return lack == 0 ? CheckBox::Checked : CheckBox::Mixed;
}

} // namespace

ShapeObjectList::ShapeObjectList(QObject* parent) : QAbstractListModel(parent) {
  // Queued, so that the recount runs after the code that changed the members has returned to the
  // event loop, and many changes in a row cost one pass.
  connect(this, &ShapeObjectList::rebuildStatesTriggered, this, &ShapeObjectList::rebuildStatesImpl,
          Qt::QueuedConnection);
  connect(this, &QAbstractItemModel::rowsInserted, this, &ShapeObjectList::countChanged);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &ShapeObjectList::countChanged);
  connect(this, &QAbstractItemModel::modelReset, this, &ShapeObjectList::countChanged);
}

ShapeObjectList::~ShapeObjectList() = default;

void ShapeObjectList::setName(const QString& name) {
  if (name == m_name)
    return;
  m_name = name;
  emit nameChanged();
}

// A shape appended twice gets one set of connections: the first call finds members at 0 and
// connects, the second only raises the number. Otherwise each change and the destruction of the
// shape would be delivered once per copy.
void ShapeObjectList::connectShape(ShapeObject* shape) {
  Watch& watch = m_watches[static_cast<const QObject*>(shape)];
  if (watch.members++ > 0)
    return;
  watch.connections = {
      connect(shape, &QObject::destroyed, this, &ShapeObjectList::processDeletedShape),
      connect(shape, &ShapeObject::fadedChanged, this, &ShapeObjectList::rebuildStates),
      connect(shape, &ShapeObject::boldChanged, this, &ShapeObjectList::rebuildStates),
      connect(shape, &ShapeObject::renderingChanged, this, &ShapeObjectList::rebuildStates)};
}

ShapeObject* ShapeObjectList::getShape(int index) const {
  const auto at = static_cast<std::size_t>(index);
  return m_source ? m_source->shapeOfRow(m_rows[at]) : m_shapes[at];
}

const std::vector<ShapeObject*>& ShapeObjectList::shapes() const {
  makeRowShapes();
  return m_shapes;
}

// Leaves a list that already holds objects as it is. The objects made from rows get no connections
// here, so their owner still has to report changes.
void ShapeObjectList::makeRowShapes() const {
  if (!m_source)
    return;
  m_shapes = makeAllRowShapes(m_source, m_rows);
}

void ShapeObjectList::assignRows(ShapeRowSource* source, std::vector<ShapeRowSource::Row> rows) {
  // Into an empty list the rows are one insertion, as appended shapes are.
  if (count() > 0)
    clear(false);
  if (rows.empty())
    return;
  // The row numbers start at 0 because the list is empty by now. The size is read here, before the
  // vector is moved from.
  beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
  m_source = source;
  m_rows = std::move(rows);
  endInsertRows();
  rebuildStates();
}

void ShapeObjectList::append(ShapeObject* shape) {
  if (!shape)
    return;
  // Has to come before the push: while m_source is set, count() and getShape() look at m_rows, and
  // a shape added to m_shapes would not show.
  makeRowShapes();
  const int row = count();
  beginInsertRows(QModelIndex(), row, row);
  m_shapes.push_back(shape);
  connectShape(shape);
  endInsertRows();
  rebuildStates();
}

void ShapeObjectList::appendFollowed(std::vector<ShapeObject*> shapes) { appendRange(std::move(shapes), false); }

void ShapeObjectList::appendRange(std::vector<ShapeObject*> shapes, bool watched) {
  shapes.erase(std::remove(shapes.begin(), shapes.end(), nullptr), shapes.end());
  // An empty range must not reach beginInsertRows, whose last row would then lie before its first.
  // With 5 members and 3 new ones the rows are 5 to 7.
  if (shapes.empty())
    return;
  makeRowShapes();
  const int first = count();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(shapes.size()) - 1);
  m_shapes.reserve(m_shapes.size() + shapes.size());
  for (ShapeObject* shape : shapes) {
    m_shapes.push_back(shape);
    if (watched)
      connectShape(shape);
  }
  endInsertRows();
  rebuildStates();
}

void ShapeObjectList::clear(bool deleteShapes) {
  // The connections are cut before any deletion is requested, so shapes deleted later no longer
  // reach processDeletedShape.
  beginResetModel();
  // By the connections themselves: a disconnect by receiver would walk
  // every connection of each shape.
  for (const Watch& watch : qAsConst(m_watches))
    for (const QMetaObject::Connection& connection : watch.connections)
      disconnect(connection);
  m_watches.clear();
  if (deleteShapes)
    for (ShapeObject* shape : m_shapes)
      shape->deleteLater();
  m_shapes.clear();
  forgetRows(m_source, m_rows);
  endResetModel();
}

bool ShapeObjectList::contains(ShapeObject* shapeObject) const {
  // Asks only for objects already made, so a search creates none. Null is ruled out first, since a
  // row without an object yields null and would match it.
  if (m_source)
    return shapeObject && std::any_of(m_rows.begin(), m_rows.end(), [&](ShapeRowSource::Row row) {
             return m_source->madeShapeOfRow(row) == shapeObject;
           });
  return std::find(m_shapes.begin(), m_shapes.end(), shapeObject) != m_shapes.end();
}

void ShapeObjectList::setFlag(bool enable, void (ShapeObject::*set)(bool)) {
  // The lambda puts off shapes(), which makes an object for every row, until the helper asks for
  // the members.
  setFlagOnRows(m_source, m_rows, enable, set, [this]() -> const std::vector<ShapeObject*>& { return shapes(); });
}

void ShapeObjectList::setFaded(bool faded) { setFlag(faded, &ShapeObject::setFaded); }

void ShapeObjectList::setBold(bool bold) { setFlag(bold, &ShapeObject::setBold); }

void ShapeObjectList::setHighlight(bool highlight) { setFlag(highlight, &ShapeObject::setHighlight); }

void ShapeObjectList::setRendering(bool rendering) {
  if (m_source) {
    setRenderingOfRows(*m_source, m_rows, rendering);
    return;
  }
  // Walks a copy, because a handler of a shape's change signal may append to or clear m_shapes
  // during the loop.
  for (ShapeObject* shape : std::vector<ShapeObject*>(m_shapes))
    shape->setRendering(rendering);
}

void ShapeObjectList::rebuildStates() {
  if (m_recomputePending)
    return;
  // Set before the signal and cleared when the recount starts, so further calls in between return
  // early.
  m_recomputePending = true;
  emit rebuildStatesTriggered();
}

void ShapeObjectList::rebuildStatesImpl() {
  // Cleared first, so that a change made by a handler of the signals below queues another recount
  // and is not lost.
  m_recomputePending = false;
  int faded = 0, bold = 0, highlight = 0, rendering = 0;
  const auto add = [&](const ShapeObject* shape) {
    faded += shape->faded();
    bold += shape->bold();
    highlight += shape->highlight();
    rendering += shape->rendering();
  };
  if (m_source) {
    for (const ShapeRowSource::Row row : m_rows) {
      // A row without an object can only add to the rendering count, which the source knows by
      // itself; for the other three flags it counts as not set. With 3 rows, of which one has a
      // bold object, bold is 1 of 3 and the state becomes Mixed.
      if (const ShapeObject* shape = m_source->madeShapeOfRow(row))
        add(shape);
      else
        rendering += m_source->rowRendering(row);
    }
  } else {
    for (const ShapeObject* shape : m_shapes)
      add(shape);
  }
  const int all = count();
  const CheckBox::State fadedState = aggregate(faded, all - faded);
  const CheckBox::State boldState = aggregate(bold, all - bold);
  const CheckBox::State highlightState = aggregate(highlight, all - highlight);
  const CheckBox::State renderingState = aggregate(rendering, all - rendering);
  if (fadedState != m_fadedState) {
    // Stored before the signal, so that a handler reading the state gets the new value.
    m_fadedState = fadedState;
    emit fadedChanged();
  }
  if (boldState != m_boldState) {
    m_boldState = boldState;
    emit boldChanged();
  }
  if (highlightState != m_highlightState) {
    m_highlightState = highlightState;
    emit highlightChanged();
  }
  if (renderingState != m_renderingState) {
    m_renderingState = renderingState;
    emit renderingChanged();
  }
}

void ShapeObjectList::processDeletedShape(QObject* obj) {
  // Its connections went with it.
  m_watches.remove(obj);
  // One pass: a shape held many times (the lift of every part of a long
  // day) is not searched for from the start again after each removal.
  std::size_t row = 0;
  // Only addresses are compared, as the object is already being destroyed. For members A B B C B
  // and a dying B, the first round removes rows 1 and 2, the search goes on from row 1 in A C B,
  // finds row 2 and removes it, and the next round ends at the end of the list.
  for (;;) {
    const auto found = std::find_if(m_shapes.begin() + static_cast<std::ptrdiff_t>(row), m_shapes.end(),
                                    [obj](ShapeObject* shape) { return static_cast<QObject*>(shape) == obj; });
    if (found == m_shapes.end())
      return;
    row = static_cast<std::size_t>(found - m_shapes.begin());
    // The run of copies that follows goes in one removal.
    std::size_t end = row + 1;
    while (end < m_shapes.size() && static_cast<QObject*>(m_shapes[end]) == obj)
      ++end;
    beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(end) - 1);
    m_shapes.erase(m_shapes.begin() + static_cast<std::ptrdiff_t>(row), m_shapes.begin() + static_cast<std::ptrdiff_t>(end));
    endRemoveRows();
  }
}

int ShapeObjectList::rowCount(const QModelIndex&) const { return count(); }

QVariant ShapeObjectList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() < 0 || index.row() < 0 || index.row() >= count())
    return QVariant();
  // Happens before the role is looked at, so reading any role of a row makes its object.
  ShapeObject* shape = getShape(index.row());
  switch (role) {
  case Qt::DisplayRole:
  case NameRole:
    return shape->name();
  case CategoryRole:
    return shape->category();
  case ShapeObjectRole:
    return QVariant::fromValue(static_cast<QObject*>(shape));
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> ShapeObjectList::roleNames() const {
  return {{Qt::DisplayRole, "display"}, {NameRole, "name"}, {CategoryRole, "category"}, {ShapeObjectRole, "shapeObject"}};
}

} // namespace qmlbridge
