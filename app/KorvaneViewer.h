#pragma once
// The QML item "TerrainViewer": hosts one dataset's engine. Setting
// datasetPath starts the engine's services in the background behind a splash
// screen, the next render-thread frame attaches it to the scene graph's
// OpenGL context, and from then on the engine draws into a framebuffer that
// the item shows. The engine is shut down and released on the render thread.
//
// The item runs the dataset's life cycle and keeps the QML interface; its
// parts do the rest: the render-thread half (ViewerRender), the input with
// the input dispatchers' stack and picking (ViewerInput), the bridge objects
// and the wiring between them (ViewerBridge), links and dataset operations
// (ViewerLinks), the services to the interface (ViewerServices) and the load
// screen of a start-up (ViewerLoadScreen).
//
// Threads: the GUI thread, but updatePaintNode, which runs on the render
// thread while the GUI thread is blocked, and the render part's signals
// passed on as the item's own (emitted on the render thread: cameraUpdated,
// renderProgressUpdated, attachedToOpenGL, detachedFromOpenGL,
// datasetRemovedFromRenderer).

#include "app/ViewerLinks.h"
#include "bridge/community/Community.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/core/KorvaneEntity.h"
#include "bridge/core/UiConfig.h"
#include "app/common/StartupOptions.h"
#include "engine/render/Camera.h"
#include "bridge/tracks/TrackManager.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>

class KorvaneApplication;
class KorvaneRendererAPI;
class StoredEvent;
class TaskRunner;
class KorvaneInputDispatcher;
class ViewerBridge;
class ViewerInput;
class ViewerLoadScreen;
class ViewerObserver;
class ViewerRender;
class ViewerServices;

class QQmlPropertyMap;
class QJSValue;
namespace qmlbridge {
class GoogleAnalytics;
class DynamicRegions;
class GeoCoordinate;
class Internationalization;
class Navigation;
class Network;
class Region;
class Settings;
class ShapeDatabase;
class ShapeDatabaseIndex;
class ShapeOverlayList;
} // namespace qmlbridge

class KorvaneViewer : public QQuickItem, public qmlbridge::BridgeViewer, public ViewerLinkHost {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
  Q_PROPERTY(bool datasetReady READ datasetReady NOTIFY datasetReadyChanged)
  Q_PROPERTY(QString datasetPath READ datasetPath WRITE setDatasetPath RESET resetDataset NOTIFY datasetPathChanged)
  Q_PROPERTY(qmlbridge::UiConfig* uiConfig READ uiConfig WRITE setUiConfig NOTIFY uiConfigChanged)
  Q_PROPERTY(qmlbridge::Network* network READ network CONSTANT)
  Q_PROPERTY(qmlbridge::Community* community READ community CONSTANT)
  Q_PROPERTY(qmlbridge::TrackManager* trackManager READ trackManager CONSTANT)
  Q_PROPERTY(qmlbridge::DynamicRegions* dynamicRegions READ dynamicRegions CONSTANT)
  Q_PROPERTY(QQmlListProperty<qmlbridge::Region> regions READ regions NOTIFY regionsChanged)
  Q_PROPERTY(qmlbridge::ShapeDatabase* shapeDatabase READ shapeDatabase CONSTANT)
  Q_PROPERTY(qmlbridge::Internationalization* internationalization READ internationalization CONSTANT)
  Q_PROPERTY(TaskRunner* taskRunner READ taskRunner CONSTANT)
  Q_PROPERTY(qmlbridge::Settings* settings READ settings CONSTANT)
  Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)
  Q_PROPERTY(Qt::MouseButtons mouseButtons READ mouseButtons NOTIFY mouseButtonsChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* cursorPosition READ cursorPosition CONSTANT)
  Q_PROPERTY(qmlbridge::Navigation* navigation READ navigation CONSTANT)
  Q_PROPERTY(qmlbridge::KorvaneEntity* pickedEntity READ pickedEntity NOTIFY pickedEntityChanged)
  Q_PROPERTY(KorvaneInputDispatcher* currentInputDispatcher READ currentInputDispatcher NOTIFY
                 currentInputDispatcherChanged)
  Q_PROPERTY(bool render2D READ render2D WRITE setRender2D NOTIFY render2DChanged)
  Q_PROPERTY(RenderFlags renderFlags READ renderFlags WRITE setRenderFlags NOTIFY renderFlagsChanged)
  Q_PROPERTY(qmlbridge::ShapeOverlayList* shapeOverlays READ shapeOverlays NOTIFY shapeOverlaysChanged)

public:
  enum State { NoDataset = 0, SplashScreen = 1, RequiresOpenGLAttach = 2, RequiresOpenGLDetach = 3, Finished = 4 };
  Q_ENUM(State)
  enum RenderFlags { RenderDecorators = 256, ShadeDecorators = 512, SteepIndicator = 1024 };
  Q_ENUM(RenderFlags)
  // A request of a link or of the interface that waits until the dataset
  // is finished and the community client idle.
  using DatasetOperation = ViewerLinks::DatasetOperation;

  // The types of the queued calls between the render and the GUI thread.
  static void registerMetaTypes();

  explicit KorvaneViewer(QQuickItem* parent = nullptr);
  ~KorvaneViewer() override;

  State state() const { return m_state; }
  QString displayName() const { return m_displayName; }
  bool datasetReady() const override { return m_datasetReady; }
  QString datasetPath() const { return m_datasetPath; }
  void setDatasetPath(const QString& path);
  qmlbridge::UiConfig* uiConfig() const { return m_uiConfig; }
  void setUiConfig(qmlbridge::UiConfig* config);

  // The engine while the dataset is ready, else empty.
  std::shared_ptr<KorvaneApplication> getKorvaneApplication() const override;
  // The bridge objects (see ViewerBridge.h); null once the viewer goes.
  qmlbridge::Network* network() const;
  // One object serves as both: the account is the viewer's track manager.
  qmlbridge::Community* community() const override;
  qmlbridge::TrackManager* trackManager() const override;
  qmlbridge::Internationalization* internationalization() const;
  TaskRunner* taskRunner() const { return m_taskRunner; }
  qmlbridge::Settings* settings() const;
  qmlbridge::Navigation* navigation() const override;

  // qmlbridge::BridgeViewer
  QObject* viewerObject() override { return this; }
  KorvaneApplication* heldKorvaneApplication() const override { return m_application.get(); }
  void updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) override;
  qmlbridge::KorvaneEntity* pickedEntity() const override;
  qmlbridge::DynamicRegions* dynamicRegions() const override;
  // To the window's analytics object ("googleAnalytics"), when it has one.
  void postAnalyticsEvent(const QString& category, const QString& action, const QString& label, int value) override;

  // The region buttons of the dataset, while it is ready.
  QQmlListProperty<qmlbridge::Region> regions();
  qmlbridge::ShapeDatabase* shapeDatabase() const override;
  // The current shape overlay list, null before the first was made.
  qmlbridge::ShapeOverlayList* shapeOverlays() const override { return m_shapeOverlays; }

  // Input (see ViewerInput.h): the event queue, the input dispatchers' stack
  // and picking.
  ViewerInput& input() { return *m_input; }
  bool containsMouse() const;
  Qt::MouseButtons mouseButtons() const;
  qmlbridge::GeoCoordinate* cursorPosition() const;
  KorvaneInputDispatcher* currentInputDispatcher() const;

  // Services to the interface (see ViewerServices.h).
  bool render2D() const { return m_render2D; }
  void setRender2D(bool on);
  RenderFlags renderFlags() const;
  void setRenderFlags(RenderFlags flags);
  // The services to the interface (see ViewerServices.h): overlays,
  // analytics, the camera, screenshots.
  ViewerServices& services() { return *m_services; }

  Q_INVOKABLE void turnNorth();
  Q_INVOKABLE void positionToClipboard();
  Q_INVOKABLE double screenDistance(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1);
  Q_INVOKABLE void projectOntoHeightfield(qmlbridge::GeoCoordinate* coordinate);
  Q_INVOKABLE QUrl resolveFile(const QString& fileName) const override;
  Q_INVOKABLE void popOverlay();
  // A new overlay list over the index that follows the camera; it replaces
  // the current one, which is deleted later. Owned by the viewer.
  Q_INVOKABLE qmlbridge::ShapeOverlayList* createShapeOverlay(qmlbridge::ShapeDatabaseIndex* index);
  // False (and nothing written) for a URL that is not a local file, or
  // when the file could not be written.
  Q_INVOKABLE bool saveScreenshot(const QUrl& filePath, double x, double y, double width, double height);
  // Where screenshots go unless the user says otherwise: the user's pictures
  // folder (xdg-user-dir PICTURES), else the home folder.
  Q_INVOKABLE QString picturesFolder() const;

  Q_INVOKABLE void injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) override;
  Q_INVOKABLE void cancelInjectedPickedEntity() override;
  Q_INVOKABLE void simulateEntityLeftClick(qmlbridge::KorvaneEntity* entity) override;
  // Through the task runner: each waits for the state Finished.
  void enqueueDatasetOperation(const std::function<void()>& operation) override;

  // Links and dataset operations (see ViewerLinks.h).
  ViewerLinks& links() { return *m_links; }

public slots:
  // For the settings page's button; whether the view was stored.
  bool storeStartPosition();

  void resetDataset();
  void completeResetDataset();
  void processStateChange();
  void handleSplashCompleted();
  void finishOpenGLAttach();
  void prepareRegionChange();
  void triggerRegionChange();
  void completeRegionChange();
  // Stops the region change's downloads; the change then ends as it can.
  void abortRegionChange();
  void processLanguageChange(const QString& language);
  void handleFrameFinished();

signals:
  void stateChanged();
  void displayNameChanged();
  void datasetPathChanged();
  void datasetReadyChanged();
  void datasetLeaving();
  void uiConfigChanged();
  void attachedToOpenGL();
  void detachedFromOpenGL();
  void datasetRemovedFromRenderer();
  void initializationError(const QString& message);
  void datasetFinished();
  void languageChanged();
  void overrideImageSet(const QImage& image);
  void overrideImageCleared();
  void renderProgressUpdated(float progress);
  void containsMouseChanged();
  void mouseButtonsChanged();
  void pickedEntityChanged();
  void currentInputDispatcherChanged();
  void mouseInteraction();
  void entityLeftClicked();
  void cameraUpdated(const Camera& camera);
  void render2DChanged();
  void renderFlagsChanged();
  void shapeOverlaysChanged();
  // The track of a link, found by its node identifier (a track object).
  void trackActivatedByNodeId(QObject* track);
  void regionsChanged();

protected:
  QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

protected:
  // ViewerLinkHost: the dataset is finished in the state Finished.
  bool datasetFinishedForOperations() const override { return m_state == Finished; }

private:
  // The parts' signals to the item's own, and their requests to the item.
  void connectInput();
  void connectRender();
  void connectBridge();
  void createDataset();
  void setState(State state);
  void setDisplayName(const QString& name);
  void grabOverrideImage();

  State m_state = NoDataset;
  QString m_displayName;
  bool m_datasetReady = false;
  QString m_datasetPath;
  std::shared_ptr<KorvaneApplication> m_application;
  std::unique_ptr<ViewerLoadScreen> m_loadScreen;
  QPointer<qmlbridge::UiConfig> m_uiConfig;
  // A child of the viewer; only a newer list replaces it.
  qmlbridge::ShapeOverlayList* m_shapeOverlays = nullptr;
  TaskRunner* m_taskRunner = nullptr;
  QMetaObject::Connection m_frameSwappedConnection;
  QMetaObject::Connection m_regionChangeConnection;
  bool m_render2D = false;
  // The bridge objects; made after the input, which takes their resolvers,
  // and before the render part, which reads the navigation.
  std::unique_ptr<ViewerBridge> m_bridge;
  // After the task runner, which holds its operations, and the bridge,
  // which holds their targets.
  std::unique_ptr<ViewerLinks> m_links;

  std::unique_ptr<ViewerServices> m_services;
  // Made before the bridge objects, whose resolvers it keeps.
  std::unique_ptr<ViewerInput> m_input;

  // The render-thread half (see ViewerRender.h).
  std::unique_ptr<ViewerRender> m_render;

  // Whoever watches the viewer (the test hooks of a test build); mostly none.
  std::unique_ptr<ViewerObserver> m_observer;
};

Q_DECLARE_METATYPE(Camera)
Q_DECLARE_METATYPE(KorvaneViewer::DatasetOperation)
Q_DECLARE_METATYPE(StartupOptions::DatasetState)
