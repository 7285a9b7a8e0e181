#pragma once
// The engine of the navigation service: owns the camera, the registry of
// named modes (exactly one current), the return stack of transitions, the
// input devices and the work that must run on the render thread. It also
// offers the modes the screen-to-terrain conversion and the collision
// correction of a camera pose. The modes, devices and flights reach it
// through the NavigationHost it implements.
//
// No lock of its own: the navigation service holds its lock around every
// call, the frame's included.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/navigation/input/GenericInputDevice.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/render/Camera.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class GeographyAPI;
class INIFile;
class LegacyCollisionAPI;
class MultiTouchGestureListener;
class NavigationMode;
class NavigationListenerRegistry;
class ScreenDepthSource;
class StatusCallback;
class UserAttitudeListener;
class UserPositionListener;

class NavigationModeManager : public NavigationHost {
public:
  // `settings`: the engine-wide store (the start mode, flight shapes); both
  // stores outlive the manager. `navigation`: where listeners register (the
  // navigation service). Without a clock the manager reads processTime().
  NavigationModeManager(const GeographyAPI& geography, const INIFile& configuration,
                        const INIFile& settings, NavigationListenerRegistry& navigation,
                        const LegacyCollisionAPI& collision, Clock clock = {});
  ~NavigationModeManager() override;
  NavigationModeManager(const NavigationModeManager&) = delete;
  NavigationModeManager& operator=(const NavigationModeManager&) = delete;

  // Sets the mode named by START_NAVIGATIONMODE of the engine-wide store.
  virtual void initializeNavigationMode();

  // Registry. The manager owns registered modes.
  void registerNavigationMode(NavigationMode* mode);
  void unregisterNavigationMode(const char* name);
  NavigationMode* getNavigationMode(const char* name);
  std::string getNavigationModeName() const override;
  NavigationMode* getCurrentNavigationMode() const { return m_currentMode; }
  const std::vector<NavigationMode*>& getNavigationModes() const { return m_modes; }
  const std::vector<NavigationMode*>& getReturnStack() const { return m_returnStack; }
  bool setNavigationMode(const char* name, bool enableFlag, bool unused) override;
  bool setNavigationMode(NavigationMode* mode, bool enableFlag, bool unused) override;

  // Transitions: animated moves that end by themselves and resume the mode
  // below them.
  bool startTransition(NavigationMode* transition, NavigationMode* returnTo,
                       NavigationMode* intermediate) override;
  bool transitionCompleted(bool canceled) override;
  void cancelTransition();
  void resetStatusCallback() { m_pendingCallback = nullptr; }
  StatusCallback* getPendingCallback() const { return m_pendingCallback; }

  // The frame.
  void updateCamera();
  void updateInput();
  bool isRedrawNecessary();
  void requestRedraw() override { m_redrawRequested = true; }
  bool isRedrawRequested() const { return m_redrawRequested; }
  // Milliseconds on the one navigation clock of the process.
  static float getTime();
  // Milliseconds on this manager's clock.
  float getClockTime() const override { return m_clock(); }
  float getTimeSinceRedraw() const override;
  float getAxisSum(int axis) const override { return m_axisSums[axis]; }
  double getValueSum(int index) const { return m_valueSums[index]; }
  bool getButtonFlag(int button) const { return m_buttonFlags[button]; }
  int getButtonMask() const { return m_buttonMask; }
  std::size_t getQueuedWorkCount() const { return m_workQueue.size(); }
  int getMinimalFrameTime() const { return m_minimalFrameTime; }

  Camera& getCamera() override { return m_camera; }
  void setCamera(const Camera& camera);
  const trDatum& getDatum() const override { return m_datum; }
  bool is2DWorld() const override { return m_2DWorld; }
  const LegacyCollisionAPI& getCollisionAPI() const override { return m_collision; }
  const INIFile& getConfiguration() const override { return m_configuration; }
  const INIFile& getSettings() const override { return m_settings; }
  void setKorvaneRenderer(ScreenDepthSource* renderer) { m_renderer = renderer; }

  void registerInputDevice(GenericInputDevice* device);
  const std::vector<GenericInputDevice*>& getInputDevices() const { return m_devices; }

  void registerMultiTouchGestureListener(MultiTouchGestureListener* listener) override;
  void unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener) override;
  void registerUserPositionListener(UserPositionListener* listener) override;
  void unregisterUserPositionListener(UserPositionListener* listener) override;
  void registerUserAttitudeListener(UserAttitudeListener* listener) override;
  void unregisterUserAttitudeListener(UserAttitudeListener* listener) override;

  // Requests. The screen-point forms are queued for the next frame, which
  // can read the depth buffer.
  void flyTo(const GeodCoordT<double>& target, double height, double distance, bool turnOnly,
             StatusCallback* callback);
  void flyTo(int x, int y, double distance, bool turnOnly, StatusCallback* callback);
  void flyTo(int x, int y, bool turnOnly, StatusCallback* callback);
  void translateTo(const GeodCoordT<double>& target, StatusCallback* callback);
  void translateTo(int x, int y, StatusCallback* callback);
  void lookAt(int x, int y, StatusCallback* callback);
  Vector3<double> unprojectFromScreen(bool& hit, int x, int y);
  void playbackRecordedPath(const std::string& file);
  void enable2DNavigation(bool on);

  // Collision correction for the modes; true when the pose was changed.
  bool handleCollision(Vector3<double>& position, Vector3<double>& direction,
                       Vector3<double>& up) override;
  bool preventHeightmapCollision(Vector3<double>& position);
  bool preventEllipsoidCollision(Vector3<double>& position, Vector3<double>& direction,
                                 Vector3<double>& up);

  // Heading and pitch.
  float calculateHeading(const GeodCoordT<float>& position, const Vector3<float>& forward,
                         const Vector3<float>& right) const override;
  float calculateHeading() const override;
  float calculatePitch() const;
  Vector3<double> getDirectionFromHeadingAndPitch(GeodCoordT<float> position, double heading,
                                                  double pitch) const;
  Vector3<double> getPositionFromHeadingPitchDistance(const GeodCoordT<double>& position,
                                                      double heading, double pitch,
                                                      double distance) const override;
  void setHeading(float heading) override;
  void turnToHeading(float heading);
  void setPitch(float pitch) override;
  void setCameraTarget(const GeodCoordT<float>& target, float unused, float distance,
                       float heading, float pitch);
  void setCamera(const GeodCoordT<float>& position, float height, float heading, float pitch);

private:
  class CancelListener;

  bool currentIsTransition() const;
  void zeroInputSums();
  void registerCancelListener();
  GeodCoordT<float> cameraGeodetic() const;
  float terrainHeightAt(const GeodCoordT<float>& position) const;

  std::vector<NavigationMode*> m_modes;
  std::map<std::string, std::size_t> m_modeIndex;
  NavigationMode* m_currentMode = nullptr;
  std::vector<NavigationMode*> m_returnStack;
  std::vector<std::function<void()>> m_workQueue;
  NavigationListenerRegistry& m_navigation;
  Clock m_clock;
  const INIFile& m_configuration;
  const INIFile& m_settings;
  const LegacyCollisionAPI& m_collision;
  StatusCallback* m_pendingCallback = nullptr;
  bool m_redrawRequested = true;
  int m_minimalFrameTime;
  float m_lastFrameTime;
  std::vector<GenericInputDevice*> m_devices;
  std::map<std::string, std::size_t> m_deviceIndex;
  float m_axisSums[InputDeviceState::AxisCount] = {};
  double m_valueSums[2] = {};
  int m_buttonMask = 0;
  bool m_buttonFlags[InputDeviceState::ButtonCount] = {};
  bool m_2DWorld = false;
  trDatum m_datum = trDatum::sphere(6378137.0);
  Camera m_camera;
  ScreenDepthSource* m_renderer = nullptr;
  // Cancel listeners delete themselves on their gesture; the rest go with
  // the manager.
  std::set<CancelListener*> m_cancelListeners;
};
