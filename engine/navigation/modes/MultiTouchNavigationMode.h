#pragma once
// The interactive gesture modes: "MultiTouchNavigation" over the terrain
// and "MultiTouchNavigation2D" looking straight down. While current, the
// mode listens to the service's gestures.
//
// This build registers and switches them; the gestures do not move the
// camera yet.

#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/modes/NavigationMode.h"

class MultiTouchNavigationMode : public NavigationMode, private MultiTouchGestureListener {
public:
  MultiTouchNavigationMode(NavigationModeManager* manager, bool is2D);
  ~MultiTouchNavigationMode() override;

  void initialize(const INIFile&) override {}
  bool enable(bool flag) override;
  void disable(bool flag) override;
  void updateCamera() override;
  void setCamera(Vector3<double> position, Vector3<double> target, Vector3<double> up) override;
  bool isRedrawNecessary() override;

  bool is2DMode() const { return m_is2DMode; }
  bool isListening() const { return m_listening; }

private:
  bool m_redraw = true;
  bool m_is2DMode;
  bool m_listening = false;
};
