#pragma once
// The rows a route list shows: the start point of the first step, then the
// end point of every step. Rows of a filtered kind (lift or slope) are
// greyed. GUI thread: steps read on another thread arrive as plain data
// (load), so views only ever see whole resets. The identifier objects of
// the roles are made when a view first asks for them, one per identifier,
// and go with the next reset: a route of many steps shown a screenful at a
// time makes a screenful of them.

#include "partner/RouteItem.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <memory>
#include <unordered_map>
#include <vector>

class QDomElement;

namespace pistora {

class DeepsearchId;

class RouteItems : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool liftFilter READ liftFilter WRITE setLiftFilter NOTIFY liftFilterChanged)
  Q_PROPERTY(bool slopeFilter READ slopeFilter WRITE setSlopeFilter NOTIFY slopeFilterChanged)

public:
  // The last two for the route list: the step that ends at the row's point
  // (its lift's or slope's name, its length in metres), empty and 0 for the
  // start row.
  enum Role {
    NameRole = Qt::UserRole + 1,
    InfoRole,
    IsLiftRole,
    GrayedRole,
    ItemIdRole,
    InRouteIdRole,
    OutRouteIdRole,
    DistanceRole,
    TrackNameRole
  };

  // The identifiers point into the list's steps: valid until its next
  // reset.
  struct VisualRouteItem {
    QString name;
    const BasicDeepsearchId* itemId = nullptr;
    const BasicDeepsearchId* inRouteId = nullptr;
    const BasicDeepsearchId* outRouteId = nullptr;
    double info = 0.0;
    double distance = 0.0;
    QString trackName;
    bool isLift = false;
    bool grayed = false;

    static VisualRouteItem createFirst(const RouteItem& first);
    static VisualRouteItem create(const RouteItem& step, const RouteItem& next);
  };

  explicit RouteItems(QObject* parent = nullptr);
  ~RouteItems() override;

  // The "snow:routeItem" elements at any depth below `element`, read as
  // steps. A null element, or a step that does not read, raises
  // std::runtime_error and leaves the model as it was.
  static QVector<RouteItemData> readSteps(const QDomElement& element, const BasicDeepsearchId& baseId);
  void loadXml(const QDomElement& element, const BasicDeepsearchId& baseId, bool append);
  // With `append`, the steps follow the present ones; else they replace them.
  void load(const QVector<RouteItemData>& steps, bool append);
  void clear();

  const std::vector<RouteItem>& steps() const { return m_steps; }
  const QVector<VisualRouteItem>& rows() const { return m_rows; }
  QStringList getRouteIds() const;
  QStringList getRoutePointIds() const;
  // Whether each step is a lift ride, in travel order.
  Q_INVOKABLE QVariantList stepLifts() const;

  bool liftFilter() const { return m_liftFilter; }
  bool slopeFilter() const { return m_slopeFilter; }
  void setLiftFilter(bool on);
  void setSlopeFilter(bool on);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void liftFilterChanged();
  void slopeFilterChanged();

private:
  void rebuildRows();
  void applyFilters();
  // The identifier's object for QML, made on the first request.
  QObject* idObject(const BasicDeepsearchId* id) const;
  void dropIdObjects();

  bool m_liftFilter = true;
  bool m_slopeFilter = true;
  std::vector<RouteItem> m_steps;
  QVector<VisualRouteItem> m_rows;
  mutable std::unordered_map<const BasicDeepsearchId*, std::unique_ptr<DeepsearchId>> m_idObjects;
};

} // namespace pistora
