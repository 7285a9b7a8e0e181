#pragma once
// The interactive gesture modes. "MultiTouchNavigation" glides over the
// terrain: drags slide the camera, two-finger drags turn the view, pinches
// move along the view toward a point beyond the iso surface, rotations orbit
// a pivot ahead. "MultiTouchNavigation2D" looks straight down at the globe:
// drags move over the sphere, pinches change the height, rotations turn the
// map. While current, the mode listens to the service's gestures; the
// gestures change the camera at once, under the navigation lock.

#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/modes/NavigationMode.h"

class CollisionInfo;

class MultiTouchNavigationMode : public NavigationMode, private MultiTouchGestureListener {
public:
  MultiTouchNavigationMode(NavigationHost* manager, bool is2D);
  ~MultiTouchNavigationMode() override;

  void initialize(const INIFile&) override {}
  bool enable(bool flag) override;
  void disable(bool flag) override;
  void updateCamera() override;
  void setCamera(Vector3<double> position, Vector3<double> target, Vector3<double> up) override;
  bool isRedrawNecessary() override;

  void onDragGesture(int x0, int y0, int x1, int y1) override;
  void onPinchZoomGesture(int, int, int, int, int, int, int, int, float scale) override;
  void onTwoFingerDragGesture(int x0, int y0, int x1, int y1) override;
  void onTwoFingerRotateGesture(int, int, float, float angle) override;

  bool is2DMode() const { return m_Is2DMode; }
  bool isListening() const { return m_listening; }
  // For tests and callers that hold the mode as a gesture listener.
  MultiTouchGestureListener* asGestureListener() { return this; }

private:
  void handleCollision();
  void lookStraightDown();
  void dragGlobe(int x0, int y0, int x1, int y1);
  void dragAlongHeightfield(int x0, int y0, int x1, int y1);
  void dragViewingDirection(int x0, int y0, int x1, int y1);
  void zoom2D(float scale);
  void zoomWithIsos(float scale);
  void rotate2D(float angle);
  void rotateJustAhead(float angle);
  const CollisionInfo* collisionInfo() const;

  bool m_redraw = true;
  bool m_Is2DMode;
  bool m_listening = false;
};
