#include "engine/navigation/modes/FollowUserNavigationMode.h"

#include "engine/navigation/NavigationModeManager.h"

FollowUserNavigationMode::FollowUserNavigationMode(NavigationModeManager* manager)
    : NavigationMode(manager, "FollowUserNavigation") {
  m_manager->registerUserPositionListener(this);
  m_manager->registerUserAttitudeListener(this);
}

FollowUserNavigationMode::~FollowUserNavigationMode() {
  m_manager->unregisterUserPositionListener(this);
  m_manager->unregisterUserAttitudeListener(this);
}

// The mode shows the user in 2D and 3D alike and switches itself.
bool FollowUserNavigationMode::enable2DNavigation(bool) { return true; }

void FollowUserNavigationMode::onPositionUpdate(const GeodCoordT<double>& position, double) {
  m_recent.push_back(position);
  while (m_recent.size() > m_maxRecent)
    m_recent.pop_front();
  if (m_manager->getCurrentNavigationMode() == this) {
    m_dirty = true;
    m_manager->requestRedraw();
  }
}

bool FollowUserNavigationMode::isRedrawNecessary() {
  const bool dirty = m_dirty;
  m_dirty = false;
  return dirty;
}
