/*
 * Turns incoming calls into journal lines and stored values, which a test can read back or set
 * beforehand. A flyTo leaves its callback in m_callback; a fire method, the next flyTo or
 * cancelTransition takes it out again and runs it with the lock released, so it may call back into
 * this object. The mutex is not recursive, so methods that both record and store call record first
 * and lock afterwards.
 */
#include "tests/support/bridge/FakeNavigation.h"

#include <cstdio>
#include <thread>

namespace bridgetest {
namespace {

// Six significant digits keep journal lines short: 1500.0 gives "1500" and 50.733992 gives
// "50.734". Values that differ only beyond that look equal in the journal.
std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

class FakePath : public NavigationPath {};

} // namespace

// Null until a point or shape is appended, and again after clear(). The path carries no points, so
// a test compares it by identity and reads the points from the builder.
std::shared_ptr<NavigationPath> FakePathBuilder::create() {
  if (points.empty() && shapes.empty())
    return nullptr;
  return std::make_shared<FakePath>();
}

void FakeNavigation::record(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
}

std::vector<std::string> FakeNavigation::takeCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> calls;
  calls.swap(m_calls);
  return calls;
}

std::vector<std::string> FakeNavigation::calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

// Reading and clearing under one lock lets a callback fire at most once: when two threads end the
// same move, the second gets null and returns false.
StatusCallback* FakeNavigation::takeCallback() {
  std::lock_guard<std::mutex> lock(m_mutex);
  StatusCallback* callback = m_callback;
  m_callback = nullptr;
  return callback;
}

bool FakeNavigation::fireCompleted() {
  StatusCallback* callback = takeCallback();
  if (callback)
    callback->onCompleted();
  return callback != nullptr;
}

bool FakeNavigation::fireCanceled() {
  StatusCallback* callback = takeCallback();
  if (callback)
    callback->onCanceled();
  return callback != nullptr;
}

bool FakeNavigation::fireFromAnotherThread(bool completed) {
  bool fired = false;
  // The lambda may capture locals by reference because join() ends the thread before fired is
  // read.
  std::thread render([&] { fired = completed ? fireCompleted() : fireCanceled(); });
  render.join();
  return fired;
}

void FakeNavigation::setVirtualPosition(double lat, double lon, double height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_position = GeodCoordT<double>(lat, lon);
  m_height = height;
}

void FakeNavigation::setHeadingRadians(float heading) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_heading = heading;
}

void FakeNavigation::setPitchRadians(float pitch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pitch = pitch;
}

std::shared_ptr<FakePathBuilder> FakeNavigation::lastBuilder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_builder;
}

std::shared_ptr<NavigationPath> FakeNavigation::lastAppliedPath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_applied;
}

void FakeNavigation::setCamera(const Camera& camera) {
  const Vector3<double>& p = camera.getPosition();
  record("setCamera " + text(p.x) + " " + text(p.y) + " " + text(p.z));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_camera = camera;
}

// Hands out m_copy, so a caller's edits leave the stored camera alone until setCamera is called.
// The next getCamera overwrites the same copy.
Camera& FakeNavigation::getCamera() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_copy = m_camera;
  return m_copy;
}

// The old callback runs before this move is recorded, so anything it records comes first. A null
// callback drops the " callback" suffix, and a later fireCompleted returns false.
void FakeNavigation::flyTo(const GeodCoordT<float>& target, float height, float distance, StatusCallback* callback) {
  // A new move ends the one under way.
  fireCanceled();
  record("flyTo " + text(target.lat) + " " + text(target.lon) + " " + text(height) + " " + text(distance) +
         (callback ? " callback" : ""));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = callback;
}

// The journal name sets this overload apart: x 10, y 20, distance 500 and a callback give
// "flyToPoint 10 20 500 callback".
void FakeNavigation::flyTo(int x, int y, float distance, StatusCallback* callback) {
  fireCanceled();
  record("flyToPoint " + std::to_string(x) + " " + std::to_string(y) + " " + text(distance) +
         (callback ? " callback" : ""));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = callback;
}

// Recorded before the callback runs, the reverse of flyTo, and recorded even when no move is under
// way.
void FakeNavigation::cancelTransition() {
  record("cancelTransition");
  fireCanceled();
}

void FakeNavigation::enable2DNavigation(bool on) { record(std::string("enable2DNavigation ") + (on ? "1" : "0")); }

// The caller and lastBuilder share one object, so a test sees parameters and points set after this
// call returns.
std::shared_ptr<NavigationPathBuilder> FakeNavigation::createPathBuilder() {
  record("createPathBuilder");
  std::lock_guard<std::mutex> lock(m_mutex);
  m_builder = std::make_shared<FakePathBuilder>();
  return m_builder;
}

void FakeNavigation::applyPath(const std::shared_ptr<NavigationPath>& path, double t) {
  record("applyPath " + text(t));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_applied = path;
}

void FakeNavigation::setHeading(float heading) {
  record("setHeading " + text(heading));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_heading = heading;
}

float FakeNavigation::getHeading() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_heading;
}

void FakeNavigation::setPitch(float pitch) {
  record("setPitch " + text(pitch));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pitch = pitch;
}

float FakeNavigation::getPitch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pitch;
}

GeodCoordT<double> FakeNavigation::getVirtualUserPosition() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_position;
}

double FakeNavigation::getVirtualUserPositionHeight() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_height;
}

void FakeNavigation::submitDragGesture(int x0, int y0, int x1, int y1) {
  record("drag " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
         std::to_string(y1));
}

void FakeNavigation::submitTwoFingerDragGesture(int x0, int y0, int x1, int y1) {
  record("twoFingerDrag " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
         std::to_string(y1));
}

void FakeNavigation::submitPinchZoomGesture(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                                            float scale) {
  record("pinch " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
         std::to_string(y1) + " " + std::to_string(x2) + " " + std::to_string(y2) + " " + std::to_string(x3) + " " +
         std::to_string(y3) + " " + text(scale));
}

} // namespace bridgetest
