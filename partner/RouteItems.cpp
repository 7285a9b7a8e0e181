/*
 * Keeps the steps of a route and derives from them the rows that a view shows. load() replaces or
 * extends m_steps, then rebuildRows() makes rows whose identifier pointers lead into m_steps;
 * data() hands these to QML as objects that idObject() makes and caches by address. So a change of
 * m_steps must stay inside a model reset, with the objects dropped before it and the rows rebuilt
 * after it. The filters only gray rows and never remove them.
 */
#include "partner/RouteItems.h"

#include "partner/DeepsearchId.h"
#include "partner/DeepsearchXml.h"

#include <QDomElement>
#include <QQmlEngine>

#include <stdexcept>

namespace pistora {

// No step arrives at the start point, so the first step serves as both the way in and the way out,
// while distance and trackName keep their defaults. isLift follows that step too, so the start row
// grays together with it.
RouteItems::VisualRouteItem RouteItems::VisualRouteItem::createFirst(const RouteItem& first) {
  VisualRouteItem row;
  row.name = first.fromName;
  row.itemId = &first.fromId;
  row.inRouteId = &first.id;
  row.outRouteId = &first.id;
  row.info = 0.0;
  row.isLift = first.isLift();
  return row;
}

// The row stands for the point where `step` ends: duration, distance and track name describe the
// way there, outRouteId the way on. Both arguments must be elements of m_steps, not temporaries,
// because the row keeps addresses inside them.
RouteItems::VisualRouteItem RouteItems::VisualRouteItem::create(const RouteItem& step, const RouteItem& next) {
  VisualRouteItem row;
  row.name = step.toName;
  row.itemId = &step.toId;
  row.inRouteId = &step.id;
  row.outRouteId = &next.id;
  row.info = step.duration;
  row.distance = step.distance;
  row.trackName = step.name;
  row.isLift = step.isLift();
  return row;
}

RouteItems::RouteItems(QObject* parent) : QAbstractListModel(parent) {}

RouteItems::~RouteItems() = default;

QVector<RouteItemData> RouteItems::readSteps(const QDomElement& element, const BasicDeepsearchId& baseId) {
  if (element.isNull())
    throw std::runtime_error("cannot load a pistora::RouteItems using a null DOM element");
  QVector<RouteItemData> steps;
  const QVector<QDomElement> elements = xml::elementsBelow(element, "snow:routeItem");
  steps.reserve(elements.size());
  for (const QDomElement& item : elements)
    steps.push_back(RouteItemData::readXml(item, baseId));
  return steps;
}

void RouteItems::loadXml(const QDomElement& element, const BasicDeepsearchId& baseId, bool append) {
  // readSteps() finishes before load() begins, so a step that raises does so before the reset
  // starts.
  load(readSteps(element, baseId), append);
}

void RouteItems::load(const QVector<RouteItemData>& steps, bool append) {
  beginResetModel();
  // The rows and their objects point into the steps, which may move.
  dropIdObjects();
  if (!append)
    m_steps.clear();
  m_steps.reserve(m_steps.size() + std::size_t(steps.size()));
  for (const RouteItemData& step : steps)
    m_steps.emplace_back(step);
  rebuildRows();
  endResetModel();
}

void RouteItems::clear() {
  beginResetModel();
  dropIdObjects();
  m_steps.clear();
  rebuildRows();
  endResetModel();
}

void RouteItems::rebuildRows() {
  m_rows.clear();
  // An empty route has no rows at all, not a lone start row; front() below needs at least one
  // step.
  if (m_steps.empty())
    return;
  m_rows.reserve(int(m_steps.size()) + 1);
  m_rows.push_back(VisualRouteItem::createFirst(m_steps.front()));
  // The last step has no successor and is passed as its own. Steps A and B give three rows: the
  // start of A (in A, out A), the end of A (in A, out B) and the end of B (in B, out B).
  for (std::size_t i = 0; i < m_steps.size(); ++i)
    m_rows.push_back(VisualRouteItem::create(m_steps[i], m_steps[i + 1 < m_steps.size() ? i + 1 : i]));
}

QStringList RouteItems::getRouteIds() const {
  QStringList ids;
  ids.reserve(int(m_steps.size()));
  for (const RouteItem& step : m_steps)
    ids << step.id.complete();
  return ids;
}

// Goes by rows, not steps, so a route of 3 steps gives 4 points but only 3 route identifiers.
QStringList RouteItems::getRoutePointIds() const {
  QStringList ids;
  ids.reserve(m_rows.size());
  for (const VisualRouteItem& row : m_rows)
    ids << row.itemId->complete();
  return ids;
}

QVariantList RouteItems::stepLifts() const {
  QVariantList lifts;
  lifts.reserve(int(m_steps.size()));
  for (const RouteItem& step : m_steps)
    lifts.append(step.isLift());
  return lifts;
}

QObject* RouteItems::idObject(const BasicDeepsearchId* id) const {
  if (!id)
    return nullptr;
  // For a new address the map adds an empty entry, filled below. Rows that point at the same
  // identifier share one object; equal identifiers held by different steps get one each.
  std::unique_ptr<DeepsearchId>& object = m_idObjects[id];
  if (!object) {
    object = std::make_unique<DeepsearchId>(*id);
    // The list owns it; QML only borrows it through the rows.
    QQmlEngine::setObjectOwnership(object.get(), QQmlEngine::CppOwnership);
  }
  return object.get();
}

// The keys are addresses: without this, a new step stored where an old one lay would be given the
// old step's object.
void RouteItems::dropIdObjects() { m_idObjects.clear(); }

void RouteItems::setLiftFilter(bool on) {
  const bool change = on != m_liftFilter;
  m_liftFilter = on;
  // Runs for an unchanged value too, and before the signal, so that a slot finds the rows already
  // updated.
  applyFilters();
  if (change)
    emit liftFilterChanged();
}

void RouteItems::setSlopeFilter(bool on) {
  const bool change = on != m_slopeFilter;
  m_slopeFilter = on;
  applyFilters();
  if (change)
    emit slopeFilterChanged();
}

// A filter that is on leaves its kind normal, one that is off grays it. With m_liftFilter false,
// an ungrayed lift row compares false with true, flips and is announced; a row already gray is
// skipped, so views redraw only what changed.
void RouteItems::applyFilters() {
  for (int i = 0; i < m_rows.size(); ++i) {
    VisualRouteItem& row = m_rows[i];
    const bool filter = row.isLift ? m_liftFilter : m_slopeFilter;
    if (row.grayed != !filter) {
      row.grayed = !filter;
      const QModelIndex at = index(i);
      emit dataChanged(at, at, {GrayedRole});
    }
  }
}

int RouteItems::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

QVariant RouteItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
    return QVariant();
  const VisualRouteItem& row = m_rows[index.row()];
  switch (role) {
  case Qt::DisplayRole:
  case NameRole:
    return row.name;
  case InfoRole:
    return row.info;
  case IsLiftRole:
    return row.isLift;
  case GrayedRole:
    return row.grayed;
  case ItemIdRole:
    return QVariant::fromValue(idObject(row.itemId));
  case InRouteIdRole:
    return QVariant::fromValue(idObject(row.inRouteId));
  case OutRouteIdRole:
    return QVariant::fromValue(idObject(row.outRouteId));
  case DistanceRole:
    return row.distance;
  case TrackNameRole:
    return row.trackName;
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> RouteItems::roleNames() const {
  return {{NameRole, "name"},           {InfoRole, "info"},          {IsLiftRole, "isLift"},
          {GrayedRole, "grayed"},       {ItemIdRole, "itemId"},      {InRouteIdRole, "inRouteId"},
          {OutRouteIdRole, "outRouteId"}, {DistanceRole, "distance"},  {TrackNameRole, "trackName"}};
}

} // namespace pistora
