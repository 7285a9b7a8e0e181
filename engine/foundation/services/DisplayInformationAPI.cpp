/*
 * Holds the view's current values and passes changes on through Boost signals. A setter stores the
 * new value before it emits, so a slot that reads the object back sees the new state. Connecting a
 * slot doesn't call it with the current value; a subscriber has to read that itself.
 */
#include "engine/foundation/services/DisplayInformationAPI.h"

#include <boost/signals2/signal.hpp>

struct DisplayInformationAPI::Signals {
  boost::signals2::signal<void(unsigned int, unsigned int)> resolution;
  // Nothing emits these two: the orientation never changes after
  // construction and there is no streaming-allowed value. Subscribers exist.
  boost::signals2::signal<void(DisplayInformationAPI::DisplayOrientation)> orientation;
  boost::signals2::signal<void(bool)> connectionsAllowed;
  boost::signals2::signal<void(bool)> streamingAllowed;
};

DisplayInformationAPI::DisplayInformationAPI(unsigned int width, unsigned int height, DisplayOrientation orientation,
                                             bool connectionsAllowed, SyncPersistentsProgressCallback* callback)
    : m_orientation(orientation), m_width(width), m_height(height), m_connectionsAllowed(connectionsAllowed),
      m_signals(std::make_unique<Signals>()), m_syncPersistentsCallback(callback) {}

// Defined here because deleting the Signals object needs the complete type, which the header only
// declares.
DisplayInformationAPI::~DisplayInformationAPI() = default;

void DisplayInformationAPI::setResolution(unsigned int width, unsigned int height) {
  m_width = width;
  m_height = height;
  m_signals->resolution(width, height);
}

void DisplayInformationAPI::getResolution(unsigned int& width, unsigned int& height) const {
  width = m_width;
  height = m_height;
}

void DisplayInformationAPI::setDPI(float x, float y) {
  m_dpiX = x;
  m_dpiY = y;
  // Slots get the unchanged size, so one that depends on the DPI has to call getDPI().
  m_signals->resolution(m_width, m_height);
}

void DisplayInformationAPI::getDPI(float& x, float& y) const {
  x = m_dpiX;
  y = m_dpiY;
}

void DisplayInformationAPI::connectionsAllowed(bool allowed) {
  // With the flag already true, a second connectionsAllowed(true) ends here and calls no slot.
  if (allowed == m_connectionsAllowed)
    return;
  m_connectionsAllowed = allowed;
  m_signals->connectionsAllowed(allowed);
}

boost::signals2::connection
DisplayInformationAPI::connectResolutionChangeSlot(std::function<void(unsigned int, unsigned int)> slot) {
  // Dropping the returned connection doesn't disconnect the slot: a subscriber disconnects before
  // anything its slot uses goes away.
  return m_signals->resolution.connect(std::move(slot));
}

boost::signals2::connection
DisplayInformationAPI::connectOrientationChangeSlot(std::function<void(DisplayOrientation)> slot) {
  return m_signals->orientation.connect(std::move(slot));
}

boost::signals2::connection DisplayInformationAPI::connectConnectionsAllowedChangeSlot(std::function<void(bool)> slot) {
  return m_signals->connectionsAllowed.connect(std::move(slot));
}

boost::signals2::connection DisplayInformationAPI::connectStreamingAllowedChangeSlot(std::function<void(bool)> slot) {
  return m_signals->streamingAllowed.connect(std::move(slot));
}
