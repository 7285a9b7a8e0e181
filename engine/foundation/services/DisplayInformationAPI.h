#pragma once
// What the engine knows of the view it draws into: surface size, DPI, device
// orientation, whether network connections are allowed, and the progress
// callback of the persistent-file synchronisation. Made by the engine facade
// from its start-up arguments and published to the services as
// "DisplayInformationAPI".
//
// Threads: no lock of its own; slots run on the thread that changes a value
// (resolution and DPI from the render thread, connections from the start-up
// thread and the dynamic regions service).

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

class SyncPersistentsProgressCallback;

class DisplayInformationAPI {
public:
  // The camera's device rotation: LandscapeLeft -pi/2, LandscapeRight +pi/2,
  // Upright 0, UpsideDown pi. The desktop viewer always uses Upright.
  enum DisplayOrientation : int { LandscapeLeft = 0, LandscapeRight = 1, Upright = 2, UpsideDown = 3 };

  DisplayInformationAPI(unsigned int width, unsigned int height, DisplayOrientation orientation,
                        bool connectionsAllowed, SyncPersistentsProgressCallback* callback);
  ~DisplayInformationAPI();
  DisplayInformationAPI(const DisplayInformationAPI&) = delete;
  DisplayInformationAPI& operator=(const DisplayInformationAPI&) = delete;

  // Emits the resolution signal on every call, changed or not.
  void setResolution(unsigned int width, unsigned int height);
  void getResolution(unsigned int& width, unsigned int& height) const;

  // There is no DPI signal: emits the resolution signal with the stored size.
  void setDPI(float x, float y);
  void getDPI(float& x, float& y) const;

  DisplayOrientation getOrientation() const { return m_orientation; }

  // Emits the connections-allowed signal only when the value changes.
  void connectionsAllowed(bool allowed);
  bool connectionsAllowed() const { return m_connectionsAllowed; }

  // Each adds the slot at the end of its signal's slot list.
  boost::signals2::connection connectResolutionChangeSlot(std::function<void(unsigned int, unsigned int)> slot);
  boost::signals2::connection connectOrientationChangeSlot(std::function<void(DisplayOrientation)> slot);
  boost::signals2::connection connectConnectionsAllowedChangeSlot(std::function<void(bool)> slot);
  boost::signals2::connection connectStreamingAllowedChangeSlot(std::function<void(bool)> slot);

  SyncPersistentsProgressCallback* getSyncPersistentsProgressCallback() const { return m_syncPersistentsCallback; }
  void resetSyncPersistentsCallback() { m_syncPersistentsCallback = nullptr; }

private:
  struct Signals;

  DisplayOrientation m_orientation;
  unsigned int m_width;
  unsigned int m_height;
  float m_dpiX = 160;
  float m_dpiY = 160;
  bool m_connectionsAllowed;
  // The signals live behind a pointer so this widely used header stays light.
  std::unique_ptr<Signals> m_signals;
  SyncPersistentsProgressCallback* m_syncPersistentsCallback;
};
