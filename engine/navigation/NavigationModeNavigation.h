#pragma once
// The navigation service: keeps the user position, heading and track, the
// listener lists and the handles of the services it needs, and hands every
// camera operation to its NavigationModeManager.
//
// One recursive lock serialises the interface thread's requests with the
// render thread's frame step: every operation takes it, updateCamera holds
// it for the whole step, and modes, devices and listeners run under it. It
// is recursive because listeners and completion callbacks call back into the
// service. Completion callbacks and listeners must therefore not wait for
// another thread that uses the service. The frame itself reads only what is
// published for it (the user view, the camera view and the change flag),
// never taking the lock.

#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationCameraView.h"
#include "engine/navigation/NavigationListeners.h"
#include "engine/navigation/NavigationPathServices.h"
#include "engine/navigation/modes/NavigationHost.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ConfigurationAPI;
class DisplayInformationAPI;
class GeoProcessingAPI;
class GeographyAPI;
class INIFile;
class KorvaneRendererAPI;
class LegacyCollisionAPI;
class MouseInputDevice;
class NavigationModeManager;
class ShapeDatabaseAPI;
class ShapeGeometrySource;
class UserTrackRecorder;

class NavigationModeNavigation : public NavigationAPI,
                                 public NavigationListenerRegistry,
                                 public NavigationPathServices,
                                 public std::enable_shared_from_this<NavigationModeNavigation> {
public:
  // `settings`: the engine-wide store, read by the modes and the flights they
  // build; it outlives the service. `clock`: the navigation clock of its
  // manager (see NavigationHost); empty for the process's own.
  NavigationModeNavigation(std::shared_ptr<ConfigurationAPI> configuration,
                           std::shared_ptr<DisplayInformationAPI> displayInformation,
                           std::shared_ptr<GeographyAPI> geography,
                           std::shared_ptr<GeoProcessingAPI> geoProcessing,
                           std::shared_ptr<LegacyCollisionAPI> collision, const INIFile& settings,
                           NavigationHost::Clock clock = {});
  virtual ~NavigationModeNavigation();
  NavigationModeNavigation(const NavigationModeNavigation&) = delete;
  NavigationModeNavigation& operator=(const NavigationModeNavigation&) = delete;

  void setCamera(const Camera& camera) override;
  Camera& getCamera() override;
  bool updateCamera() override;
  bool hasCameraChanged(bool reset) override;
  std::shared_ptr<const NavigationCameraView> getCameraView() override;
  bool takeCameraChange() override;
  float getFOV() override;
  void setFOV(float degrees) override;
  void enable2DNavigation(bool on) override;
  std::shared_ptr<NavigationPathBuilder> createPathBuilder() override;
  void cancelTransition() override;
  bool switchToDefaultNavigationMode() override;
  bool switchNavigationMode(NavigationMode mode) override;
  bool followPath(const std::shared_ptr<NavigationPath>& path) override;
  void applyPath(const std::shared_ptr<NavigationPath>& path, double t) override;
  NavigationMode getCurrentNavigationMode() override;
  void turnNorth() override;
  void turnToHeading(float heading) override;
  void setHeading(float heading) override;
  float getHeading() override;
  void setPitch(float pitch) override;
  float getPitch() override;
  void flyTo(const GeodCoordT<float>& target, float height, float distance,
             StatusCallback* callback) override;
  void flyTo(int x, int y, float distance, StatusCallback* callback) override;
  void animateLookAt(int x, int y, StatusCallback* callback) override;
  void resetStatusCallback() override;
  void setCameraTarget(const GeodCoordT<float>& target, float unused, float distance,
                       float heading, float pitch) override;
  void setCamera(const GeodCoordT<float>& position, float height, float heading,
                 float pitch) override;
  using NavigationAPI::isValidUserPosition;
  bool isValidUserPosition(const GeodCoordT<double>& position, double height) override;
  bool isValidUserPosition(const GeodCoordT<double>& position) override;
  using NavigationAPI::setUserPosition;
  void setUserPosition(const GeodCoordT<double>& position, double height) override;
  void setUserHeading(float heading) override;
  GeodCoordT<double> getUserPosition() override;
  double getUserPositionHeight() override;
  float getUserHeading() override;
  GeodCoordT<double> getVirtualUserPosition() override;
  double getVirtualUserPositionHeight() override;
  void flyToUserPosition(StatusCallback* callback) override;
  void jumpToUserPosition() override;
  void enableUserTracking(bool on) override;
  bool isUserTrackingEnabled() override;
  std::shared_ptr<ResidentLineString3<float>> getUserTrack() override;
  std::shared_ptr<const UserView> getUserView() override;
  void submitMouseMoveEvent(int x, int y, int a, int b, int c) override;
  void submitMouseButtonEvent(int x, int y, MouseButton button, MouseButtonEvent event) override;
  void submitMouseWheelEvent(int unused, int delta) override;
  void submitFingerDown(unsigned finger, unsigned long time,
                        const std::vector<MultiTouchFingerState>& fingers) override;
  void submitFingerUp(unsigned finger, unsigned long time,
                      const std::vector<MultiTouchFingerState>& fingers) override;
  void submitFingerMotion(unsigned long time,
                          const std::vector<MultiTouchFingerState>& fingers) override;
  void submitDragGesture(int x0, int y0, int x1, int y1) override;
  void submitTwoFingerDragGesture(int x0, int y0, int x1, int y1) override;
  void submitTwoFingerRotateGesture(int x, int y, float angle, float velocity) override;
  void submitSingleTapGesture(int x, int y) override;
  void submitDoubleTapGesture(int x, int y) override;
  void submitPinchZoomGesture(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                              float scale) override;
  void submitFlickGesture(int x0, int y0, int x1, int y1) override;

  // Listener lists; duplicates are kept, unregistering nulls the first entry.
  void registerMultiTouchGestureListener(MultiTouchGestureListener* listener) override;
  void unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener) override;
  void registerUserPositionListener(UserPositionListener* listener) override;
  void unregisterUserPositionListener(UserPositionListener* listener) override;
  void registerUserAttitudeListener(UserAttitudeListener* listener) override;
  void unregisterUserAttitudeListener(UserAttitudeListener* listener) override;
  void lazyUnregisterListeners();

  void setKorvaneRenderer(std::shared_ptr<KorvaneRendererAPI> renderer);
  void setShapeDatabase(std::shared_ptr<ShapeDatabaseAPI> shapeDatabase);
  // Where the path builder finds shape geometry: the shape database, seen
  // through the one query the builder needs.
  void setShapeGeometrySource(std::shared_ptr<const ShapeGeometrySource> shapes);
  std::shared_ptr<const ShapeGeometrySource> getShapeGeometrySource() const override;
  // The services given at construction; they live as long as this service.
  const GeographyAPI& getGeography() const override { return *m_geography; }
  const GeoProcessingAPI& getGeoProcessing() const override { return *m_geoProcessing; }
  const LegacyCollisionAPI& getCollision() const override { return *m_collision; }
  void onOrientationChange(int orientation);
  void onResolutionChange(unsigned width, unsigned height);
  void setCameraOrientation(int orientation);

  // The lock every operation takes; tests and the viewer may hold it to
  // read several values of one frame together.
  std::recursive_mutex& getMutex() const { return m_mutex; }
  // Valid while getMutex() is held.
  NavigationModeManager& getManager() const { return *m_manager; }
  MouseInputDevice& getMouseDevice() const { return *m_mouse; }
  std::size_t gestureListenerCount() const { return m_gestureListeners.size(); }
  std::size_t positionListenerCount() const { return m_positionListeners.size(); }

private:
  class FlyToListener;
  class Lock;

  mutable std::recursive_mutex m_mutex;
  // How deep the Lock holder is; the outermost one publishes the camera view.
  mutable int m_lockDepth = 0;
  std::unique_ptr<FlyToListener> m_flyToListener;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<DisplayInformationAPI> m_displayInformation;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<GeoProcessingAPI> m_geoProcessing;
  std::shared_ptr<LegacyCollisionAPI> m_collision;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::shared_ptr<ShapeDatabaseAPI> m_shapeDatabase;
  std::shared_ptr<const ShapeGeometrySource> m_shapeGeometry;
  boost::signals2::scoped_connection m_resolutionConnection;
  boost::signals2::scoped_connection m_orientationConnection;
  // Set under m_mutex; a frame takes it without (takeCameraChange).
  std::atomic<bool> m_cameraChanged{true};
  std::vector<MultiTouchGestureListener*> m_gestureListeners;
  std::vector<MultiTouchListener*> m_fingerListeners;
  std::vector<UserPositionListener*> m_positionListeners;
  std::vector<UserAttitudeListener*> m_attitudeListeners;
  std::unique_ptr<NavigationModeManager> m_manager;
  MouseInputDevice* m_mouse = nullptr;
  std::unique_ptr<UserTrackRecorder> m_recorder;
  GeodCoordT<double> m_userPosition{91.0, 181.0};
  double m_userHeight = 0.0;
  bool m_userOnGround = false;
  float m_userHeading = -1.0f;
  // Rebuilt under m_mutex after each change of the user's side, read
  // without it (std::atomic_load).
  std::shared_ptr<const UserView> m_userView = std::make_shared<UserView>();
  void publishUserView();
  // The same for the camera view, rebuilt as the outermost Lock lets go.
  mutable std::shared_ptr<const NavigationCameraView> m_cameraView = std::make_shared<NavigationCameraView>();
  void publishCameraView() const;
};
