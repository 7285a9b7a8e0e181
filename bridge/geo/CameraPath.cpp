/*
 * Turns a line of geographic coordinates into a camera path and moves the camera along it. The
 * setters store a changed value, emit its signal and queue update(), which builds the path from
 * the current values through the viewer's navigation; apply() then uses the path that the last
 * update() left. Until that queued call has run, apply() still works with the path from before the
 * change.
 */
#include "bridge/geo/CameraPath.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/Navigation.h"
#include "bridge/geo/ViewerAccess.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationPath.h"

#include <QMetaObject>

namespace qmlbridge {

CameraPath::CameraPath(QObject* parent) : QObject(parent) {}

CameraPath::~CameraPath() = default;

void CameraPath::touch() {
  // Queued, so the rebuild runs from the event loop after the setter has returned and sees all
  // values set in the same go. The flag keeps a direct update() from building before the first
  // change.
  m_touched = true;
  QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void CameraPath::change(double& member, double value, void (CameraPath::*signal)()) {
  if (!(value != member))
    return;
  member = value;
  emit(this->*signal)();
  touch();
}

void CameraPath::setTangentSmoothing(double value) {
  change(m_tangentSmoothing, value, &CameraPath::tangendSmoothingChanged);
}
void CameraPath::setGroundSmoothing(double value) { change(m_groundSmoothing, value, &CameraPath::groundSmoothingChanged); }
void CameraPath::setCameraSmoothing(double value) { change(m_cameraSmoothing, value, &CameraPath::cameraSmoothingChanged); }
void CameraPath::setViewHeight(double value) { change(m_viewHeight, value, &CameraPath::viewHeightChanged); }
void CameraPath::setViewDistance(double value) { change(m_viewDistance, value, &CameraPath::viewDistanceChanged); }

void CameraPath::setInput(const QVariant& input) {
  if (input == m_input)
    return;
  m_input = input;
  emit inputChanged();
  touch();
}

void CameraPath::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
  touch();
}

void CameraPath::update() {
  // The old path goes first, so each early return below leaves no path and apply() does nothing,
  // rather than following an outdated line.
  m_path.reset();
  BridgeViewer* viewer = bridgeViewer(m_viewer.data());
  if (!m_touched || !readyApplication(viewer) || !viewer->navigation())
    return;
  std::shared_ptr<NavigationPathBuilder> builder = viewer->navigation()->createPathBuilder();
  if (!builder)
    return;
  NavigationPathBuilderParameters parameters = builder->getParameters();
  parameters.tangentSmoothing = m_tangentSmoothing;
  parameters.groundSmoothing = m_groundSmoothing;
  parameters.cameraSmoothing = m_cameraSmoothing;
  parameters.viewHeight = m_viewHeight;
  parameters.viewDistance = m_viewDistance;
  builder->setParameters(parameters);

  GeoCoordinateSource source(m_input, nullptr);
  if (source.getEntries().empty())
    return;
  std::vector<Vector3<float>> points;
  points.reserve(source.getEntries().size());
  for (const GeoCoordinateSource::Entry& e : source.getEntries())
    points.push_back(trDatum::defaultDatum().toCartesian(GeodCoordT<float>(e.lat, e.lon), e.height));
  builder->appendCartesianPoints(points);
  m_path = builder->create();
}

void CameraPath::apply(double t) {
  if (!m_path)
    return;
  if (NavigationAPI* navigation = navigationOf(readyApplication(m_viewer.data())))
    navigation->applyPath(m_path, t);
}

} // namespace qmlbridge
