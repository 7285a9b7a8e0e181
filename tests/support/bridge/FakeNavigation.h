#pragma once
// The navigation service for bridge tests: it writes the calls the bridge
// makes into a journal, keeps the camera, heading, pitch and position it is
// given, and holds the callback of the current animated move. The test ends
// that move from any thread (fireCompleted / fireCanceled, or
// fireFromAnotherThread as the render thread would); a new move and
// cancelTransition() cancel the current one at once on the calling thread,
// as the real service reports before it returns.
//
// Threads: every operation may be called from any thread; one lock.

#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationPath.h"
#include "engine/render/Camera.h"
#include "tests/support/NullNavigation.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bridgetest {

// Records its parameters and points; create() gives a path once any points
// or shapes were appended.
class FakePathBuilder : public NavigationPathBuilder {
public:
  NavigationPathBuilderParameters getParameters() const override { return parameters; }
  void setParameters(const NavigationPathBuilderParameters& p) override { parameters = p; }
  void clear() override {
    points.clear();
    shapes.clear();
  }
  bool appendShape(unsigned long long shapeId) override {
    shapes.push_back(shapeId);
    return true;
  }
  bool appendCartesianPoints(const std::vector<Vector3<float>>& p) override {
    points.insert(points.end(), p.begin(), p.end());
    return true;
  }
  std::shared_ptr<NavigationPath> create() override;

  NavigationPathBuilderParameters parameters;
  std::vector<Vector3<float>> points;
  std::vector<unsigned long long> shapes;
};

class FakeNavigation : public testsupport::NullNavigation {
public:
  // The journal so far, and cleared.
  std::vector<std::string> takeCalls();
  std::vector<std::string> calls() const;

  // Ends the current move; false when there is none.
  bool fireCompleted();
  bool fireCanceled();
  // The same on a thread of its own, joined before it returns.
  bool fireFromAnotherThread(bool completed);

  // What updateFromApi reads.
  void setVirtualPosition(double lat, double lon, double height);
  void setHeadingRadians(float heading);
  void setPitchRadians(float pitch);
  const Camera& lastCamera() const { return m_camera; }
  std::shared_ptr<FakePathBuilder> lastBuilder() const;
  std::shared_ptr<NavigationPath> lastAppliedPath() const;

  using testsupport::NullNavigation::setCamera;
  void setCamera(const Camera& camera) override;
  Camera& getCamera() override;
  void flyTo(const GeodCoordT<float>& target, float height, float distance, StatusCallback* callback) override;
  void flyTo(int x, int y, float distance, StatusCallback* callback) override;
  void cancelTransition() override;
  void enable2DNavigation(bool on) override;
  std::shared_ptr<NavigationPathBuilder> createPathBuilder() override;
  void applyPath(const std::shared_ptr<NavigationPath>& path, double t) override;
  void setHeading(float heading) override;
  float getHeading() override;
  void setPitch(float pitch) override;
  float getPitch() override;
  GeodCoordT<double> getVirtualUserPosition() override;
  double getVirtualUserPositionHeight() override;
  void submitDragGesture(int x0, int y0, int x1, int y1) override;
  void submitTwoFingerDragGesture(int x0, int y0, int x1, int y1) override;
  void submitPinchZoomGesture(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, float scale) override;

  NavigationMode getCurrentNavigationMode() override { return MultiTouch; }

private:
  void record(const std::string& call);
  // Takes the current move's callback under the lock; calls it outside.
  StatusCallback* takeCallback();

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  Camera m_camera;
  Camera m_copy;
  StatusCallback* m_callback = nullptr;
  float m_heading = 0.0f;
  float m_pitch = 0.0f;
  GeodCoordT<double> m_position{50.733992, 7.099814};
  double m_height = 0.0;
  std::shared_ptr<FakePathBuilder> m_builder;
  std::shared_ptr<NavigationPath> m_applied;
};

} // namespace bridgetest
