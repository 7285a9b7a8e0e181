/*
 * Drives one camera through whichever navigation mode is current, and switches between lasting
 * modes and one-shot transitions. A frame enters at updateCamera, which runs the queued
 * screen-point requests, sums the device input and then lets the current mode move the camera. A
 * request such as flyTo builds a transition mode and hands it to startTransition, which puts the
 * mode to come back to on m_returnStack; transitionCompleted later deletes the transition, reports
 * to the pending callback and resumes the top of that stack. Changes of heading, pitch or world
 * type end a running transition before they read the camera. The collision and angle helpers work
 * on positions relative to the datum and are shared by these requests.
 */
#include "engine/navigation/NavigationModeManager.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/ScreenDepthSource.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/navigation/modes/FlyToNavigationMode.h"
#include "engine/navigation/modes/FollowPathNavigationMode.h"
#include "engine/navigation/modes/NavigationMode.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "engine/navigation/modes/TranslateNavigationMode.h"

#include "engine/foundation/math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// Normalising at double precision with the navigation's own threshold.
Vector3<double> unit(const Vector3<double>& v) {
  // Near-zero lengths give the null vector instead of a division by zero, as happens when the
  // cross product of two parallel vectors comes in here.
  const double l = v.length();
  return l <= 2.220446049250313e-16 ? Vector3<double>::null : v / l;
}

Vector3<double> rotated(const Vector3<double>& axis, double angle, const Vector3<double>& v) {
  return QuaternionT<double>::fromAxisAngle(axis, angle).rotate(v);
}

// NaN counts as input here, so a device that reports it also ends a running transition.
bool notZero(float v) { return v != 0.0f || std::isnan(v); }
bool notZero(double v) { return v != 0.0 || std::isnan(v); }

} // namespace

// A one-shot gesture listener that a fly-to or translate leaves behind: the
// next real gesture cancels the running transition, a double tap starts a
// new move to the tapped point instead.
class NavigationModeManager::CancelListener : public MultiTouchGestureListener {
public:
  explicit CancelListener(NavigationModeManager& manager) : m_manager(manager) {}

  void onDragGesture(int, int, int, int) override { cancel(); }
  void onTwoFingerDragGesture(int, int, int, int) override { cancel(); }
  void onTwoFingerRotateGesture(int, int, float, float) override { cancel(); }
  void onSingleTapGesture(int, int) override { cancel(); }
  void onPinchZoomGesture(int, int, int, int, int, int, int, int, float) override { cancel(); }
  // Only queues the new move. The running transition goes on until the queued work reaches the
  // geodetic flyTo or translateTo, which cancel it themselves.
  void onDoubleTapGesture(int x, int y) override {
    if (m_manager.is2DWorld())
      m_manager.translateTo(x, y, nullptr);
    else
      m_manager.flyTo(x, y, double(m_manager.m_configuration.get(SETTING_FLYTO_DISTANCE)), false,
                      nullptr);
    finish();
  }

private:
  // The transition may have ended by itself long before this gesture comes, so the current mode is
  // checked first: transitionCompleted would delete a lasting mode just as readily.
  void cancel() {
    if (m_manager.currentIsTransition())
      m_manager.transitionCompleted(true);
    finish();
  }
  void finish() {
    // The service keeps plain pointers and the destructor deletes whatever is still in
    // m_cancelListeners, so both must forget the listener before it goes. No member may be touched
    // after the delete.
    m_manager.m_navigation.unregisterMultiTouchGestureListener(this);
    m_manager.m_cancelListeners.erase(this);
    delete this;
  }

  NavigationModeManager& m_manager;
};

// An empty clock falls back to getTime. The last frame time starts at the clock's present reading,
// so the first getTimeSinceRedraw counts from construction.
NavigationModeManager::NavigationModeManager(const GeographyAPI&, const INIFile& configuration,
                                             const INIFile& settings,
                                             NavigationListenerRegistry& navigation,
                                             const LegacyCollisionAPI& collision, Clock clock)
    : m_navigation(navigation), m_clock(clock ? std::move(clock) : Clock(&getTime)),
      m_configuration(configuration), m_settings(settings), m_collision(collision),
      m_minimalFrameTime(configuration.get(SETTING_MINIMAL_FRAME_TIME)),
      m_lastFrameTime(getClockTime()) {}

NavigationModeManager::~NavigationModeManager() {
  // Listeners whose gesture never came; the service's lists are still alive.
  for (CancelListener* listener : std::set<CancelListener*>(m_cancelListeners)) {
    m_navigation.unregisterMultiTouchGestureListener(listener);
    delete listener;
  }
  m_cancelListeners.clear();
  // Queued work captures this manager and is dropped without being run.
  m_workQueue.clear();
  // m_currentMode and the return stack only point at modes that m_modes owns, so they are emptied
  // before the modes are deleted.
  m_currentMode = nullptr;
  m_returnStack.clear();
  for (NavigationMode* mode : m_modes)
    delete mode;
  m_modes.clear();
  for (GenericInputDevice* device : m_devices)
    delete device;
  m_devices.clear();
}

// The start mode must be registered before this call; an unknown name is logged and leaves the
// manager without a current mode.
void NavigationModeManager::initializeNavigationMode() {
  const std::string name = m_settings.get(SETTING_START_NAVIGATIONMODE);
  setNavigationMode(name.c_str(), false, true);
}

// ---- Registry -------------------------------------------------------------

void NavigationModeManager::registerNavigationMode(NavigationMode* mode) {
  CHECK_CONDITION(mode != nullptr);
  // From here on the manager owns the mode: unregisterNavigationMode or the destructor deletes it.
  m_modes.push_back(mode);
  // A second mode of the same name takes the name over, while the older one stays in m_modes. The
  // index is set before initialize runs, so the mode can already be found by name there.
  m_modeIndex[mode->getName()] = m_modes.size() - 1;
  mode->initialize(m_configuration);
}

// Deletes the mode. The return stack is not searched, so a mode that stands on it has to be popped
// first, as transitionCompleted does.
void NavigationModeManager::unregisterNavigationMode(const char* name) {
  NavigationMode* mode = getNavigationMode(name);
  if (!mode)
    return;
  if (mode == m_currentMode) {
    // The argument is true only here, where the mode is about to be deleted; an ordinary change of
    // mode passes false.
    mode->disable(true);
    m_currentMode = nullptr;
  }
  // Erasing shifts the modes behind it: with three modes, removing index 1 moves index 2 down to
  // 1. The loop below therefore looks up every remaining name again.
  m_modes.erase(std::find(m_modes.begin(), m_modes.end(), mode));
  m_modeIndex.erase(mode->getName());
  // A name registered twice points at its newest mode.
  for (auto& entry : m_modeIndex)
    for (std::size_t i = m_modes.size(); i-- > 0;)
      if (m_modes[i]->getName() == entry.first) {
        entry.second = i;
        break;
      }
  delete mode;
}

// A null name is looked up as the empty one. A miss is logged as an error, so a caller that only
// wants to probe asks m_modeIndex instead.
NavigationMode* NavigationModeManager::getNavigationMode(const char* name) {
  const auto found = m_modeIndex.find(name ? name : "");
  if (found == m_modeIndex.end()) {
    LOG_ERROR("NavigationMode " << (name ? name : "") << " not registered.");
    return nullptr;
  }
  return m_modes[found->second];
}

std::string NavigationModeManager::getNavigationModeName() const {
  return m_currentMode ? m_currentMode->getName() : std::string();
}

bool NavigationModeManager::setNavigationMode(const char* name, bool enableFlag, bool) {
  const std::string text = name ? name : "";
  // With a benchmark path configured, this name plays the recording as a transition; without one
  // it is looked up like any other mode name.
  if (text == "NM_BENCHMARK" && m_configuration.hasParam(SETTING_BENCHMARK_BENCHMARK_PATH.getKey())) {
    playbackRecordedPath(m_configuration.getString(SETTING_BENCHMARK_BENCHMARK_PATH.getKey()));
    return true;
  }
  if (NavigationMode* mode = getNavigationMode(text.c_str()))
    return setNavigationMode(mode, enableFlag, false);
  LOG_WARNING(10, "Unknown control Mode '" << text << "'. Mode not changed.");
  return false;
}

// Leaves the current mode and enables the given one. Asking for the mode that is already current
// succeeds without enabling it again. The last argument is not read.
bool NavigationModeManager::setNavigationMode(NavigationMode* mode, bool enableFlag, bool) {
  CHECK_CONDITION_RETURN(mode != nullptr, false);
  if (mode == m_currentMode)
    return true;
  // Input summed up for the old mode must not move the new one.
  zeroInputSums();
  if (currentIsTransition()) {
    transitionCompleted(true);
    // The canceled transition may have resumed the very mode asked for.
    if (m_currentMode == mode)
      return true;
  }
  // A mode resumed by the canceled transition is left like any other.
  NavigationMode* left = m_currentMode;
  if (left)
    left->disable(false);
  if (!mode->enable(enableFlag)) {
    // The mode left behind no longer expects frames: none runs. A mode that
    // refused because it started a transition of its own leaves that one
    // running.
    if (left && m_currentMode == left)
      m_currentMode = nullptr;
    return false;
  }
  // Set only after enable has succeeded; while enable runs, m_currentMode still names the mode
  // being left, if there was one.
  m_currentMode = mode;
  // Devices hear of lasting modes only, so during a fly-to they keep the last mode name they were
  // told.
  if (!mode->isTransitionMode())
    for (GenericInputDevice* device : m_devices)
      device->controlModeChanged(mode->getName().c_str());
  return true;
}

// ---- Transitions ----------------------------------------------------------

bool NavigationModeManager::currentIsTransition() const {
  return m_currentMode && m_currentMode->isTransitionMode();
}

bool NavigationModeManager::startTransition(NavigationMode* transition, NavigationMode* returnTo,
                                            NavigationMode* intermediate) {
  CHECK_CONDITION_RETURN(transition != nullptr, false);
  if (returnTo)
    m_returnStack.push_back(returnTo);
  // Without clearing m_currentMode, setNavigationMode would treat a transition that is still
  // current as one to cancel, and would pop the stack entries just pushed.
  if (m_currentMode) {
    m_currentMode->disable(false);
    m_currentMode = nullptr;
  }
  if (intermediate) {
    registerNavigationMode(intermediate);
    m_returnStack.push_back(intermediate);
  }
  registerNavigationMode(transition);
  bool result = setNavigationMode(transition, false, false);
  // No current mode means that the transition refused to start. It is deleted and the top of the
  // stack takes over at once, and the result then speaks of that mode rather than of the
  // transition.
  if (!m_currentMode) {
    unregisterNavigationMode(transition->getName().c_str());
    if (!m_returnStack.empty()) {
      NavigationMode* top = m_returnStack.back();
      result = setNavigationMode(top, false, false);
      m_returnStack.pop_back();
    }
  }
  // Asks for a frame even when the scene is still, as the transition only advances in
  // updateCamera.
  m_redrawRequested = true;
  return result;
}

// Ends the current mode and resumes the one below it. It deletes whatever mode is current, lasting
// or not, so callers check for a transition first.
bool NavigationModeManager::transitionCompleted(bool canceled) {
  if (m_currentMode) {
    const std::string name = m_currentMode->getName();
    unregisterNavigationMode(name.c_str());
  }
  m_currentMode = nullptr;
  if (StatusCallback* callback = m_pendingCallback) {
    // Cleared before the call, so that a callback is told only once and one that starts a new move
    // does not have its own callback wiped afterwards. At this point there is no current mode yet.
    m_pendingCallback = nullptr;
    if (canceled)
      callback->onCanceled();
    else
      callback->onCompleted();
  }
  if (canceled)
    while (!m_returnStack.empty() && m_returnStack.back()->isTransitionMode()) {
      const std::string name = m_returnStack.back()->getName();
      // Popped before it is unregistered, because unregistering deletes the mode and would leave a
      // dangling entry.
      m_returnStack.pop_back();
      unregisterNavigationMode(name.c_str());
    }
  if (m_returnStack.empty())
    return true;
  NavigationMode* top = m_returnStack.back();
  setNavigationMode(top, top->isTransitionMode(), false);
  // The resumed mode may itself have started something; pop the entry it
  // came from, wherever it now stands.
  const auto found = std::find(m_returnStack.rbegin(), m_returnStack.rend(), top);
  // The base of a reverse iterator points one past its element, hence the step by one before the
  // conversion. For the stack [A, B] and top B, found.base() is the end and
  // std::next(found).base() is the place of B.
  if (found != m_returnStack.rend())
    m_returnStack.erase(std::next(found).base());
  return true;
}

void NavigationModeManager::cancelTransition() {
  if (currentIsTransition())
    transitionCompleted(true);
}

// ---- Frame ----------------------------------------------------------------

void NavigationModeManager::zeroInputSums() {
  std::fill(std::begin(m_axisSums), std::end(m_axisSums), 0.0f);
  m_valueSums[0] = m_valueSums[1] = 0.0;
}

// Runs one frame. Queued work comes first, so that screen points are unprojected with the camera
// as it stood before this frame's step, then input, then the mode.
void NavigationModeManager::updateCamera() {
  for (std::size_t i = 0; i < m_workQueue.size(); ++i) {
    // Work may queue more work: take a copy before the vector can grow.
    std::function<void()> work = m_workQueue[i];
    work();
  }
  // Cleared only after the loop, so work queued by other work still runs in this same frame.
  m_workQueue.clear();
  updateInput();
  if (m_currentMode)
    m_currentMode->updateCamera();
  else
    LOG_WARNING(10, "No navigation mode active");
  // The sums have to last through the mode's update, which is why they are cleared here and not in
  // updateInput.
  zeroInputSums();
  // Stamped after the mode has run: during its update getTimeSinceRedraw still measures from the
  // end of the previous frame.
  m_lastFrameTime = getClockTime();
  // This also drops requests made during the frame. A transition started by the queued work keeps
  // frames coming through its own isRedrawNecessary.
  m_redrawRequested = false;
}

// Merges the devices into one state: buttons are joined by or, axes and values are added. Two
// devices pushing one axis by 0.25 and -0.25 therefore sum to zero and count as no input.
void NavigationModeManager::updateInput() {
  m_buttonMask = 0;
  std::fill(std::begin(m_buttonFlags), std::end(m_buttonFlags), false);
  for (GenericInputDevice* device : m_devices) {
    // A device the current mode does not support is not even asked for its state; with no mode,
    // all devices are read.
    if (m_currentMode && !m_currentMode->supportsInputDevice(device->getName()))
      continue;
    const InputDeviceState state = device->getState();
    m_buttonMask |= state.buttonMask;
    for (int a = 0; a < InputDeviceState::AxisCount; ++a)
      m_axisSums[a] += state.axes[a];
    m_valueSums[0] += state.values[0];
    m_valueSums[1] += state.values[1];
    for (int b = 0; b < InputDeviceState::ButtonCount; ++b)
      m_buttonFlags[b] = m_buttonFlags[b] || state.buttons[b];
  }
  bool input = notZero(m_valueSums[0]) || notZero(m_valueSums[1]);
  for (float sum : m_axisSums)
    input = input || notZero(sum);
  // Axis or value input ends a transition, buttons alone do not. Resuming the mode below clears
  // the sums, so the input that canceled the move is spent and does not also move the camera.
  if (input && currentIsTransition())
    transitionCompleted(true);
}

// Waiting work counts as a reason for a frame, because it only runs inside updateCamera; a tap on
// a still scene would otherwise have no effect.
bool NavigationModeManager::isRedrawNecessary() {
  if (m_redrawRequested || !m_workQueue.empty())
    return true;
  for (GenericInputDevice* device : m_devices)
    if (device->isRedrawNecessary())
      return true;
  return m_currentMode ? m_currentMode->isRedrawNecessary() : false;
}

float NavigationModeManager::getTime() { return processTime(); }

// A clock that steps back gives 0: with the last frame at 10.0 and the clock at 9.5, the
// difference of -0.5 is raised to zero.
float NavigationModeManager::getTimeSinceRedraw() const {
  return std::max(0.0f, getClockTime() - m_lastFrameTime);
}

// Replaces the camera directly. The current mode is not told and a running transition goes on,
// unlike in the overload that takes heading and pitch.
void NavigationModeManager::setCamera(const Camera& camera) {
  m_camera = camera;
  m_redrawRequested = true;
}

// ---- Devices and listeners ------------------------------------------------

void NavigationModeManager::registerInputDevice(GenericInputDevice* device) {
  CHECK_CONDITION(device != nullptr);
  // The manager owns the device from here on and deletes it in the destructor.
  m_devices.push_back(device);
  m_deviceIndex[device->getName()] = m_devices.size() - 1;
}

void NavigationModeManager::registerMultiTouchGestureListener(MultiTouchGestureListener* l) {
  m_navigation.registerMultiTouchGestureListener(l);
}
void NavigationModeManager::unregisterMultiTouchGestureListener(MultiTouchGestureListener* l) {
  m_navigation.unregisterMultiTouchGestureListener(l);
}
void NavigationModeManager::registerUserPositionListener(UserPositionListener* l) {
  m_navigation.registerUserPositionListener(l);
}
void NavigationModeManager::unregisterUserPositionListener(UserPositionListener* l) {
  m_navigation.unregisterUserPositionListener(l);
}
void NavigationModeManager::registerUserAttitudeListener(UserAttitudeListener* l) {
  m_navigation.registerUserAttitudeListener(l);
}
void NavigationModeManager::unregisterUserAttitudeListener(UserAttitudeListener* l) {
  m_navigation.unregisterUserAttitudeListener(l);
}

// Each fly-to or translate adds a listener of its own, and one whose move ended by itself stays
// until the next gesture. The set lets the destructor find those whose gesture never came.
void NavigationModeManager::registerCancelListener() {
  auto* listener = new CancelListener(*this);
  m_cancelListeners.insert(listener);
  m_navigation.registerMultiTouchGestureListener(listener);
}

// ---- Requests -------------------------------------------------------------

void NavigationModeManager::flyTo(const GeodCoordT<double>& target, double height,
                                  double distance, bool turnOnly, StatusCallback* callback) {
  if (currentIsTransition())
    transitionCompleted(true);
  // In the 2D world the camera slides at its present height, so height, distance and turnOnly have
  // no effect there.
  if (m_2DWorld) {
    translateTo(target, callback);
    return;
  }
  const CollisionInfo* info = m_collision.getCollisionInfo();
  CHECK_CONDITION(info != nullptr);
  const Vector3<double> point = info->projectToTerrain(m_datum.toCartesian(target, height));
  auto* flyTo = new FlyToNavigationMode(this, info, point, height, distance, turnOnly);
  // Set only after the running move was canceled above; set earlier, the new callback would be
  // told that its move was canceled.
  m_pendingCallback = callback;
  startTransition(flyTo, m_currentMode, nullptr);
  registerCancelListener();
}

void NavigationModeManager::translateTo(const GeodCoordT<double>& target,
                                        StatusCallback* callback) {
  if (currentIsTransition())
    transitionCompleted(true);
  // The camera keeps its distance from the earth's centre: the goal's height is that distance less
  // the datum's radius.
  const double r = m_camera.getPosition().length();
  const Vector3<double> goal = m_datum.toCartesian(target, r - m_datum.getRadius());
  auto* translate = m_2DWorld ? new TranslateNavigationMode(this, "translate2D", goal, true)
                              : new TranslateNavigationMode(this, "translate3D", goal, false);
  m_pendingCallback = callback;
  startTransition(translate, m_currentMode, nullptr);
  registerCancelListener();
}

// The point is resolved when the next updateCamera runs the queue, with the camera of that moment.
// The callback is held as a plain pointer and must live until then.
void NavigationModeManager::flyTo(int x, int y, double distance, bool turnOnly,
                                  StatusCallback* callback) {
  m_workQueue.push_back([this, x, y, distance, turnOnly, callback] {
    bool hit = false;
    const Vector3<double> p = unprojectFromScreen(hit, x, y);
    const GeodCoordT<double> g = m_datum.toGeodetic(p);
    // Without a hit the point lies at the far end of the view range, so the camera only turns
    // towards it instead of flying there.
    flyTo(g, distance, distance, turnOnly || !hit, callback);
  });
}

void NavigationModeManager::flyTo(int x, int y, bool turnOnly, StatusCallback* callback) {
  flyTo(x, y, double(m_configuration.get(SETTING_FLYTO_DISTANCE)), turnOnly, callback);
}

void NavigationModeManager::translateTo(int x, int y, StatusCallback* callback) {
  m_workQueue.push_back([this, x, y, callback] {
    bool hit = false;
    const Vector3<double> p = unprojectFromScreen(hit, x, y);
    // A miss starts no move and leaves a running transition alone.
    if (hit)
      translateTo(m_datum.toGeodetic(p), callback);
  });
}

void NavigationModeManager::lookAt(int x, int y, StatusCallback* callback) {
  // Within 10 degrees of straight down (0.1745 radians) the camera slides to the point, otherwise
  // it turns towards it. A negative pitch, with the camera tipped past straight down, also slides.
  // The choice is made now, the point is found in the next frame.
  if (calculatePitch() < 0.17453292519943295)
    translateTo(x, y, callback);
  else
    flyTo(x, y, true, callback);
}

Vector3<double> NavigationModeManager::unprojectFromScreen(bool& hit, int x, int y) {
  if (!m_renderer) {
    hit = false;
    return Vector3<double>(0, 0, 0);
  }
  float depth = 0.0f;
  hit = m_renderer->renderDepth(unsigned(x), unsigned(y), depth);
  const Vector3<double> ray = m_camera.getViewRay(x, y);
  // Nothing was drawn at this pixel: the far distance of the camera stands in for the depth, so
  // the result still lies on the view ray although hit is false.
  if (!hit) {
    float nearDistance = 0.0f;
    m_camera.getDistanceRange(nearDistance, depth);
  }
  return m_camera.getPosition() + ray * double(depth);
}

// Plays a recorded camera path as a transition from the current mode. The path is deleted here
// when it cannot be played; otherwise it goes to the follow mode.
void NavigationModeManager::playbackRecordedPath(const std::string& file) {
  const CollisionInfo* info = m_modes.empty() ? nullptr : m_modes.front()->getCurrentCollisionInfo();
  if (!info)
    info = m_collision.getCollisionInfo();
  CartesianPathCameraPath* path = CartesianPathCameraPath::load(file, info, m_datum);
  if (!path) {
    LOG_ERROR("Could not load the recorded camera path " << file);
    return;
  }
  // Playback reads the first two states.
  if (path->getPointCount() < 2 || !info) {
    LOG_ERROR("The recorded camera path " << file << " has fewer than two states");
    delete path;
    return;
  }
  const CameraState first = path->state(0);
  auto* followPath = new FollowPathNavigationMode(this, path, info);
  followPath->setFixedTimeStep(true);
  // The camera is put on the first recorded state before the mode starts, with the datum's normal
  // as up.
  m_camera.setLookAt(first.position, first.target,
                     m_datum.getNormalVector(m_datum.toGeodetic(first.position)));
  startTransition(followPath, m_currentMode, nullptr);
}

void NavigationModeManager::enable2DNavigation(bool on) {
  if (on == m_2DWorld)
    return;
  // Done first, so that the mode asked and replaced below is a lasting one and not a fly-to.
  if (currentIsTransition())
    transitionCompleted(true);
  m_2DWorld = on;
  // A mode that can switch by itself returns true and keeps the camera; otherwise the camera is
  // moved here and a partner mode is chosen by name.
  if (m_currentMode && m_currentMode->enable2DNavigation(on))
    return;
  const std::string name = getNavigationModeName();
  const CollisionInfo* info = m_collision.getCollisionInfo();
  CHECK_CONDITION(info != nullptr);
  const Vector3<double> P = m_camera.getPosition();
  const Vector3<double> F = m_camera.getForwardVector();
  const Vector3<double> U = m_camera.getUpVector();
  const double R = m_datum.getRadius();
  NavigationMode* next = nullptr;
  if (on) {
    const double s = info->getHeightDependentIsoSurfaceHeight(P, 256.0);
    double a = (P.length() - R) - (s - 156.0);
    LOG_INFO(10, "Iso 512 height is currently: " << (s - 156.0));
    LOG_INFO(10, "Cam is currently: " << a << " above 512 Iso");
    a = std::max(a, 0.0);
    const Vector3<double> n = P / P.length();
    // The cosine between the view and straight down, held at 0.25 or more so that a level or
    // upward view still gives a finite distance, at most four times the height.
    const double k = std::max(-(n.dot(F)), 0.25);
    // The way along the view to a level 100 below the surface. With a = 900, looking straight down
    // gives 1000, a view 60 degrees off it (k = 0.5) gives 2000, and a level view gives 4000.
    const double t = (a + 100.0) / k;
    const Vector3<double> G = P + F * t;
    const Vector3<double> g = G / G.length();
    // U x F points to the camera's left. Crossing it with g gives an up vector at right angles to
    // the new downward view, which keeps left and right on the screen as they were.
    const Vector3<double> w = unit(U.cross(F));
    const Vector3<double> up = unit(w.cross(g));
    // The new camera stands over the point that was looked at, as high as it was far from it. The
    // target only sets the direction, straight down.
    m_camera.setLookAt(g * (R + t), g * (0.9 * R), up);
    const std::string wanted = name + "2D";
    // Probed by count because getNavigationMode would log an error for a mode without a 2D
    // partner.
    if (m_modeIndex.count(wanted))
      next = getNavigationMode(wanted.c_str());
    else
      next = getNavigationMode("MultiTouchNavigation2D");
  } else {
    const double d = P.length();
    const Vector3<double> n = P / d;
    const Vector3<double> T = info->projectToTerrain(P);
    const Vector3<double> target = T + n * (0.2 * (d - R));
    // In a straight-down view U is level, so n - U leads up and back at 45 degrees. From a height
    // of 1000 over flat ground at the datum, the target lies 200 above the ground and the eye 700
    // above and 700 behind that, about 990 away, close to the old view distance.
    Vector3<double> eye = target + (n - U) * (0.7 * (d - R));
    const double s = info->getHeightDependentIsoSurfaceHeight(eye, 256.0);
    const double m = eye.length() - (s - 156.0 + R);
    if (m < 0.0)
      eye = eye * ((m + R) / R);
    const Vector3<double> f = unit(target - eye);
    // f x n is the level right-hand direction, and crossing it with f gives an up vector without
    // roll.
    const Vector3<double> up = unit(unit(f.cross(n)).cross(f));
    m_camera.setLookAt(eye, target, up);
    // Takes the last two characters off the name: "MultiTouchNavigation2D" becomes
    // "MultiTouchNavigation". A name that is too short or leads to no mode falls back to that same
    // mode below.
    const std::string wanted = name.size() < 3 ? std::string() : name.substr(0, name.size() - 2);
    next = getNavigationMode(wanted.c_str());
    if (!next)
      next = getNavigationMode("MultiTouchNavigation");
  }
  if (next)
    setNavigationMode(next, false, false);
}

// ---- Collision ------------------------------------------------------------

bool NavigationModeManager::preventHeightmapCollision(Vector3<double>& position) {
  double h = 0.0;
  const GeodCoordT<double> g = m_datum.toGeodetic(position, h);
  double minimum = 100.0;
  if (!m_2DWorld) {
    const IsoField* field = m_collision.getIsoField();
    minimum = field ? double(field->getHeightAt(GeodCoordT<float>(g), 100.0f, ISO_BILINEAR, false))
                    : 0.0;
    // An infinite height would throw the camera out of the world, so it counts as 0.
    if (minimum == std::numeric_limits<double>::infinity())
      minimum = 0.0;
  }
  if (h < minimum) {
    position = m_datum.toCartesian(g, minimum);
    return true;
  }
  return false;
}

// Moves a position outside the valid space back to its boundary. Nothing is corrected until the
// collision data is completely initialized.
bool NavigationModeManager::preventEllipsoidCollision(Vector3<double>& position,
                                                      Vector3<double>& direction,
                                                      Vector3<double>& up) {
  const CollisionInfo* info = m_collision.getCollisionInfo();
  if (!m_collision.isCompletelyInitialized() || !info || info->isValidPosition(position, nullptr))
    return false;
  double t1 = 0.0, t2 = 0.0;
  // The boundary is crossed twice along the view line, and the nearer crossing wins: for -50 and
  // 800 the camera backs up by 50. Where the line misses the boundary, the collision data supplies
  // a position.
  if (info->getBoundarySurfaceCollision(position, direction, t1, t2, -1))
    position += direction * (std::fabs(t1) < std::fabs(t2) ? t1 : t2);
  else
    position = info->findValidPosition(position, -1);
  // Takes the part along the view direction out of up, so the two are at right angles again.
  up = unit(direction.cross(up.cross(direction)));
  return true;
}

bool NavigationModeManager::handleCollision(Vector3<double>& position, Vector3<double>& direction,
                                            Vector3<double>& up) {
  // Both checks run whatever the first one finds, and the second tests the position the first may
  // already have lifted.
  const bool heightmap = preventHeightmapCollision(position);
  const bool ellipsoid = preventEllipsoidCollision(position, direction, up);
  return heightmap || ellipsoid;
}

// ---- Heading and pitch ----------------------------------------------------

GeodCoordT<float> NavigationModeManager::cameraGeodetic() const {
  return GeodCoordT<float>(m_datum.toGeodetic(m_camera.getPosition()));
}

// Reads the same field as preventHeightmapCollision, but with 0 instead of 100 as its second
// argument. Without a field the terrain counts as height 0.
float NavigationModeManager::terrainHeightAt(const GeodCoordT<float>& position) const {
  const IsoField* field = m_collision.getIsoField();
  return field ? field->getHeightAt(position, 0.0f, ISO_BILINEAR, false) : 0.0f;
}

float NavigationModeManager::calculateHeading(const GeodCoordT<float>& g,
                                              const Vector3<float>& F,
                                              const Vector3<float>& R) const {
  const Vector3<float> n = m_datum.getNormalVector(g);
  const Vector3<float> N = m_datum.getNorthVector(g);
  const float m = n.dot(F);
  Vector3<float> h;
  // Below 0.9 the view is more than about 26 degrees off the vertical and its level part gives the
  // heading. Closer to the vertical that part gets too short, so the right vector gives it
  // instead; if that one is near vertical too, the heading is 0.
  if (std::fabs(m) < 0.9f) {
    h = (F - n * m).normalized();
  } else {
    if (std::fabs(n.dot(R)) >= 0.9f)
      return 0.0f;
    h = n.cross(R).normalized();
  }
  // Rounding can push the product just past 1, where acos would give NaN.
  const float a = std::acos(std::max(-1.0f, std::min(1.0f, h.dot(N))));
  // acos cannot tell east from west; the right vector can. Facing east, right points south and the
  // angle stays pi/2; facing west, right points north and it becomes 3 pi/2.
  return R.dot(N) > 0.0f ? float(kTwoPi) - a : a;
}

float NavigationModeManager::calculateHeading() const {
  return calculateHeading(cameraGeodetic(), Vector3<float>(m_camera.getForwardVector()),
                          Vector3<float>(m_camera.getRightVector()));
}

float NavigationModeManager::calculatePitch() const {
  const Vector3<double> n(m_datum.getNormalVector(cameraGeodetic()));
  const Vector3<double> F(Vector3<float>(m_camera.getForwardVector()));
  const Vector3<double> U(Vector3<float>(m_camera.getUpVector()));
  // 0 looks straight down, pi/2 at the horizon. Rounding can carry the product past 1 when looking
  // straight down; the NaN that follows is taken as 0.
  double pitch = std::acos(-(F.dot(n)));
  if (std::isnan(pitch))
    pitch = 0.0;
  // An up vector that points below the level means the camera has tipped over past straight down,
  // which is given as a negative pitch.
  if (U.dot(n) < 0.0)
    pitch = -pitch;
  return float(pitch);
}

// Starts from north, turns it clockwise by the heading about the normal, then tilts it about the
// turned east axis. Heading pi/2 with pitch pi/4 looks east and 45 degrees down; pitch 0 tilts by
// -pi/2, to straight down.
Vector3<double> NavigationModeManager::getDirectionFromHeadingAndPitch(GeodCoordT<float> g,
                                                                      double heading,
                                                                      double pitch) const {
  const Vector3<double> n(m_datum.getNormalVector(g));
  const Vector3<double> E(m_datum.getEastVector(g));
  const Vector3<double> N(m_datum.getNorthVector(g));
  const Vector3<double> east = rotated(n, kTwoPi - heading, E);
  const Vector3<double> north = rotated(n, kTwoPi - heading, N);
  return rotated(east, pitch - kHalfPi, north);
}

Vector3<double> NavigationModeManager::getPositionFromHeadingPitchDistance(
    const GeodCoordT<double>& position, double heading, double pitch, double distance) const {
  const GeodCoordT<float> g(position);
  // The point looked at lies on the terrain; the result is the place from which it is seen at the
  // given distance.
  const Vector3<double> T = m_datum.toCartesian(position, double(terrainHeightAt(g)));
  return T - getDirectionFromHeadingAndPitch(g, heading, pitch) * distance;
}

void NavigationModeManager::setHeading(float heading) {
  if (currentIsTransition())
    transitionCompleted(true);
  const float current = calculateHeading();
  if (current == heading)
    return;
  const Vector3<double> n(m_datum.getNormalVector(cameraGeodetic()));
  // Headings grow clockwise while the turn about the normal runs the other way, hence current
  // minus wanted: from east (pi/2) to north (0) is a turn by +pi/2. Forward and up turn together,
  // so the pitch stays.
  const double angle = double(current) - double(heading);
  Camera copy = m_camera;
  const Vector3<double> P = copy.getPosition();
  copy.setLookAt(P, P + rotated(n, angle, copy.getForwardVector()) * 1024.0,
                 rotated(n, angle, copy.getUpVector()));
  m_camera = copy;
  m_redrawRequested = true;
}

void NavigationModeManager::turnToHeading(float heading) {
  if (currentIsTransition())
    transitionCompleted(true);
  const Vector3<double> n(m_datum.getNormalVector(cameraGeodetic()));
  // The angle needs no wrapping, since only the final forward and up vectors go to the transition.
  const double angle = double(calculateHeading()) - double(heading);
  const Vector3<double> forward = rotated(n, angle, m_camera.getForwardVector());
  const Vector3<double> up = rotated(n, angle, m_camera.getUpVector());
  const CollisionInfo* info = m_collision.getCollisionInfo();
  CHECK_CONDITION(info != nullptr);
  auto* turn = new FlyToDirectionNavigationMode(this, info, m_camera.getPosition(), forward, up);
  startTransition(turn, m_currentMode, nullptr);
}

void NavigationModeManager::setPitch(float pitch) {
  if (currentIsTransition())
    transitionCompleted(true);
  // std::min would hand a NaN straight through, so it is replaced by the upper limit first.
  if (std::isnan(pitch))
    pitch = 3.1241393f;
  // Keeps the view one degree away from straight down and straight up. There it would line up with
  // the normal, which serves as the up vector below and would then no longer fix the camera's
  // roll.
  pitch = std::min(pitch, 3.1241393f);
  pitch = std::max(pitch, 0.017453292f);
  const GeodCoordT<float> g = cameraGeodetic();
  const Vector3<double> n(m_datum.getNormalVector(g));
  const Vector3<double> D = getDirectionFromHeadingAndPitch(g, calculateHeading(), pitch);
  Camera copy = m_camera;
  const Vector3<double> P = copy.getPosition();
  copy.setLookAt(P, P + D * 1024.0, n);
  m_camera = copy;
  m_redrawRequested = true;
}

void NavigationModeManager::setCameraTarget(const GeodCoordT<float>& target, float,
                                            float distance, float heading, float pitch) {
  // The target is put on the terrain; the height argument is not read.
  const Vector3<double> T(m_datum.toCartesian(target, terrainHeightAt(target)));
  const Vector3<double> n(m_datum.getNormalVector(target));
  const Vector3<double> D = getDirectionFromHeadingAndPitch(target, heading, pitch);
  if (m_currentMode) {
    if (m_currentMode->isTransitionMode())
      transitionCompleted(true);
    // Asked again because canceling can leave no mode at all. The camera is moved through the
    // mode, so without one it stays where it is.
    if (m_currentMode)
      m_currentMode->setCamera(T - D * double(distance), T, n);
  }
  m_redrawRequested = true;
}

void NavigationModeManager::setCamera(const GeodCoordT<float>& position, float height,
                                      float heading, float pitch) {
  // Here the height counts from the datum and not from the terrain, unlike the target in
  // setCameraTarget.
  const Vector3<double> P(m_datum.toCartesian(position, height));
  const Vector3<double> n(m_datum.getNormalVector(position));
  const Vector3<double> D = getDirectionFromHeadingAndPitch(position, heading, pitch);
  if (m_currentMode) {
    if (m_currentMode->isTransitionMode())
      transitionCompleted(true);
    if (m_currentMode)
      m_currentMode->setCamera(P, P + D * 1000.0, n);
  }
  m_redrawRequested = true;
}
