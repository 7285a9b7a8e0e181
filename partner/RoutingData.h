#pragma once
// A route result of the partner service: its state, totals and steps.
// Replies are read into a RouteLeg on the network thread (readLeg) and
// applied in the object's own thread (applyLeg), so the step list model is
// only ever reset in the thread its views live in. The recursive lock keeps
// state, totals and steps consistent for readers on other threads.

#include "partner/RouteItem.h"
#include "partner/RouteItems.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <mutex>

class QDomElement;

namespace pistora {

// What one route element says: its totals and its steps.
struct RouteLeg {
  int liftCount = 0;
  int slopeCount = 0;
  double liftDuration = 0.0;   // minutes
  double slopeDistance = 0.0;  // metres
  double slopeDuration = 0.0;  // minutes
  double totalDuration = 0.0;  // minutes
  QVector<RouteItemData> steps;
};

class RoutingData : public QObject {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(QStringList routeIds READ routeIds NOTIFY changed)
  Q_PROPERTY(QStringList routePointIds READ routePointIds NOTIFY changed)
  Q_PROPERTY(int liftCount READ liftCount NOTIFY changed)
  Q_PROPERTY(int slopeCount READ slopeCount NOTIFY changed)
  Q_PROPERTY(double liftDuration READ liftDuration NOTIFY changed)
  Q_PROPERTY(double slopeDistance READ slopeDistance NOTIFY changed)
  Q_PROPERTY(double slopeDuration READ slopeDuration NOTIFY changed)
  Q_PROPERTY(double totalDuration READ totalDuration NOTIFY changed)
  Q_PROPERTY(pistora::RouteItems* items READ items NOTIFY changed)

public:
  enum State { Incomplete = 0, Complete = 1, Failed = 2 };
  Q_ENUM(State)

  explicit RoutingData(QObject* parent = nullptr);
  ~RoutingData() override;

  // Reads a route element ("snow:route" or "snow:manualRoute"). Raises
  // std::runtime_error when its "snow:routeItems" or a step is missing.
  static RouteLeg readLeg(const QDomElement& element, const BasicDeepsearchId& baseId);

  // Adds the leg's totals and loads its steps (after the present ones with
  // `append`). The state does not change and no signal of this object is
  // emitted: the caller marks the result complete or failed.
  void applyLeg(const RouteLeg& leg, bool append);
  // readLeg and applyLeg; false for a null element. A leg that does not read
  // raises and changes nothing.
  bool parse(const QDomElement& element, const BasicDeepsearchId& baseId, bool append);

  void clear();
  void markComplete();
  void markFailed();

  State state() const;
  // The step list while Complete, else null.
  RouteItems* items() const;
  QStringList routeIds() const;
  QStringList routePointIds() const;
  int liftCount() const { return m_liftCount; }
  int slopeCount() const { return m_slopeCount; }
  double liftDuration() const { return m_liftDuration; }
  double slopeDistance() const { return m_slopeDistance; }
  double slopeDuration() const { return m_slopeDuration; }
  double totalDuration() const { return m_totalDuration; }

signals:
  void stateChanged();
  void changed();

private:
  mutable std::recursive_mutex m_mutex;
  State m_state = Incomplete;
  int m_liftCount = 0;
  int m_slopeCount = 0;
  double m_liftDuration = 0.0;
  double m_slopeDistance = 0.0;
  double m_slopeDuration = 0.0;
  double m_totalDuration = 0.0;
  RouteItems* m_items;
};

} // namespace pistora
