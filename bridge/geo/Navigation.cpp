/*
 * Mirrors the engine camera in properties and turns property writes, flights and gestures into
 * calls on the navigation service. Setters store and signal their value first and pass it on only
 * if the service is there; position changes take the way through the coordinate's changed()
 * signal. updateFromApi() brings the camera's state back into the same members. Thresholds on both
 * ways keep a value just read back from being taken for a new order.
 */
#include "bridge/geo/Navigation.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/CameraSource.h"
#include "bridge/geo/ViewerAccess.h"
#include "engine/foundation/math/Pi.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace qmlbridge {
namespace {

using korvanemath::kPi;

// The service takes angles as float radians: 90 degrees becomes about 1.5708.
float radians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }

// Truncated, as the service takes screen points.
int pixel(double v) { return static_cast<int>(v); }

} // namespace

Navigation::Navigation(BridgeViewer* viewer, QObject* parent)
    : SubsystemInterface(viewer, parent), m_position(new GeoCoordinate(this)) {
  // Every writer of the coordinate ends up here, be it a page, set(), a camera source or the
  // read-back in updateFromApi().
  connect(m_position, &GeoCoordinate::changed, this, &Navigation::updateCameraPosition);
}

NavigationAPI* Navigation::service() const { return navigationOf(readyApplication(getViewer())); }

void Navigation::repaint() {
  if (getViewer())
    requestRepaint(getViewer()->viewerObject());
}

void Navigation::setHeading(double heading) {
  // Only an equal value is dropped. ReadBackThreshold does not apply to writes, so a page can turn
  // the camera in steps of 0.1 degrees.
  if (!(heading != m_heading))
    return;
  m_heading = heading;
  emit headingChanged();
  if (NavigationAPI* navigation = service())
    navigation->setHeading(radians(heading));
  repaint();
}

void Navigation::setPitch(double pitch) {
  if (!(pitch != m_pitch))
    return;
  m_pitch = pitch;
  emit pitchChanged();
  if (NavigationAPI* navigation = service())
    navigation->setPitch(radians(pitch));
  repaint();
}

CameraSource* Navigation::cameraSource() const { return m_cameraSource.data(); }

void Navigation::setCameraSource(CameraSource* source) {
  if (source == m_cameraSource.data())
    return;
  // Dropping the former source's connections keeps it from steering the camera any longer. The new
  // source takes effect with its next updated() signal, not on being attached.
  if (m_cameraSource)
    disconnect(m_cameraSource.data(), nullptr, this, nullptr);
  m_cameraSource = source;
  if (source)
    connect(source, &CameraSource::updated, this, &Navigation::updateFromCameraSource);
  emit cameraSourceChanged();
}

void Navigation::setTwoDim(bool twoDim) {
  if (twoDim == m_twoDim)
    return;
  m_twoDim = twoDim;
  emit twoDimChanged();
  if (NavigationAPI* navigation = service())
    navigation->enable2DNavigation(twoDim);
}

std::shared_ptr<NavigationPathBuilder> Navigation::createPathBuilder() {
  NavigationAPI* navigation = service();
  return navigation ? navigation->createPathBuilder() : nullptr;
}

void Navigation::onAttach() {
  SubsystemInterface::onAttach();
  // The camera is read first, so the properties start from where it stands. The 2D mode goes the
  // other way, as a value set while there was no service has only been stored.
  updateFromApi();
  if (NavigationAPI* navigation = service())
    navigation->enable2DNavigation(m_twoDim);
}

void Navigation::set(double lat, double lon, double height, double heading, double pitch) {
  // NaN means "leave as it is": set(47.0, 8.0) changes latitude and longitude and keeps height,
  // heading and pitch.
  if (std::isnan(height))
    m_position->setLatLon(lat, lon);
  else
    m_position->setLatLonHeight(lat, lon, height);
  if (!std::isnan(heading))
    setHeading(heading);
  if (!std::isnan(pitch))
    setPitch(pitch);
}

void Navigation::updateCameraPosition() {
  NavigationAPI* navigation = service();
  if (!navigation)
    return;
  // Works on a copy of the current camera, so everything but the position is kept. The comparison
  // is made in Cartesian space, where the distance comes out in metres.
  Camera camera = navigation->getCamera();
  const Vector3<double> point = trDatum::defaultDatum().toCartesian(
      GeodCoordT<double>(m_position->lat(), m_position->lon()), m_position->height());
  // Not moved: the round trip through latitude, longitude and height need
  // not come back to the same bits, and a camera set a rounding step away
  // draws a frame whose read-back may land a rounding step away again: the
  // view would never come to rest.
  if ((point - camera.getPosition()).length() < SamePlaceMetres)
    return;
  camera.setPosition(point);
  navigation->setCamera(camera);
  repaint();
}

void Navigation::updateFromApi() {
  NavigationAPI* navigation = service();
  if (!navigation)
    return;
  const GeodCoordT<double> position = navigation->getVirtualUserPosition();
  // A changed coordinate calls updateCameraPosition() from here; its SamePlaceMetres test is what
  // stops each read-back from setting the camera again.
  m_position->setLatLonHeight(position.lat, position.lon, navigation->getVirtualUserPositionHeight());
  const double heading = double(navigation->getHeading()) * 180.0 / kPi;
  const double pitch = double(navigation->getPitch()) * 180.0 / kPi;
  // Small differences are the float round trip, not a turn of the camera.
  if (std::abs(heading - m_heading) > ReadBackThreshold) {
    // Written to the member directly, since setHeading() would send the value back to the service
    // and ask for another frame. With m_heading at 90, a reading of 90.3 is ignored and 90.6 is
    // taken over.
    m_heading = heading;
    emit headingChanged();
  }
  if (std::abs(pitch - m_pitch) > ReadBackThreshold) {
    m_pitch = pitch;
    emit pitchChanged();
  }
}

void Navigation::updateFromCameraSource() {
  CameraSource* source = m_cameraSource.data();
  if (!source)
    return;
  // Only the flagged values are taken from the source; the others keep what a page or the last
  // read-back gave them.
  const CameraSource::SupplyFlags flags = source->supplyFlags();
  if (flags & CameraSource::Position)
    m_position->setLatLon(source->position()->lat(), source->position()->lon());
  if (flags & CameraSource::Height)
    m_position->setHeight(source->position()->height());
  if (flags & CameraSource::Heading)
    setHeading(source->heading());
  if (flags & CameraSource::Pitch)
    setPitch(source->pitch());
}

void Navigation::flyTo(const QVariant& target, double distance) {
  NavigationAPI* navigation = service();
  if (!navigation)
    return;
  const int type = target.userType();
  // A point is a place on the screen in pixels, while a coordinate object brings its own latitude,
  // longitude and height. A target of any other kind starts no flight.
  if (type == QMetaType::QPointF || type == QMetaType::QPoint) {
    const QPointF point = target.toPointF();
    navigation->flyTo(pixel(point.x()), pixel(point.y()), static_cast<float>(distance), nullptr);
  } else if (auto* coordinate = qobject_cast<GeoCoordinate*>(target.value<QObject*>())) {
    navigation->flyTo(GeodCoordT<float>(float(coordinate->lat()), float(coordinate->lon())),
                      float(coordinate->height()), static_cast<float>(distance), nullptr);
  }
  // The flight moves with the frames; an idle viewer draws none until asked.
  repaint();
}

void Navigation::submitZoom(const QPointF& center, double scale) {
  if (NavigationAPI* navigation = service()) {
    // Both fingers stand at the centre before and after, so the zoom comes from the scale alone
    // and not from any finger movement.
    const int x = pixel(center.x()), y = pixel(center.y());
    navigation->submitPinchZoomGesture(x, y, x, y, x, y, x, y, static_cast<float>(scale));
  }
  repaint();
}

void Navigation::submitDragGesture(const QPointF& start, const QPointF& end, double deltaScale) {
  // The end point is stretched about the start before truncation: from 100 to 140 with a
  // deltaScale of 0.5 the drag ends at 120, and with 1 at 140.
  if (NavigationAPI* navigation = service())
    navigation->submitDragGesture(pixel(start.x()), pixel(start.y()),
                                  pixel(start.x() + (end.x() - start.x()) * deltaScale),
                                  pixel(start.y() + (end.y() - start.y()) * deltaScale));
  repaint();
}

void Navigation::submitTwoFingerDragGesture(const QPointF& start, const QPointF& end, double deltaScale) {
  // Scaled like the one-finger drag, but handed over as a gesture of its own.
  if (NavigationAPI* navigation = service())
    navigation->submitTwoFingerDragGesture(pixel(start.x()), pixel(start.y()),
                                           pixel(start.x() + (end.x() - start.x()) * deltaScale),
                                           pixel(start.y() + (end.y() - start.y()) * deltaScale));
  repaint();
}

void Navigation::submitPinchZoomGesture(const QPointF& prev0, const QPointF& prev1, const QPointF& cur0,
                                        const QPointF& cur1, double scale) {
  // The scale is passed on as given, not derived from the four finger positions.
  if (NavigationAPI* navigation = service())
    navigation->submitPinchZoomGesture(pixel(prev0.x()), pixel(prev0.y()), pixel(prev1.x()), pixel(prev1.y()),
                                       pixel(cur0.x()), pixel(cur0.y()), pixel(cur1.x()), pixel(cur1.y()),
                                       static_cast<float>(scale));
  repaint();
}

void Navigation::submitRotateGesture(const QPointF& center, double angle) {
  // The angle is already in radians, so unlike heading and pitch it is not converted.
  if (NavigationAPI* navigation = service())
    // The modes read the turn from the second float.
    navigation->submitTwoFingerRotateGesture(pixel(center.x()), pixel(center.y()), 0.0f, static_cast<float>(angle));
  repaint();
}

} // namespace qmlbridge
