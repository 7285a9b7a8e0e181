#pragma once
// A route between two places as a list model of its parts in travel order:
// each part with the shapes it runs over, its length, duration and heights,
// and its running length and time. Made by the routing (from the routing
// service's combined parts) and by the ski performance check (from a day's
// rides); filled once.
//
// Threads: the GUI thread only.

#include "bridge/regions/RouteHeights.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/shapes/routing/RoutingAPI.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qmlbridge {

class Route : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::ShapeObject* source READ source NOTIFY updated)
  Q_PROPERTY(qmlbridge::ShapeObject* target READ target NOTIFY updated)
  Q_PROPERTY(double length READ length NOTIFY updated)
  Q_PROPERTY(double duration READ duration NOTIFY updated)
  Q_PROPERTY(double slopeLength READ slopeLength NOTIFY updated)
  Q_PROPERTY(double slopeDuration READ slopeDuration NOTIFY updated)
  Q_PROPERTY(double liftLength READ liftLength NOTIFY updated)
  Q_PROPERTY(double liftDuration READ liftDuration NOTIFY updated)
  Q_PROPERTY(double busLength READ busLength NOTIFY updated)
  Q_PROPERTY(double busDuration READ busDuration NOTIFY updated)
  Q_PROPERTY(double heightUp READ heightUp NOTIFY heightUpDownChanged)
  Q_PROPERTY(double heightDown READ heightDown NOTIFY heightUpDownChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes CONSTANT)
  Q_PROPERTY(qmlbridge::RouteHeights* heights READ heights CONSTANT)
public:
  enum Role {
    ShapeRole = Qt::UserRole + 1,
    ShapesRole,
    NumberRole,
    NameRole,
    TypeRole,
    LengthRole,
    DurationRole,
    StartHeightRole,
    EndHeightRole,
    StartLengthRole,
    EndLengthRole,
    StartTimeRole,
    EndTimeRole
  };

  struct Part {
    QPointer<ShapeObject> shape;
    // Every shape of the part; its list (partShapes) is made when asked for.
    std::vector<QPointer<ShapeObject>> shapes;
    double length = 0;
    double duration = 0;
    double startHeight = 0;
    double endHeight = 0;
    double startLength = 0;
    double endLength = 0;
    double startTime = 0;
    double endTime = 0;
  };

  explicit Route(QObject* parent = nullptr);

  ShapeObject* source() const { return m_source; }
  ShapeObject* target() const { return m_target; }
  double length() const { return m_slopeLength + m_liftLength + m_busLength; }
  double duration() const { return m_slopeDuration + m_liftDuration + m_busDuration; }
  double slopeLength() const { return m_slopeLength; }
  double slopeDuration() const { return m_slopeDuration; }
  double liftLength() const { return m_liftLength; }
  double liftDuration() const { return m_liftDuration; }
  double busLength() const { return m_busLength; }
  double busDuration() const { return m_busDuration; }
  int difficulty() const { return m_difficulty; }
  double heightUp() const { return m_heightUp; }
  double heightDown() const { return m_heightDown; }
  ShapeObjectList* shapes() const { return m_shapes; }
  RouteHeights* heights() const { return m_heights; }
  const std::vector<Part>& parts() const { return m_parts; }
  // The list of the part's shapes that still exist, made at the first ask
  // (a view's row): a day of many rides makes no list, nor its watches, for
  // a part nobody looks at. Null outside the parts.
  ShapeObjectList* partShapes(int index) const;

  void set(ShapeObject* source, ShapeObject* target, const RoutingAPI::RouteMetaData& metaData,
           const std::string& numberAttributeName, const std::string& typeAttributeName);
  void setParts(const std::vector<RoutingNS::CombinedRoutePart>& parts,
                const std::function<ShapeObject*(unsigned long long)>& resolve, double startTime);
  void setParts(const std::vector<ShapeObject*>& shapes, const std::vector<double>& lengths,
                const std::vector<double>& durations, const std::vector<std::tuple<double, double>>& heights,
                double startTime);

  Q_INVOKABLE QString formatLength(double length, bool onlyMeters) const;
  Q_INVOKABLE QString formatLength(double length) const { return formatLength(length, false); }
  // Minutes in, "h:mm" out.
  Q_INVOKABLE QString formatTime(double time) const;
  Q_INVOKABLE QString formatShortTime(double time) const;
  Q_INVOKABLE qmlbridge::ShapeObject* getShape(int index) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void updated();
  void heightUpDownChanged();

private:
  struct Input {
    std::vector<ShapeObject*> shapes;
    double length, duration, startHeight, endHeight;
  };
  void fill(const std::vector<Input>& input, double startTime);
  void rebuildHeights(double startTime);
  QString attribute(const Part& part, const std::string& name) const;

  QPointer<ShapeObject> m_source;
  QPointer<ShapeObject> m_target;
  double m_slopeLength = 0, m_slopeDuration = 0, m_liftLength = 0, m_liftDuration = 0, m_busLength = 0,
         m_busDuration = 0;
  int m_difficulty = -1;
  double m_heightUp = 0, m_heightDown = 0;
  ShapeObjectList* const m_shapes;
  RouteHeights* const m_heights;
  std::vector<Part> m_parts;
  // The parts' lists made so far, by part; released by deferred deletion,
  // as QML may still read a list the last row let go.
  mutable std::vector<std::shared_ptr<ShapeObjectList>> m_partLists;
  std::string m_numberAttributeName;
  std::string m_typeAttributeName;
};

} // namespace qmlbridge
