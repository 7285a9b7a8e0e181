#pragma once
// A camera source that extrapolates a smooth camera track from timed
// positions: every animationTime milliseconds it moves its position on
// along the motion of the last two points, blending over dragTime seconds
// from the motion of the pair before. Two points with the same time stamp
// give no motion (the camera stays at the newer one).
//
// Threads: the GUI thread only.

#include "bridge/geo/CameraSource.h"

#include <QTime>
#include <QTimer>

#include <functional>
#include <vector>

namespace qmlbridge {

class CameraInterpolator : public CameraSource {
  Q_OBJECT
  Q_PROPERTY(int animationTime READ animationTime WRITE setAnimationTime NOTIFY animationTimeChanged)
  Q_PROPERTY(double dragTime READ dragTime WRITE setDragTime NOTIFY dragTimeChanged)
public:
  struct ControlPoint {
    double easting = 0.0;
    double northing = 0.0;
    double height = 0.0;
    QTime time;
  };

  explicit CameraInterpolator(QObject* parent = nullptr);

  int animationTime() const { return m_animationTime; }
  void setAnimationTime(int milliseconds);
  double dragTime() const { return m_dragTime; }
  void setDragTime(double seconds);

  // The local time of day; tests put their own clock here.
  void setClock(std::function<QTime()> clock) { m_clock = std::move(clock); }

public slots:
  void clear();
  void append(qmlbridge::GeoCoordinate* point);

signals:
  void animationTimeChanged();
  void dragTimeChanged();

private slots:
  void calculatePosition();

private:
  struct Estimate {
    double easting, northing, height, heading;
  };
  Estimate estimate(size_t i, size_t j, const QTime& now) const;

  QTimer m_timer;
  int m_animationTime = 0;
  double m_dragTime = 2.5;
  std::vector<ControlPoint> m_points;
  std::function<QTime()> m_clock;
};

} // namespace qmlbridge
