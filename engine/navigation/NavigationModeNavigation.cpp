/*
 * Guards a navigation manager, its listeners and the user's position with one lock, so that
 * callers on several threads see a consistent state. Camera and mode requests pass on to the
 * manager; when the outermost lock is released a fresh camera view is published, which a frame
 * reads atomically without taking the lock. Input and position updates run through listener lists
 * under that lock: unregistering only empties a slot, and the slots are closed up after a
 * dispatch. Display changes arrive through two connected slots that adjust the camera.
 * Construction registers modes before choosing one; destruction cuts the display slots before the
 * manager goes.
 */
#include "engine/navigation/NavigationModeNavigation.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/NavigationModePath.h"
#include "engine/navigation/ScreenDepthSource.h"
#include "engine/navigation/ShapeDatabaseGeometrySource.h"
#include "engine/navigation/UserTrackRecorder.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/input/MouseInputDevice.h"
#include "engine/navigation/modes/FollowUserNavigationMode.h"
#include "engine/navigation/modes/MultiTouchNavigationMode.h"
#include "engine/navigation/NavigationCameraView.h"
#include "engine/render/Camera.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"

#include <cstring>

// The service's lock. The outermost holder publishes the camera view as it
// lets go: whatever it changed (modes move the manager's camera in place),
// a frame then reads the state it left.
class NavigationModeNavigation::Lock {
public:
  // The mutex has to be recursive: service methods call each other, and listeners call back in
  // while it is held. The depth changes only with the mutex held, so it counts the nesting of the
  // one thread that has it.
  explicit Lock(const NavigationModeNavigation& owner) : m_owner(owner) {
    m_owner.m_mutex.lock();
    ++m_owner.m_lockDepth;
  }
  // Nested calls cost one publication. In setCamera() the inner setCameraOrientation() leaves at
  // depth 2 and publishes nothing; setCamera() itself then leaves at depth 1 and publishes the
  // finished state. Publishing has to come before the unlock, since it reads the manager's camera.
  ~Lock() {
    // Still counted while publishing: a call back into the service from
    // there publishes nothing of its own.
    if (m_owner.m_lockDepth == 1)
      m_owner.publishCameraView();
    --m_owner.m_lockDepth;
    m_owner.m_mutex.unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

private:
  // Const so that const getters can lock too; the mutex, the depth and the camera view must
  // therefore be mutable members.
  const NavigationModeNavigation& m_owner;
};

// Flies to a double-tapped point, or moves there in the 2D world.
class NavigationModeNavigation::FlyToListener : public MultiTouchGestureListener {
public:
  explicit FlyToListener(NavigationModeNavigation& navigation) : m_navigation(navigation) {}
  // Runs inside submitDoubleTapGesture(), which holds the service's lock. The direct call to the
  // manager relies on that, since the manager has no lock of its own.
  void onDoubleTapGesture(int x, int y) override {
    if (m_navigation.getCurrentNavigationMode() == MultiTouch2D)
      m_navigation.m_manager->translateTo(x, y, nullptr);
    else
      m_navigation.flyTo(x, y, 100.0f, nullptr);
  }

private:
  NavigationModeNavigation& m_navigation;
};

NavigationModeNavigation::NavigationModeNavigation(
    std::shared_ptr<ConfigurationAPI> configuration,
    std::shared_ptr<DisplayInformationAPI> displayInformation,
    std::shared_ptr<GeographyAPI> geography, std::shared_ptr<GeoProcessingAPI> geoProcessing,
    std::shared_ptr<LegacyCollisionAPI> collision, const INIFile& settings,
    NavigationHost::Clock clock)
    : m_configuration(std::move(configuration)),
      m_displayInformation(std::move(displayInformation)), m_geography(std::move(geography)),
      m_geoProcessing(std::move(geoProcessing)), m_collision(std::move(collision)) {
  // Checks the members, not the parameters, which have been moved from by now. It must come first:
  // the body below dereferences these pointers freely. A throw here leaves before anything has
  // been created or connected.
  if (!m_configuration || !m_displayInformation || !m_geography || !m_geoProcessing ||
      !m_collision)
    throw std::runtime_error("NavigationAPI: a required service is missing.");
  // Held to the end of the constructor, so the calls below nest inside it and the first camera
  // view is published once, with the service complete. That view is what lets takeCameraChange()
  // dereference the pointer without a test.
  Lock lock(*this);
  const INIFile& ini = m_configuration->getConfiguration();
  // The manager gets the half-built service as its listener registry. This works because the
  // members, the listener lists among them, are constructed before the body runs.
  m_manager = std::make_unique<NavigationModeManager>(*m_geography, ini, settings, *this,
                                                      *m_collision, std::move(clock));
  // The raw pointer is kept only to feed in mouse events; the manager owns the device once it is
  // registered.
  m_mouse = new MouseInputDevice(m_manager.get(), ini);
  m_manager->registerInputDevice(m_mouse);
  m_manager->registerNavigationMode(new MultiTouchNavigationMode(m_manager.get(), true));
  m_manager->registerNavigationMode(new MultiTouchNavigationMode(m_manager.get(), false));
  m_manager->registerNavigationMode(new FollowUserNavigationMode(m_manager.get(), "FollowUserNavigation"));
  // Modes are looked up by name, so this has to follow the registrations.
  m_manager->setNavigationMode("MultiTouchNavigation", false, true);
  // Applies the present orientation by hand, since the slot connected below reports only later
  // changes.
  onOrientationChange(int(m_displayInformation->getOrientation()));
  // Both slots capture this, so the destructor has to disconnect them before anything they use is
  // gone.
  m_resolutionConnection = m_displayInformation->connectResolutionChangeSlot(
      [this](unsigned width, unsigned height) { onResolutionChange(width, height); });
  m_orientationConnection = m_displayInformation->connectOrientationChangeSlot(
      [this](DisplayInformationAPI::DisplayOrientation o) { onOrientationChange(int(o)); });
  // Makes the first query for a camera change answer true, so the initial picture gets drawn.
  m_cameraChanged = true;
  // The heading reported until the first setUserHeading().
  m_userHeading = -1.0f;
  // The service owns this listener and the recorder below; the lists hold plain pointers to them.
  m_flyToListener = std::make_unique<FlyToListener>(*this);
  registerMultiTouchGestureListener(m_flyToListener.get());
  m_recorder = std::make_unique<UserTrackRecorder>(*m_collision);
  registerUserPositionListener(m_recorder.get());
  // Comes after the recorder exists, so the first user view carries its tracking state and track.
  publishUserView();
}

NavigationModeNavigation::~NavigationModeNavigation() {
  // No display change may reach a service on its way out.
  m_resolutionConnection.disconnect();
  // Done before taking the lock, together with the resolution slot.
  m_orientationConnection.disconnect();
  // Keeps the depth at 1 or more while the manager is destroyed, so the modes' calls to unregister
  // nest and publish nothing. When this lock itself goes, publishCameraView() finds no manager and
  // leaves the last view in place.
  Lock lock(*this);
  // The manager deletes its modes and devices, the mouse among them; the
  // modes unregister from the lists, which are still here.
  m_manager.reset();
  m_mouse = nullptr;
  m_recorder.reset();
}

// ---- Camera -----------------------------------------------------------------

void NavigationModeNavigation::setCamera(const Camera& camera) {
  // The device rotation inside the given camera does not survive: the display's current
  // orientation is applied on top right after. The lock spans both steps, so no other thread sees
  // the camera between them.
  Lock lock(*this);
  m_manager->setCamera(camera);
  setCameraOrientation(int(m_displayInformation->getOrientation()));
  m_cameraChanged = true;
}

// The reference is to a per-thread copy that the next call on the same thread overwrites, even a
// call on another service object. Writing to it does not move the camera; that takes setCamera().
Camera& NavigationModeNavigation::getCamera() {
  // Each thread reads its own copy, taken whole under the lock.
  thread_local Camera snapshot;
  Lock lock(*this);
  snapshot = m_manager->getCamera();
  return snapshot;
}

bool NavigationModeNavigation::updateCamera() {
  Lock lock(*this);
  m_manager->updateCamera();
  return true;
}

// Takes no service lock, so a frame need not wait for a long call. The view is never changed after
// publication; a reader may keep it as long as it likes and still see one consistent state.
std::shared_ptr<const NavigationCameraView> NavigationModeNavigation::getCameraView() {
  return std::atomic_load(&m_cameraView);
}

// The lock-free counterpart of hasCameraChanged(true). The exchange reads and clears the flag in
// one step, so a change set by another thread in between is not lost. With the flag clear, the
// redraw state stored in the last published view decides, and that is not consumed here.
bool NavigationModeNavigation::takeCameraChange() {
  if (m_cameraChanged.exchange(false))
    return true;
  return std::atomic_load(&m_cameraView)->redrawNecessary();
}

// Called with the lock held. Builds a new view each time instead of updating the old one, because
// readers may still hold the old one without a lock.
void NavigationModeNavigation::publishCameraView() const {
  // Gone with the service: the last view stays.
  if (!m_manager)
    return;
  std::atomic_store(&m_cameraView, std::shared_ptr<const NavigationCameraView>(std::make_shared<NavigationCameraView>(
                                       m_manager->getCamera(), m_manager->calculateHeading(),
                                       m_manager->isRedrawNecessary())));
}

bool NavigationModeNavigation::hasCameraChanged(bool reset) {
  Lock lock(*this);
  LOG_INFO(100, "Definitely requires redraw is set to: " << (m_cameraChanged ? "true" : "false"));
  // Latches a redraw the manager asks for. If one is needed, a call with reset false answers true
  // and leaves the flag set; a following call with reset true answers true again and clears it.
  if (!m_cameraChanged && m_manager->isRedrawNecessary())
    m_cameraChanged = true;
  LOG_INFO(100, "Requires redraw is set to: " << (m_cameraChanged ? "true" : "false"));
  if (m_cameraChanged && reset) {
    m_cameraChanged = false;
    return true;
  }
  return m_cameraChanged;
}

float NavigationModeNavigation::getFOV() {
  Lock lock(*this);
  return float(m_manager->getCamera().getFoV());
}

void NavigationModeNavigation::setFOV(float degrees) {
  Lock lock(*this);
  // Changes the manager's camera in place; the new angle reaches the camera view when the lock is
  // released.
  m_manager->getCamera().setFoV(double(degrees));
}

void NavigationModeNavigation::enable2DNavigation(bool on) {
  Lock lock(*this);
  m_manager->enable2DNavigation(on);
}

std::shared_ptr<NavigationPathBuilder> NavigationModeNavigation::createPathBuilder() {
  // Throws std::bad_weak_ptr for a service not held by a shared pointer.
  return std::make_shared<NavigationModePathBuilder>(shared_from_this());
}

void NavigationModeNavigation::cancelTransition() {
  Lock lock(*this);
  m_manager->cancelTransition();
}

bool NavigationModeNavigation::switchToDefaultNavigationMode() {
  return switchNavigationMode(MultiTouch);
}

bool NavigationModeNavigation::switchNavigationMode(NavigationMode mode) {
  // These names must match the ones the modes are registered under, and getCurrentNavigationMode()
  // maps the same names back. A value outside the four cases, such as OtherMode, is refused
  // without touching the manager.
  const char* name = nullptr;
  switch (mode) {
  case MultiTouch: name = "MultiTouchNavigation"; break;
  case Helicopter: name = "NM_HELICOPTER"; break;
  case MultiTouch2D: name = "MultiTouchNavigation2D"; break;
  case FollowUser: name = "FollowUserNavigation"; break;
  default: return false;
  }
  Lock lock(*this);
  return m_manager->setNavigationMode(name, true, true);
}

bool NavigationModeNavigation::followPath(const std::shared_ptr<NavigationPath>&) {
  return false;
}

void NavigationModeNavigation::applyPath(const std::shared_ptr<NavigationPath>& path, double t) {
  // Only paths of this service's own type can be evaluated. The cast also yields null for an empty
  // pointer, so both cases leave the camera as it is.
  const auto* own = dynamic_cast<const NavigationModePath*>(path.get());
  if (!own)
    return;
  Lock lock(*this);
  Camera camera = m_manager->getCamera();
  // Starts from the current pose, with the target one forward vector ahead of the eye, so a value
  // that eval() leaves alone keeps the present view.
  Vector3<double> eye = camera.getPosition();
  Vector3<double> target = eye + camera.getForwardVector();
  Vector3<double> up = camera.getUpVector();
  own->eval(t, eye, target, up);
  camera.setLookAt(eye, target, up);
  // Goes through the service's setCamera(), not the manager's, so that the device rotation is
  // applied again and the change flag is set. Its lock nests in this one.
  setCamera(camera);
}

// Gives OtherMode for a current mode whose name is not one of the four.
NavigationAPI::NavigationMode NavigationModeNavigation::getCurrentNavigationMode() {
  Lock lock(*this);
  const std::string name = m_manager->getNavigationModeName();
  if (name == "MultiTouchNavigation")
    return MultiTouch;
  if (name == "MultiTouchNavigation2D")
    return MultiTouch2D;
  if (name == "NM_HELICOPTER")
    return Helicopter;
  if (name == "FollowUserNavigation")
    return FollowUser;
  return OtherMode;
}

void NavigationModeNavigation::turnNorth() { turnToHeading(0.0f); }

void NavigationModeNavigation::turnToHeading(float heading) {
  Lock lock(*this);
  m_manager->turnToHeading(heading);
}

void NavigationModeNavigation::setHeading(float heading) {
  Lock lock(*this);
  m_manager->setHeading(heading);
}

float NavigationModeNavigation::getHeading() {
  Lock lock(*this);
  return m_manager->calculateHeading();
}

void NavigationModeNavigation::setPitch(float pitch) {
  Lock lock(*this);
  m_manager->setPitch(pitch);
}

float NavigationModeNavigation::getPitch() {
  Lock lock(*this);
  return m_manager->calculatePitch();
}

void NavigationModeNavigation::flyTo(const GeodCoordT<float>& target, float height,
                                     float distance, StatusCallback* callback) {
  Lock lock(*this);
  m_manager->flyTo(GeodCoordT<double>(target), double(height), double(distance), false, callback);
}

// The distance is ignored: the manager's form without a distance is called. The 100 passed by the
// double-tap listener therefore has no effect.
void NavigationModeNavigation::flyTo(int x, int y, float, StatusCallback* callback) {
  Lock lock(*this);
  m_manager->flyTo(x, y, false, callback);
}

void NavigationModeNavigation::animateLookAt(int x, int y, StatusCallback* callback) {
  Lock lock(*this);
  m_manager->lookAt(x, y, callback);
}

void NavigationModeNavigation::resetStatusCallback() {
  Lock lock(*this);
  m_manager->resetStatusCallback();
}

void NavigationModeNavigation::setCameraTarget(const GeodCoordT<float>& target, float unused,
                                               float distance, float heading, float pitch) {
  Lock lock(*this);
  m_manager->setCameraTarget(target, unused, distance, heading, pitch);
}

void NavigationModeNavigation::setCamera(const GeodCoordT<float>& position, float height,
                                         float heading, float pitch) {
  Lock lock(*this);
  m_manager->setCamera(position, height, heading, pitch);
}

// ---- User position ----------------------------------------------------------

bool NavigationModeNavigation::isValidUserPosition(const GeodCoordT<double>& position,
                                                   double height) {
  // Off the globe (the unset position among them) nothing is valid, however
  // wide the boundary.
  if (!position.isValid())
    return false;
  Lock lock(*this);
  // Without collision data nothing can be confirmed, so the answer is false.
  const CollisionInfo* info = m_collision->getCollisionInfo();
  if (!info)
    return false;
  const Vector3<double> p = m_geography->getRenderSpaceDatum().toCartesian(position, height);
  return info->isValidPosition(p, nullptr);
}

bool NavigationModeNavigation::isValidUserPosition(const GeodCoordT<double>& position) {
  // Tests a point 1.0 above the terrain: with terrain at 120 the height checked is 121. Without a
  // height field the terrain counts as 0, so the height checked is 1.
  Lock lock(*this);
  const IsoField* field = m_collision->getIsoField();
  const double terrain =
      field ? double(field->getHeightAt(GeodCoordT<float>(position), 0.0f, ISO_BILINEAR, false))
            : 0.0;
  return isValidUserPosition(position, terrain + 1.0);
}

// Listeners run before the new position is stored, so one that calls getUserPosition() from its
// callback still gets the previous one. The recorder is among them and has been called by the time
// the user view picks up its track.
void NavigationModeNavigation::setUserPosition(const GeodCoordT<double>& position,
                                               double height) {
  Lock lock(*this);
  // Listeners registered meanwhile wait for the next position.
  const std::size_t count = m_positionListeners.size();
  // The second bound is needed because a callback that submits input or a position compacts the
  // lists and can shrink this one. Null entries are listeners unregistered since the last
  // compaction.
  for (std::size_t i = 0; i < count && i < m_positionListeners.size(); ++i)
    if (UserPositionListener* listener = m_positionListeners[i])
      listener->onPositionUpdate(position, height);
  lazyUnregisterListeners();
  m_userPosition = position;
  const IsoField* field = m_collision->getIsoField();
  const GeodCoordT<float> point(position);
  // On the map the stored height is the terrain's, not the one passed in. With a height of 300
  // over terrain at 120, listeners receive 300 while getUserPositionHeight() returns 120. Off the
  // map, or without a height field, it stays 300 and the user counts as not on the ground.
  m_userOnGround = field && field->isInMap(point);
  m_userHeight = m_userOnGround ? double(field->getHeightAt(point, 0.0f, ISO_BILINEAR, true)) : height;
  publishUserView();
}

void NavigationModeNavigation::setUserHeading(float heading) {
  Lock lock(*this);
  // Unlike setUserPosition(), stores and publishes first, so listeners that ask the service
  // already get the new heading.
  m_userHeading = heading;
  publishUserView();
  const std::size_t count = m_attitudeListeners.size();
  for (std::size_t i = 0; i < count && i < m_attitudeListeners.size(); ++i)
    if (UserAttitudeListener* listener = m_attitudeListeners[i])
      listener->onUpdateHeading(heading);
  lazyUnregisterListeners();
}

GeodCoordT<double> NavigationModeNavigation::getUserPosition() {
  Lock lock(*this);
  return m_userPosition;
}

double NavigationModeNavigation::getUserPositionHeight() {
  Lock lock(*this);
  return m_userHeight;
}

float NavigationModeNavigation::getUserHeading() {
  Lock lock(*this);
  return m_userHeading;
}

// Treats the camera as the user: its render-space position is converted to geodetic coordinates.
// The height from the same conversion is dropped here and returned by
// getVirtualUserPositionHeight().
GeodCoordT<double> NavigationModeNavigation::getVirtualUserPosition() {
  Lock lock(*this);
  double height = 0.0;
  return m_geography->getRenderSpaceDatum().toGeodetic(m_manager->getCamera().getPosition(),
                                                       height);
}

double NavigationModeNavigation::getVirtualUserPositionHeight() {
  Lock lock(*this);
  double height = 0.0;
  m_geography->getRenderSpaceDatum().toGeodetic(m_manager->getCamera().getPosition(), height);
  return height;
}

void NavigationModeNavigation::flyToUserPosition(StatusCallback* callback) {
  // Holds the lock across the whole base implementation, so that calls it makes into this service
  // see one state.
  Lock lock(*this);
  NavigationAPI::flyToUserPosition(callback);
}

void NavigationModeNavigation::jumpToUserPosition() {
  Lock lock(*this);
  NavigationAPI::jumpToUserPosition();
}

void NavigationModeNavigation::enableUserTracking(bool on) {
  Lock lock(*this);
  m_recorder->enable(on);
  // Republished because the view carries both the tracking flag and the track.
  publishUserView();
}

bool NavigationModeNavigation::isUserTrackingEnabled() {
  Lock lock(*this);
  return m_recorder->isEnabled();
}

std::shared_ptr<ResidentLineString3<float>> NavigationModeNavigation::getUserTrack() {
  Lock lock(*this);
  return m_recorder->getTrack();
}

// Takes no service lock, as with getCameraView(). Position, height and heading in one view belong
// together, which separate getter calls would not guarantee.
std::shared_ptr<const NavigationAPI::UserView> NavigationModeNavigation::getUserView() {
  return std::atomic_load(&m_userView);
}

// Must be called with the lock held, since it copies several members. The view is filled in
// completely before the atomic store makes it visible, and is not touched afterwards.
void NavigationModeNavigation::publishUserView() {
  auto view = std::make_shared<UserView>();
  view->position = m_userPosition;
  view->height = m_userHeight;
  view->onGround = m_userOnGround;
  view->heading = m_userHeading;
  view->tracking = m_recorder && m_recorder->isEnabled();
  view->track = m_recorder ? m_recorder->getTrack() : nullptr;
  std::atomic_store(&m_userView, std::shared_ptr<const UserView>(std::move(view)));
}

// ---- Input ------------------------------------------------------------------

void NavigationModeNavigation::submitMouseMoveEvent(int x, int y, int a, int b, int c) {
  Lock lock(*this);
  m_mouse->submitMouseMoveEvent(x, y, a, b, c);
}

void NavigationModeNavigation::submitMouseButtonEvent(int x, int y, MouseButton button,
                                                      MouseButtonEvent event) {
  Lock lock(*this);
  m_mouse->submitMouseButtonEvent(x, y, button, event);
}

void NavigationModeNavigation::submitMouseWheelEvent(int unused, int delta) {
  Lock lock(*this);
  m_mouse->submitMouseWheelEvent(unused, delta);
}

namespace {

// Calls f on every listener by index, re-reading the size after each call:
// a listener registered by a callback is called in the same pass.
template <class L, class F> void dispatchByIndex(std::vector<L*>& listeners, F f) {
  // Uses an index because a callback may register a listener, and the growing vector would
  // invalidate iterators. Unregistering during the pass only nulls a slot, so the other entries
  // keep their places.
  for (std::size_t i = 0; i < listeners.size(); ++i)
    if (L* listener = listeners[i])
      f(listener);
}

} // namespace

void NavigationModeNavigation::submitFingerDown(unsigned finger, unsigned long time,
                                                const std::vector<MultiTouchFingerState>& f) {
  Lock lock(*this);
  dispatchByIndex(m_fingerListeners,
                  [&](MultiTouchListener* l) { l->onFingerDown(finger, time, f); });
  // Compaction waits until the pass is over: it moves the last entry into a hole, and during the
  // loop that could carry a listener to an index already passed.
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitFingerUp(unsigned finger, unsigned long time,
                                              const std::vector<MultiTouchFingerState>& f) {
  Lock lock(*this);
  dispatchByIndex(m_fingerListeners, [&](MultiTouchListener* l) { l->onFingerUp(finger, time, f); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitFingerMotion(unsigned long time,
                                                  const std::vector<MultiTouchFingerState>& f) {
  Lock lock(*this);
  dispatchByIndex(m_fingerListeners, [&](MultiTouchListener* l) { l->onFingerMotion(time, f); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitDragGesture(int x0, int y0, int x1, int y1) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners,
                  [&](MultiTouchGestureListener* l) { l->onDragGesture(x0, y0, x1, y1); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitTwoFingerDragGesture(int x0, int y0, int x1, int y1) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners, [&](MultiTouchGestureListener* l) {
    l->onTwoFingerDragGesture(x0, y0, x1, y1);
  });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitTwoFingerRotateGesture(int x, int y, float a, float v) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners,
                  [&](MultiTouchGestureListener* l) { l->onTwoFingerRotateGesture(x, y, a, v); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitSingleTapGesture(int x, int y) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners,
                  [&](MultiTouchGestureListener* l) { l->onSingleTapGesture(x, y); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitDoubleTapGesture(int x, int y) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners,
                  [&](MultiTouchGestureListener* l) { l->onDoubleTapGesture(x, y); });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitPinchZoomGesture(int x0, int y0, int x1, int y1, int x2,
                                                      int y2, int x3, int y3, float scale) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners, [&](MultiTouchGestureListener* l) {
    l->onPinchZoomGesture(x0, y0, x1, y1, x2, y2, x3, y3, scale);
  });
  lazyUnregisterListeners();
}

void NavigationModeNavigation::submitFlickGesture(int x0, int y0, int x1, int y1) {
  Lock lock(*this);
  dispatchByIndex(m_gestureListeners,
                  [&](MultiTouchGestureListener* l) { l->onFlickGesture(x0, y0, x1, y1); });
  lazyUnregisterListeners();
}

// ---- Listeners --------------------------------------------------------------

namespace {

template <class L> bool nullFirst(std::vector<L*>& listeners, L* listener) {
  // Clears one entry per call, so a listener registered twice stays registered once: from A, B, A,
  // removing A leaves null, B, A. The test for a null argument matters because null would
  // otherwise match a slot that is already empty.
  for (L*& entry : listeners)
    if (entry == listener && listener) {
      entry = nullptr;
      return true;
    }
  LOG_ERROR("Could not remove " << static_cast<const void*>(listener)
                                << ", because it was not previously registered.");
  return false;
}

template <class L> void compact(std::vector<L*>& listeners) {
  // Fills each hole with the last entry, so the order of listeners is not kept. The index stays
  // put after a fill because the moved entry may be null too: A, null, B, null first shrinks to A,
  // null, B and then to A, B.
  for (std::size_t i = 0; i < listeners.size();) {
    if (listeners[i]) {
      ++i;
      continue;
    }
    listeners[i] = listeners.back();
    listeners.pop_back();
  }
}

} // namespace

void NavigationModeNavigation::registerMultiTouchGestureListener(MultiTouchGestureListener* l) {
  Lock lock(*this);
  LOG_INFO(50, "Registering multi touch listener " << static_cast<const void*>(l));
  // No check for duplicates: a listener added twice is called twice. The list does not own it, so
  // it must be unregistered before it is destroyed.
  m_gestureListeners.push_back(l);
}

// Only empties the slot, which makes it usable from within a callback. The entry itself goes at
// the next lazyUnregisterListeners().
void NavigationModeNavigation::unregisterMultiTouchGestureListener(MultiTouchGestureListener* l) {
  Lock lock(*this);
  if (nullFirst(m_gestureListeners, l))
    LOG_INFO(50, "Unregistered multi touch listener " << static_cast<const void*>(l));
}

void NavigationModeNavigation::registerUserPositionListener(UserPositionListener* l) {
  Lock lock(*this);
  LOG_INFO(50, "Registering user position listener " << static_cast<const void*>(l));
  m_positionListeners.push_back(l);
}

void NavigationModeNavigation::unregisterUserPositionListener(UserPositionListener* l) {
  Lock lock(*this);
  nullFirst(m_positionListeners, l);
}

void NavigationModeNavigation::registerUserAttitudeListener(UserAttitudeListener* l) {
  Lock lock(*this);
  LOG_INFO(50, "Registering attitude listener " << static_cast<const void*>(l));
  m_attitudeListeners.push_back(l);
}

void NavigationModeNavigation::unregisterUserAttitudeListener(UserAttitudeListener* l) {
  Lock lock(*this);
  if (nullFirst(m_attitudeListeners, l))
    LOG_INFO(50, "Unregistered attitude listener " << static_cast<const void*>(l));
}

// Sweeps all four lists, whichever one was just dispatched, since a callback may have unregistered
// a listener of another kind.
void NavigationModeNavigation::lazyUnregisterListeners() {
  Lock lock(*this);
  compact(m_gestureListeners);
  compact(m_fingerListeners);
  compact(m_positionListeners);
  compact(m_attitudeListeners);
}

// ---- Services and display -----------------------------------------------------

void NavigationModeNavigation::setKorvaneRenderer(std::shared_ptr<KorvaneRendererAPI> renderer) {
  // The renderer let go of may end here, after the lock (declared first,
  // destroyed last): it may call in as it goes.
  std::shared_ptr<KorvaneRendererAPI> previous = renderer;
  Lock lock(*this);
  // The member now keeps the new renderer alive for the raw pointer given to the manager below. A
  // renderer that offers no screen depth gives a null pointer there, just as no renderer does.
  m_renderer.swap(previous);
  // Also when it goes: the manager must not keep asking a freed renderer.
  m_manager->setKorvaneRenderer(dynamic_cast<ScreenDepthSource*>(m_renderer.get()));
}

void NavigationModeNavigation::setShapeDatabase(std::shared_ptr<ShapeDatabaseAPI> shapeDatabase) {
  // As with the renderer: the database let go of ends after the lock.
  std::shared_ptr<ShapeDatabaseAPI> previous = shapeDatabase;
  std::shared_ptr<const ShapeGeometrySource> previousGeometry;
  Lock lock(*this);
  // Keeps the old geometry source alive past the lock as well, since it may hold the last
  // reference to the old database.
  previousGeometry = m_shapeGeometry;
  // Paths follow shapes only of the shape-file database, whose geometry
  // queries the builder relies on.
  if (dynamic_cast<ShapeLibShapeDatabase*>(shapeDatabase.get()))
    m_shapeGeometry = std::make_shared<ShapeDatabaseGeometrySource>(shapeDatabase);
  else
    m_shapeGeometry.reset();
  m_shapeDatabase.swap(previous);
}

void NavigationModeNavigation::setShapeGeometrySource(
    std::shared_ptr<const ShapeGeometrySource> shapes) {
  // Stays in force until the next setShapeDatabase(), which replaces or clears it; a source of
  // one's own must therefore be set after the database.
  Lock lock(*this);
  m_shapeGeometry = std::move(shapes);
}

std::shared_ptr<const ShapeGeometrySource> NavigationModeNavigation::getShapeGeometrySource() const {
  Lock lock(*this);
  return m_shapeGeometry;
}

void NavigationModeNavigation::setCameraOrientation(int orientation) {
  Lock lock(*this);
  Camera camera = m_manager->getCamera();
  // Angles are in radians: a quarter turn either way for landscape, a half turn for upside down,
  // and 0 for upright or an unknown value. Each is derived from the orientation alone, not from
  // the previous rotation.
  double rotation = 0.0;
  switch (orientation) {
  case DisplayInformationAPI::LandscapeLeft: rotation = -1.5707963267948966; break;
  case DisplayInformationAPI::LandscapeRight: rotation = 1.5707963267948966; break;
  case DisplayInformationAPI::UpsideDown: rotation = 3.141592653589793; break;
  default: rotation = 0.0; break;
  }
  camera.setDeviceRotation(rotation);
  m_manager->setCamera(camera);
}

void NavigationModeNavigation::onOrientationChange(int orientation) {
  Lock lock(*this);
  LOG_INFO(10, "Orientation changed to "
                   << (orientation == DisplayInformationAPI::Upright ? "Portrait" : "Landscape"));
  setCameraOrientation(orientation);
  m_cameraChanged = true;
}

void NavigationModeNavigation::onResolutionChange(unsigned width, unsigned height) {
  Lock lock(*this);
  LOG_INFO(10, "Resolution changed to " << width << ", " << height);
  // Edits the manager's camera in place, so the position and direction stay as they are; the flag
  // below then asks for a new picture.
  m_manager->getCamera().setResolution(int(width), int(height), 0, 0, 1.0);
  m_cameraChanged = true;
}
