/*
 * Runs a navigation transition to a position as an animation that can be stopped and restarted.
 * onStart() hands the engine a Callback carrying a flight number; its report may come on any
 * thread, is queued to the FlyTo's own thread, and counts there only if the number is still
 * current. A changed target, height, distance or position restarts a running flight, as the engine
 * got its values at the start.
 */
#include "bridge/geo/FlyTo.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/ViewerAccess.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <QMetaObject>

namespace qmlbridge {

class FlyTo::Callback : public StatusCallback {
public:
  Callback(std::shared_ptr<Link> link, unsigned flight) : m_link(std::move(link)), m_flight(flight) {}
  void onCompleted() override { post(true); }
  void onCanceled() override { post(false); }

private:
  // Any thread.
  void post(bool completed) {
    // Held until the call is posted, so the destructor, which clears flight under the same mutex,
    // cannot finish in between. Qt drops calls still queued for a destroyed object.
    std::lock_guard<std::mutex> lock(m_link->mutex);
    if (FlyTo* target = m_link->flight) {
      const unsigned flight = m_flight;
      QMetaObject::invokeMethod(
          target, [target, flight, completed] { target->report(flight, completed); }, Qt::QueuedConnection);
    }
  }

  std::shared_ptr<Link> m_link;
  unsigned m_flight;
};

FlyTo::FlyTo(QObject* parent)
    : KorvaneAnimation(parent), m_position(new GeoCoordinate(this)), m_link(std::make_shared<Link>()) {
  m_link->flight = this;
  connect(m_position, &GeoCoordinate::changed, this, &FlyTo::processPositionChange);
  connect(this, &KorvaneAnimation::viewerChanged, this, &FlyTo::interpretTarget);
}

FlyTo::~FlyTo() {
  stop();
  std::lock_guard<std::mutex> lock(m_link->mutex);
  m_link->flight = nullptr;
}

bool FlyTo::onStart() {
  NavigationAPI* navigation = navigationOf(readyApplication(viewer()));
  if (!navigation)
    return false;
  // The engine gets a raw pointer, so m_callbacks keeps the object alive after this returns. The
  // new number sets this flight's reports apart from earlier ones.
  m_callbacks.push_back(std::make_unique<Callback>(m_link, ++m_flight));
  navigation->flyTo(GeodCoordT<float>(float(m_position->lat()), float(m_position->lon())), float(m_height),
                    float(m_distance), m_callbacks.back().get());
  requestRepaint(viewer());
  return true;
}

bool FlyTo::onStop() {
  if (NavigationAPI* navigation = navigationOf(readyApplication(viewer())))
    navigation->cancelTransition();
  // Reports of this flight that are still under way no longer count.
  ++m_flight;
  return true;
}

void FlyTo::onPause() { onStop(); }

void FlyTo::onResume() { onStart(); }

void FlyTo::report(unsigned flight, bool completed) {
  if (flight != m_flight || !running())
    return;
  if (completed)
    notifyCompleted();
  else if (!paused())
    notifyCanceled();
}

void FlyTo::processPositionChange() {
  if (running()) {
    stop();
    start();
  }
}

void FlyTo::setTarget(const QVariant& target) {
  if (target == m_target)
    return;
  const bool wasRunning = running();
  // Stopped before the new target is read, so that a position change from interpretTarget() does
  // not restart the flight ahead of the start() below.
  stop();
  m_target = target;
  emit targetChanged();
  interpretTarget();
  if (wasRunning)
    start();
}

void FlyTo::setHeight(double height) {
  if (!(height != m_height))
    return;
  const bool wasRunning = running();
  stop();
  m_height = height;
  emit heightChanged();
  if (wasRunning)
    start();
}

void FlyTo::setDistance(double distance) {
  if (!(distance != m_distance))
    return;
  const bool wasRunning = running();
  stop();
  m_distance = distance;
  emit distanceChanged();
  if (wasRunning)
    start();
}

// Also runs when the viewer changes, so a target set before there was a viewer is picked up later.
// A coordinate replaces just the position; a shape, or the first of a list, also sets height and
// distance.
void FlyTo::interpretTarget() {
  if (!viewer())
    return;
  QObject* object = m_target.value<QObject*>();
  if (auto* coordinate = qobject_cast<GeoCoordinate*>(object)) {
    m_position->set(coordinate);
    return;
  }
  ShapeObject* shape = qobject_cast<ShapeObject*>(object);
  if (auto* list = qobject_cast<ShapeObjectList*>(object))
    shape = list->count() > 0 ? list->getShape(0) : nullptr;
  if (!shape)
    return;
  KorvaneApplication* application = readyApplication(viewer());
  ShapeDatabaseAPI* database = shapeDatabaseOf(application);
  if (!database)
    return;
  // The whole shape in a 30-degree field of view.
  const FlyToInformation info = database->getFlyToInformation(shape->id());
  // Height and distance come before the position, whose change may restart a running flight
  // through processPositionChange() and must find them set.
  m_height = info.height;
  m_distance = info.distance;
  emit heightChanged();
  emit distanceChanged();
  m_position->setLatLon(info.target.lat, info.target.lon);
}

} // namespace qmlbridge
