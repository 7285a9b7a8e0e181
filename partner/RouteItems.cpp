#include "partner/RouteItems.h"

#include "partner/DeepsearchId.h"
#include "partner/DeepsearchXml.h"

#include <QDomElement>

#include <stdexcept>

namespace pistora {

RouteItems::VisualRouteItem RouteItems::VisualRouteItem::createFirst(const RouteItem& first) {
  VisualRouteItem row;
  row.name = first.fromName;
  row.itemId = first.fromIdObject.get();
  row.inRouteId = first.idObject.get();
  row.outRouteId = first.idObject.get();
  row.info = 0.0;
  row.isLift = first.isLift();
  return row;
}

RouteItems::VisualRouteItem RouteItems::VisualRouteItem::create(const RouteItem& step, const RouteItem& next) {
  VisualRouteItem row;
  row.name = step.toName;
  row.itemId = step.toIdObject.get();
  row.inRouteId = step.idObject.get();
  row.outRouteId = next.idObject.get();
  row.info = step.duration;
  row.distance = step.distance;
  row.trackName = step.name;
  row.isLift = step.isLift();
  return row;
}

RouteItems::RouteItems(QObject* parent) : QAbstractListModel(parent) {}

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
  load(readSteps(element, baseId), append);
}

void RouteItems::load(const QVector<RouteItemData>& steps, bool append) {
  beginResetModel();
  if (append)
    m_steps.reserve(m_steps.size() + steps.size());
  else
    m_steps.clear();
  for (const RouteItemData& step : steps)
    m_steps.push_back(RouteItem::fromData(step));
  rebuildRows();
  endResetModel();
}

void RouteItems::clear() {
  beginResetModel();
  m_steps.clear();
  rebuildRows();
  endResetModel();
}

void RouteItems::rebuildRows() {
  m_rows.clear();
  if (m_steps.isEmpty())
    return;
  m_rows.reserve(m_steps.size() + 1);
  m_rows.push_back(VisualRouteItem::createFirst(m_steps.front()));
  for (int i = 0; i < m_steps.size(); ++i)
    m_rows.push_back(VisualRouteItem::create(m_steps[i], m_steps[i + 1 < m_steps.size() ? i + 1 : i]));
}

QStringList RouteItems::getRouteIds() const {
  QStringList ids;
  for (const RouteItem& step : m_steps)
    ids << step.id.complete();
  return ids;
}

QStringList RouteItems::getRoutePointIds() const {
  QStringList ids;
  for (const VisualRouteItem& row : m_rows)
    ids << row.itemId->complete();
  return ids;
}

void RouteItems::setLiftFilter(bool on) {
  const bool change = on != m_liftFilter;
  m_liftFilter = on;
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
    return QVariant::fromValue(static_cast<QObject*>(row.itemId));
  case InRouteIdRole:
    return QVariant::fromValue(static_cast<QObject*>(row.inRouteId));
  case OutRouteIdRole:
    return QVariant::fromValue(static_cast<QObject*>(row.outRouteId));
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
