/*
 * Offers topic routes to views as a flat list that only grows at its end. add() takes a bare
 * pointer, which data() later dereferences, so a route must not be null and must outlive its use
 * here.
 */
#include "partner/TopicRouteList.h"

#include "partner/TopicRoute.h"

namespace pistora {

TopicRouteList::TopicRouteList(QObject* parent) : QAbstractListModel(parent) {}

void TopicRouteList::add(TopicRoute* topicRoute) {
  // With 3 routes present the new one becomes row 3, which views must hear before the vector
  // grows.
  const int count = m_routes.size();
  beginInsertRows(QModelIndex(), count, count);
  m_routes.push_back(topicRoute);
  endInsertRows();
}

int TopicRouteList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_routes.size(); }

QVariant TopicRouteList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_routes.size())
    return QVariant();
  TopicRoute* route = m_routes[index.row()];
  if (role == Qt::DisplayRole)
    return route->name();
  if (role == TopicRouteRole)
    return QVariant::fromValue(static_cast<QObject*>(route));
  return QVariant();
}

QHash<int, QByteArray> TopicRouteList::roleNames() const { return {{TopicRouteRole, "topicRoute"}}; }

} // namespace pistora
