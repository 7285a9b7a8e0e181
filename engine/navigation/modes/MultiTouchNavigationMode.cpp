#include "engine/navigation/modes/MultiTouchNavigationMode.h"

#include "engine/navigation/NavigationModeManager.h"

MultiTouchNavigationMode::MultiTouchNavigationMode(NavigationModeManager* manager, bool is2D)
    : NavigationMode(manager, is2D ? "MultiTouchNavigation2D" : "MultiTouchNavigation"),
      m_is2DMode(is2D) {}

MultiTouchNavigationMode::~MultiTouchNavigationMode() {
  if (m_listening)
    unregisterMultiTouchGestureListener(this);
}

bool MultiTouchNavigationMode::enable(bool) {
  if (!m_listening) {
    registerMultiTouchGestureListener(this);
    m_listening = true;
  }
  m_redraw = true;
  return true;
}

void MultiTouchNavigationMode::disable(bool) {
  if (m_listening) {
    unregisterMultiTouchGestureListener(this);
    m_listening = false;
  }
}

void MultiTouchNavigationMode::updateCamera() {}

void MultiTouchNavigationMode::setCamera(Vector3<double> position, Vector3<double> target,
                                         Vector3<double> up) {
  NavigationMode::setCamera(position, target, up);
  m_redraw = true;
}

bool MultiTouchNavigationMode::isRedrawNecessary() {
  const bool redraw = m_redraw;
  m_redraw = false;
  return redraw;
}
