#pragma once
// A camera flight to a coordinate or to a shape through the navigation
// service. It completes when the service reports the arrival and is
// cancelled by its own stop, by a later flight or by a gesture. Pausing
// cancels the flight without ending the animation; resuming flies again
// from the current camera. Changing the goal of a running flight restarts
// it towards the new one.
//
// Threads: the GUI thread. The service reports from its camera update on
// the render thread; each report is handed to the GUI thread by a queued
// call, and only the report of the newest flight counts.

#include "bridge/geo/KorvaneAnimation.h"

#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

namespace qmlbridge {

class GeoCoordinate;

class FlyTo : public KorvaneAnimation {
  Q_OBJECT
  Q_PROPERTY(QVariant target READ target WRITE setTarget NOTIFY targetChanged)
  Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
  Q_PROPERTY(double distance READ distance WRITE setDistance NOTIFY distanceChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
public:
  class Callback;

  explicit FlyTo(QObject* parent = nullptr);
  ~FlyTo() override;

  QVariant target() const { return m_target; }
  void setTarget(const QVariant& target);
  double height() const { return m_height; }
  void setHeight(double height);
  double distance() const { return m_distance; }
  void setDistance(double distance);
  GeoCoordinate* position() const { return m_position; }

signals:
  void targetChanged();
  void heightChanged();
  void distanceChanged();

protected:
  bool onStart() override;
  bool onStop() override;
  void onPause() override;
  void onResume() override;

private slots:
  void processPositionChange();

private:
  // GUI thread: the service's report of flight number `flight`.
  void report(unsigned flight, bool completed);
  void interpretTarget();

  QVariant m_target;
  double m_height = 500.0;
  double m_distance = 750.0;
  GeoCoordinate* m_position;
  // One callback per flight asked for, kept while this object lives: the
  // service may still hold any of them. The link lets them reach this
  // object only while it exists.
  struct Link {
    std::mutex mutex;
    FlyTo* flight = nullptr;
  };
  std::shared_ptr<Link> m_link;
  std::vector<std::unique_ptr<Callback>> m_callbacks;
  unsigned m_flight = 0;
};

} // namespace qmlbridge
