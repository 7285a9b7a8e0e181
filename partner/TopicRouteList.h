#pragma once
// Every topic route received, in the order received. Does not own them.
// GUI thread.

#include <QAbstractListModel>
#include <QVector>

namespace pistora {

class TopicRoute;

class TopicRouteList : public QAbstractListModel {
  Q_OBJECT

public:
  enum Role { TopicRouteRole = Qt::UserRole + 1 };

  explicit TopicRouteList(QObject* parent = nullptr);

  void add(TopicRoute* topicRoute);
  const QVector<TopicRoute*>& routes() const { return m_routes; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

private:
  QVector<TopicRoute*> m_routes;
};

} // namespace pistora
