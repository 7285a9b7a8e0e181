#pragma once
// A camera driven from outside (a flight simulator page, a replay): the
// navigation bridge it is attached to applies the values its supply flags
// select each time it emits updated().
//
// Threads: the GUI thread only.

#include <QObject>

namespace qmlbridge {

class GeoCoordinate;

class CameraSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
  Q_PROPERTY(double heading READ heading WRITE setHeading NOTIFY updated)
  Q_PROPERTY(double pitch READ pitch WRITE setPitch NOTIFY updated)
  Q_PROPERTY(double fov READ fov WRITE setFov NOTIFY updated)
  Q_PROPERTY(SupplyFlags supplyFlags READ supplyFlags WRITE setSupplyFlags NOTIFY supplyFlagsChanged)
public:
  enum SupplyFlag { Position = 1, Height = 2, Heading = 4, Pitch = 8, FoV = 16 };
  Q_DECLARE_FLAGS(SupplyFlags, SupplyFlag)
  Q_FLAG(SupplyFlags)

  explicit CameraSource(QObject* parent = nullptr);

  GeoCoordinate* position() const { return m_position; }
  double heading() const { return m_heading; }
  void setHeading(double heading);
  double pitch() const { return m_pitch; }
  void setPitch(double pitch);
  double fov() const { return m_fov; }
  void setFov(double fov);
  SupplyFlags supplyFlags() const { return m_supplyFlags; }
  void setSupplyFlags(SupplyFlags flags);

signals:
  void updated();
  void supplyFlagsChanged();

private:
  GeoCoordinate* m_position;
  double m_heading = 0.0;
  double m_pitch = 0.0;
  double m_fov = 90.0;
  SupplyFlags m_supplyFlags;
};

} // namespace qmlbridge

Q_DECLARE_OPERATORS_FOR_FLAGS(qmlbridge::CameraSource::SupplyFlags)
