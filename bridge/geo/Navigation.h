#pragma once
// The engine camera as the pages see it: its position as a coordinate, its
// heading and pitch in degrees and the 2D mode. Writing them, or calling
// the fly-to and gesture slots, moves the camera through the navigation
// service; after every rendered frame the viewer queues updateFromApi(),
// which reads the camera back. A camera source attached to it drives the
// camera from outside.
//
// Nothing reaches the service while the viewer's dataset is not ready.
//
// Threads: the GUI thread only.

#include "bridge/core/SubsystemInterface.h"

#include <QPointF>
#include <QPointer>
#include <QVariant>

#include <limits>
#include <memory>

class NavigationAPI;
class NavigationPathBuilder;

namespace qmlbridge {

class CameraSource;
class GeoCoordinate;

class Navigation : public SubsystemInterface {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
  Q_PROPERTY(double heading READ heading WRITE setHeading NOTIFY headingChanged)
  Q_PROPERTY(double pitch READ pitch WRITE setPitch NOTIFY pitchChanged)
  Q_PROPERTY(qmlbridge::CameraSource* cameraSource READ cameraSource WRITE setCameraSource NOTIFY cameraSourceChanged)
  Q_PROPERTY(bool twoDim READ twoDim WRITE setTwoDim NOTIFY twoDimChanged)
public:
  // Heading and pitch read back within this many degrees stay as they are.
  static constexpr double ReadBackThreshold = 0.5;
  // A position within this many metres of the camera is where it stands:
  // the camera's own position read back lands within rounding of it.
  static constexpr double SamePlaceMetres = 0.001;

  Navigation(BridgeViewer* viewer, QObject* parent);

  GeoCoordinate* position() const { return m_position; }
  double heading() const { return m_heading; }
  void setHeading(double heading);
  double pitch() const { return m_pitch; }
  void setPitch(double pitch);
  CameraSource* cameraSource() const;
  void setCameraSource(CameraSource* source);
  bool twoDim() const { return m_twoDim; }
  void setTwoDim(bool twoDim);

  // A new path builder of the service; callers make sure the engine is there.
  std::shared_ptr<NavigationPathBuilder> createPathBuilder();

public slots:
  void flyTo(const QVariant& target, double distance);
  void submitZoom(const QPointF& center, double scale);
  void submitDragGesture(const QPointF& start, const QPointF& end, double deltaScale = 1);
  void submitTwoFingerDragGesture(const QPointF& start, const QPointF& end, double deltaScale = 1);
  void submitPinchZoomGesture(const QPointF& prev0, const QPointF& prev1, const QPointF& cur0, const QPointF& cur1,
                              double scale);
  // Turns the view by `angle` radians about the ground just ahead.
  void submitRotateGesture(const QPointF& center, double angle);
  void set(double lat, double lon, double height = std::numeric_limits<double>::quiet_NaN(),
           double heading = std::numeric_limits<double>::quiet_NaN(),
           double pitch = std::numeric_limits<double>::quiet_NaN());

signals:
  void headingChanged();
  void pitchChanged();
  void cameraSourceChanged();
  void twoDimChanged();

protected:
  void onAttach() override;

private slots:
  void updateFromApi();
  void updateCameraPosition();
  void updateFromCameraSource();

private:
  // The service while the viewer's dataset is ready, else null.
  NavigationAPI* service() const;
  void repaint();

  GeoCoordinate* m_position;
  double m_heading = 0.0;
  double m_pitch = 0.0;
  QPointer<CameraSource> m_cameraSource;
  bool m_twoDim = false;
};

} // namespace qmlbridge
