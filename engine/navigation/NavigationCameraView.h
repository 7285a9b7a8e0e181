#pragma once
// The camera as a frame draws it, with the heading and the wish for another
// frame that go with it, taken together. Navigation publishes a new one
// whenever its lock is let go, so that a frame reads it without that lock.
//
// Threads: immutable once published and shared between threads. A camera's
// const queries write its caches, so the camera is only handed out as a
// copy for the reader's own thread.

#include "engine/render/Camera.h"

class NavigationCameraView {
public:
  NavigationCameraView() = default;
  NavigationCameraView(const Camera& camera, float heading, bool redrawNecessary)
      : m_camera(camera), m_heading(heading), m_redrawNecessary(redrawNecessary) {}

  Camera camera() const { return m_camera; }
  // Radians clockwise from north, as NavigationAPI::getHeading.
  float heading() const { return m_heading; }
  // A mode, device or request still wants frames, camera change or not.
  bool redrawNecessary() const { return m_redrawNecessary; }

private:
  Camera m_camera;
  float m_heading = 0.0f;
  bool m_redrawNecessary = false;
};
