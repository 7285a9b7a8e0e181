/*
 * Takes the terrain item through the life of a dataset: a path starts the engine, a thread follows
 * its start-up, the render thread attaches it to OpenGL, and finishOpenGLAttach opens the
 * interface. The state drives this: setState announces it on the GUI thread, and updatePaintNode
 * turns it into the render's next job. The render answers with signals, on which the GUI thread
 * takes the next step. Input events are only queued by the handlers and delivered through the
 * render. A region change detaches and attaches the same engine, while a reset gives it up.
 */
#include "app/KorvaneViewer.h"

#include "app/InstanceGuard.h"
#include "app/ProgramSeams.h"
#include "app/ProxyText.h"
#include "app/SplashThread.h"
#include "app/TaskRunner.h"
#include "app/TerrainTextureNode.h"
#include "app/ViewerInput.h"
#include "app/ViewerLinks.h"
#include "app/ViewerLoadScreen.h"
#include "app/ViewerBridge.h"
#include "app/ViewerRegionButtons.h"
#include "app/ViewerRender.h"
#include "app/ViewerServices.h"
#include "app/StoredEvent.h"
#include "app/common/RenderSync.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"
#include "bridge/core/AssetImageProvider.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GoogleAnalytics.h"
#include "bridge/core/Internationalization.h"
#include "bridge/core/Network.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "bridge/core/ProxySettings.h"
#include "bridge/core/Settings.h"
#include "bridge/core/Style.h"
#include "bridge/core/UiConfig.h"
#include "bridge/geo/Navigation.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/regions/Region.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/services/SplashScreenAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QIcon>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQmlEngine>
#include <QQuickView>
#include <QSize>
#include <QTimer>

#include <exception>
#include <optional>
#include <sstream>
#include <vector>

namespace {

const std::string kDefaultUiComponent = "qrc:/qml/default/DefaultUI.qml";
// Only the logged proxy list depends on it.
const char* const kProxyProbeUrl = "https://www.debian.org/";

// Null when the item has no QML engine or when the provider under "asset" is missing or of another
// type; the callers test for it. The cast is checked because the engine returns only the base
// class of image providers.
qmlbridge::AssetImageProvider* assetProvider(QQuickItem* item) {
  QQmlEngine* engine = qmlEngine(item);
  return engine ? dynamic_cast<qmlbridge::AssetImageProvider*>(engine->imageProvider("asset")) : nullptr;
}

// Ten seconds into a dataset: errors as before, fewer warnings, no infos.
void reduceLoggingLevel() {
  LOG_INFO(0, "reducing logging level");
  DEBUG_ERROR_LEVEL = 100;
  DEBUG_WARNING_LEVEL = 10;
  DEBUG_INFO_LEVEL = 0;
}

} // namespace

// The members are made in the order in which they need each other: the bridge takes the input, the
// links take the task runner and the bridge's link targets. connectBridge runs before m_render
// exists and so must not use it, while connectRender needs both the render and the bridge.
KorvaneViewer::KorvaneViewer(QQuickItem* parent) : QQuickItem(parent) {
  // The task runner's property of this type knows it by its registered
  // pointer type alone.
  qRegisterMetaType<KorvaneViewer*>();
  m_uiConfig = new qmlbridge::UiConfig(this);
  m_services = std::make_unique<ViewerServices>(*this, *this);
  m_input = std::make_unique<ViewerInput>(this);
  connectInput();
  m_bridge = std::make_unique<ViewerBridge>(*this, *m_input);
  m_loadScreen = std::make_unique<ViewerLoadScreen>(*this);
  m_taskRunner = new TaskRunner(this);
  m_taskRunner->setKorvaneViewer(this);
  m_links = std::make_unique<ViewerLinks>(*this, *m_taskRunner, m_bridge->linkTargets());

  setFlag(ItemHasContents, true);
  setFlag(ItemAcceptsInputMethod, true);
  setFocus(true);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);

  // The item's own state first, then the queued operations that wait for it.
  connect(this, &KorvaneViewer::stateChanged, this, &KorvaneViewer::processStateChange);
  // The signal comes from the render thread, so this default connection brings finishOpenGLAttach
  // to the GUI thread as a queued call. It can arrive after a reset, which is why that method
  // tests m_application first.
  connect(this, &KorvaneViewer::attachedToOpenGL, this, &KorvaneViewer::finishOpenGLAttach);
  connectBridge();
  // qGuiApp casts down blindly; a viewer made under a plain core application
  // (as in tests of its tasks) has no windows to close.
  // Widgets count only widgets: closing a widget file dialog says "last
  // window closed" while this item's Qt Quick window is still open, so the
  // dataset goes only when the viewer's own window is gone or hidden.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::lastWindowClosed, this, [this] {
      if (QQuickWindow* own = window())
        if (own->isVisible())
          return;
      resetDataset();
    });

  // The callback lets the render deliver stored input to the renderer, so the event handlers need
  // only queue. It holds a bare pointer, which stays valid because the destructor stops the render
  // before the input goes.
  m_render = std::make_unique<ViewerRender>(m_bridge->navigation(), [input = m_input.get()](KorvaneRendererAPI& renderer) { input->deliver(renderer); });
  connectRender();
  if (const auto& observe = program_seams::seams().observeViewer)
    m_observer = observe(this);
  m_render->setObserver(m_observer.get());
}

void KorvaneViewer::connectInput() {
  // Passed on directly: the item's QML interface reports the input's state.
  connect(m_input.get(), &ViewerInput::containsMouseChanged, this, &KorvaneViewer::containsMouseChanged,
          Qt::DirectConnection);
  connect(m_input.get(), &ViewerInput::mouseButtonsChanged, this, &KorvaneViewer::mouseButtonsChanged,
          Qt::DirectConnection);
  connect(m_input.get(), &ViewerInput::pickedEntityChanged, this, &KorvaneViewer::pickedEntityChanged,
          Qt::DirectConnection);
  connect(m_input.get(), &ViewerInput::currentInputDispatcherChanged, this,
          &KorvaneViewer::currentInputDispatcherChanged, Qt::DirectConnection);
  connect(m_input.get(), &ViewerInput::entityClicked, this, &KorvaneViewer::entityLeftClicked, Qt::DirectConnection);
}

void KorvaneViewer::connectRender() {
  // Passed on directly: these stay the render thread's emissions.
  connect(m_render.get(), &ViewerRender::cameraUpdated, this, &KorvaneViewer::cameraUpdated, Qt::DirectConnection);
  connect(m_render.get(), &ViewerRender::renderProgressUpdated, this, &KorvaneViewer::renderProgressUpdated,
          Qt::DirectConnection);
  connect(m_render.get(), &ViewerRender::attachedToOpenGL, this, &KorvaneViewer::attachedToOpenGL,
          Qt::DirectConnection);
  connect(m_render.get(), &ViewerRender::detachedFromOpenGL, this, &KorvaneViewer::detachedFromOpenGL,
          Qt::DirectConnection);
  connect(m_render.get(), &ViewerRender::datasetRemovedFromRenderer, this,
          &KorvaneViewer::datasetRemovedFromRenderer, Qt::DirectConnection);
  // Requests for the GUI thread, queued also when the scene graph draws on it.
  connect(m_render.get(), &ViewerRender::frameWanted, this, &QQuickItem::update, Qt::QueuedConnection);
  connect(
      m_render.get(), &ViewerRender::frameWantedIn, this,
      [this](int delayMs) {
        m_render->frameDue();
        // Zero or less asks for the frame at once; 40, say, waits 40 ms first. The timer has the
        // viewer as its context, so it lapses if the viewer is destroyed in the meantime.
        if (delayMs <= 0)
          update();
        else
          QTimer::singleShot(delayMs, this, [this] { update(); });
      },
      Qt::QueuedConnection);
  connect(m_render.get(), &ViewerRender::newTrackLinesDrawn, m_bridge.get(), &ViewerBridge::rescaleShapesAfterNextFrame,
          Qt::QueuedConnection);
  // The analytics object lives on the GUI thread.
  connect(
      m_render.get(), &ViewerRender::technicalEvent, this,
      [this](const QString& action) { postAnalyticsEvent(QStringLiteral("technical"), action, QString(), -1); },
      Qt::QueuedConnection);
}

void KorvaneViewer::connectBridge() {
  // Queued from the render thread: the services keep the last camera drawn.
  connect(this, &KorvaneViewer::cameraUpdated, this,
          [this](const Camera& camera) { m_services->setCamera(camera); });
  // Passed on directly: the bridge's receivers take their queued copies.
  connect(this, &KorvaneViewer::cameraUpdated, m_bridge.get(), &ViewerBridge::cameraDrawn, Qt::DirectConnection);
  connect(m_bridge.get(), &ViewerBridge::regionsChanged, this, &KorvaneViewer::regionsChanged, Qt::DirectConnection);
  connect(m_bridge.get(), &ViewerBridge::frameWanted, this, &QQuickItem::update);
  connect(m_bridge->internationalization(), &qmlbridge::Internationalization::languageChanged, this,
          &KorvaneViewer::processLanguageChange);
  connect(m_bridge->dynamicRegions(), &qmlbridge::DynamicRegions::beforeChanging, this,
          &KorvaneViewer::prepareRegionChange);
  connect(m_bridge->dynamicRegions(), &qmlbridge::DynamicRegions::afterChanging, this,
          &KorvaneViewer::completeRegionChange);
  // Queued dataset operations wait for the state Finished and for the
  // community's end of a log-in.
  connect(this, &KorvaneViewer::stateChanged, m_taskRunner, &TaskRunner::process);
  connect(m_bridge->community(), &qmlbridge::Community::workingChanged, m_taskRunner, &TaskRunner::process);
  connect(m_links.get(), &ViewerLinks::trackActivatedByNodeId, this, &KorvaneViewer::trackActivatedByNodeId,
          Qt::DirectConnection);
  // The program's guard, made at its start; a viewer never makes one (it
  // would take the instance lock of whatever process holds the viewer).
  if (InstanceGuard* guard = InstanceGuard::existing())
    connect(guard, &InstanceGuard::receivedOpenUrl, m_links.get(), &ViewerLinks::processOpenUrl);
}

KorvaneViewer::~KorvaneViewer() {
  // Before anything goes: a frame the render thread is drawing ends first,
  // and no later one reaches this item.
  m_render->stop();
  // The bridge objects reach back into the viewer as they go: they go while
  // its members still live, not later with the other Qt children.
  m_bridge->deleteObjects();
  delete m_taskRunner;
  m_loadScreen.reset();
}

// Empty until finishOpenGLAttach marks the dataset ready, though m_application is set as early as
// createDataset, so callers do not meet an engine that is still starting. The shared pointer keeps
// the engine alive while a caller holds it, even across a reset.
std::shared_ptr<KorvaneApplication> KorvaneViewer::getKorvaneApplication() const {
  return m_datasetReady ? m_application : std::shared_ptr<KorvaneApplication>();
}

void KorvaneViewer::setUiConfig(qmlbridge::UiConfig* config) {
  if (m_uiConfig == config)
    return;
  m_uiConfig = config;
  emit uiConfigChanged();
}

// m_state is written before the signal, so the slots called from it, processStateChange first,
// already read the new value. The update is needed because the render learns of the state only in
// updatePaintNode. Setting the present state again does nothing.
void KorvaneViewer::setState(State state) {
  if (state == m_state)
    return;
  m_state = state;
  LOG_INFO(0, "viewer: state " << int(state));
  emit stateChanged();
  update();
}

void KorvaneViewer::setDisplayName(const QString& name) {
  if (name == m_displayName)
    return;
  m_displayName = name;
  emit displayNameChanged();
}

// Does not compare with the former path: setting the same one again drops the dataset and starts
// it anew. Receivers of the signal see the new path while the old dataset is still loaded.
void KorvaneViewer::setDatasetPath(const QString& path) {
  m_datasetPath = path;
  emit datasetPathChanged();
  resetDataset();
  // No path names no dataset: starting an engine on it would only fail, and
  // would spend the one engine start a process has.
  if (!path.isEmpty())
    createDataset();
}

// With a threaded scene graph this runs on the render thread while the GUI thread is held, so the
// item's members can be read without a lock. NoDataset and SplashScreen have no branch here and
// stay at Clear.
QSGNode* KorvaneViewer::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  const rendersync::Scope sync;
  ViewerRender::Wanted wanted = ViewerRender::Wanted::Clear;
  if (m_state == RequiresOpenGLAttach)
    wanted = ViewerRender::Wanted::Attach;
  else if (m_state == Finished)
    wanted = ViewerRender::Wanted::Draw;
  else if (m_state == RequiresOpenGLDetach)
    wanted = ViewerRender::Wanted::Detach;
  // Passes m_application and not getKorvaneApplication(), which stays empty until the dataset is
  // ready, and it becomes ready only after the attachment asked for here. The size loses its
  // fraction: 800.7 by 600.2 becomes 800 by 600.
  m_render->synchronize(m_application, wanted, QSize(int(width()), int(height())));
  auto* node = static_cast<TerrainTextureNode*>(oldNode);
  // Null at the first call and after the scene graph has deleted the node, so the connections are
  // made once per node and end with it.
  if (!node) {
    node = new TerrainTextureNode(m_render->link(), window());
    connect(this, &KorvaneViewer::overrideImageCleared, node, &TerrainTextureNode::clearOverrideImage);
    connect(this, &KorvaneViewer::overrideImageSet, node, &TerrainTextureNode::setOverrideImage);
  }
  node->setRect(boundingRect());
  // The texture's content changes while node and rectangle stay the same; without this mark the
  // scene graph could take the node as unchanged and not redraw it.
  node->markDirty(QSGNode::DirtyMaterial);
  return node;
}

void KorvaneViewer::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) {
    m_taskRunner->setMainWindowFrom(value.window);
    if (value.window) {
      if (QQmlEngine* engine = qmlEngine(this))
        m_bridge->styles().addToContext(engine->rootContext(), "styles");
      disconnect(m_frameSwappedConnection);
      m_frameSwappedConnection =
          connect(value.window, &QQuickWindow::frameSwapped, this, &KorvaneViewer::handleFrameFinished);
      // The scene graph's context goes with the window's surface; the
      // engine's OpenGL resources go with it and come back on the next frame.
      connect(
          value.window, &QQuickWindow::sceneGraphInvalidated, m_render.get(),
          [render = m_render.get()] { render->releaseResources(); }, Qt::DirectConnection);
      // The state may have been set while there was no window; the load screen and the icon need
      // one, so they are caught up with here.
      processStateChange();
    } else {
      disconnect(m_frameSwappedConnection);
    }
  }
  QQuickItem::itemChange(change, value);
}

void KorvaneViewer::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChanged(newGeometry, oldGeometry);
  // An idle viewer would keep its old framebuffer, stretched: the next
  // synchronisation takes the new size to the render thread.
  if (newGeometry.size() != oldGeometry.size())
    update();
  if (qmlbridge::ShapeDatabase* shapes = m_bridge->shapeDatabase())
    shapes->triggerShapeScaleUpdate();
}

// Starts the engine and leaves the rest to signals: SplashThread follows the start-up, and its end
// leads to handleSplashCompleted. The dataset is not ready when this returns, since the OpenGL
// attachment has still to come.
void KorvaneViewer::createDataset() {
  try {
    qmlbridge::ProxySettings proxySettings;
    proxySettings.load();
    const QNetworkProxy application = QNetworkProxy::applicationProxy();
    LOG_INFO(0, "application proxy: " << proxyText(application));
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(kProxyProbeUrl), QNetworkProxyQuery::UrlRequest));
    LOG_INFO(0, "retrieved " << proxies.size() << " network proxies");
    for (int i = 0; i < proxies.size(); ++i)
      LOG_INFO(0, "proxy #" << i << ": " << proxyText(proxies[i]));

    const StartupOptions::State& options = StartupOptions::instance()->state();
    SubsystemParameters parameters;
    const QFileInfo config(m_datasetPath);
    // A relative path is resolved against the working directory: "city/map.ini" with /data as that
    // directory gives /data/city/map.ini as configPath and /data/city as basePath.
    parameters.configPath = QDir::toNativeSeparators(config.absoluteFilePath()).toStdString();
    parameters.basePath = QDir::toNativeSeparators(config.absolutePath()).toStdString();
    parameters.initialRegion = options.dataset.regionName.value_or(std::string());
    parameters.registryAppName = GlobalConfig::instance()->registryAppName;
    parameters.offline = options.offline;
    // The viewer's own proxy settings win. Otherwise the application's proxy counts, except for
    // the types NoProxy and DefaultProxy, which name no host to pass on. With neither, host and
    // port keep the defaults of SubsystemParameters.
    if (proxySettings.active()) {
      parameters.proxyHostName = proxySettings.hostName().toStdString();
      parameters.proxyPort = proxySettings.port();
    } else if (application.type() != QNetworkProxy::NoProxy && application.type() != QNetworkProxy::DefaultProxy) {
      parameters.proxyHostName = application.hostName().toStdString();
      parameters.proxyPort = application.port();
    }
    LOG_INFO(0, parameters);

    m_application = std::make_shared<KorvaneApplication>();
    const std::shared_ptr<SplashScreenAPI> splashScreen = m_application->startup(
        unsigned(width()), unsigned(height()), DisplayInformationAPI::Upright, parameters, !options.offline, nullptr);

    auto* splash = new SplashThread(splashScreen);
    connect(splash, &QThread::finished, splash, &QObject::deleteLater);
    connect(splash, &QThread::finished, this, &KorvaneViewer::handleSplashCompleted);
    connect(splash, &SplashThread::receivedProgress, this,
            [this](float progress) { m_loadScreen->setProgress(progress); });
    connect(splash, &SplashThread::receivedError, this, &KorvaneViewer::initializationError);
    connect(splash, &SplashThread::receivedError, this, [](const QString& message) {
      LOG_INFO(0, "viewer: start-up error: " << message.toStdString());
    });

    // Prepared before setState, since the change to SplashScreen shows the load screen at once
    // through processStateChange.
    m_loadScreen->begin(splashScreen, options.dataset.regionIndex, tr("Bereite das Anzeigen der 3D-Karte vor..."));

    // The settings get a bare pointer, so they must be detached before the application is dropped;
    // completeResetDataset keeps that order.
    m_bridge->settings()->attach(m_application.get());
    setState(SplashScreen);
    // Started last, with the connections above in place, so that no early progress and no early
    // end is missed.
    splash->start(QThread::InheritPriority);
  } catch (const std::exception& e) {
    PRINT_ERR("Exception: " << e.what() << '\n');
  }
}

// Brings the enabled flag, the load screen, the name and the icon in line with the state.
// itemChange calls it without a change of state, so each step must bear repetition.
void KorvaneViewer::processStateChange() {
  // In NoDataset and SplashScreen the item is disabled and gets no mouse or key events. It stays
  // enabled during a region change; what is stored meanwhile is cancelled in completeRegionChange.
  setEnabled(m_state == RequiresOpenGLAttach || m_state == RequiresOpenGLDetach || m_state == Finished);
  auto* view = qobject_cast<QQuickView*>(window());
  if (view && view->engine() && m_state == SplashScreen)
    m_loadScreen->show(view->engine());
  else
    m_loadScreen->hide();
  if (m_state == Finished && m_application) {
    const INIFile& ini = m_application->getConfigurationAPI()->getConfiguration();
    setDisplayName(QString::fromStdString(ini.getString("DISPLAY_NAME", std::string())));
    if (ini.hasParam("APPLICATION_ICON") && window())
      window()->setIcon(QIcon(QString::fromStdString(ini.getString("APPLICATION_ICON"))));
  }
}

void KorvaneViewer::handleSplashCompleted() {
  if (!m_application)
    return;
  // This only schedules the attachment. A frame is synchronised after the GUI thread returns to
  // its event loop, so the fonts, styles, partner module and settings below are in place by then.
  setState(RequiresOpenGLAttach);
  ViewerServices::registerFonts(*m_application);
  m_bridge->styles().initDefaultStyles();
  m_bridge->startPartnerModule(m_application->getConfigurationAPI()->getConfiguration(), qmlEngine(this));
  m_bridge->settings()->deserialize();
  update();
}

// Called after an attachment. A dataset that is already ready comes from a region change and needs
// just the state and the region buttons. The long way below is for the first attachment of an
// engine and must not run twice for it, as it would add the asset loader and open the interface
// again.
void KorvaneViewer::finishOpenGLAttach() {
  if (!m_application)
    return;
  if (m_datasetReady) {
    setState(Finished);
    m_bridge->regionButtons().refresh(getKorvaneApplication().get());
    return;
  }
  // Set before the steps below because getKorvaneApplication returns the engine only with this
  // flag; the region buttons would otherwise be refreshed with null.
  m_datasetReady = true;
  // The start-up is over; the render thread never touches this GUI member.
  m_loadScreen->endStartup();
  if (m_application->isAssetLoaderAPIAvailable())
    if (qmlbridge::AssetImageProvider* provider = assetProvider(this))
      provider->addAssetLoader(m_application->getAssetLoaderAPI());
  m_loadScreen->setProgressText(tr("Fast fertig"));
  m_services->postAnalyticsOsEvent();
  // No navigation mode is registered under 2: the service logs that and
  // keeps its mode, as every start of this viewer did.
  m_application->getNavigationAPI()->switchNavigationMode(NavigationAPI::NavigationMode(2));
  m_bridge->regionButtons().refresh(getKorvaneApplication().get());
  if (const std::optional<QString> start =
          m_bridge->regionButtons().jumpToStart(StartupOptions::instance()->state().dataset.regionIndex))
    postAnalyticsEvent(QStringLiteral("starting region"), *start, QString(), -1);
  const INIFile& ini = m_application->getConfigurationAPI()->getConfiguration();
  m_services->pushUiOverlay(QUrl(QString::fromStdString(ini.getString("UI_COMPONENT", kDefaultUiComponent))), QQmlPropertyMap());
  // Comes after the flag and the interface because it runs processStateChange at once and lets the
  // task runner take up queued operations, which can then rely on both.
  setState(Finished);
  emit datasetReadyChanged();
  emit datasetFinished();
  // The system's language; one the dataset does not offer keeps its default.
  qmlbridge::Internationalization* internationalization = m_bridge->internationalization();
  const QString attachedLanguage = internationalization->language();
  // The system's country does not count: a QLocale made from the language alone takes that
  // language's default country, so a system on de_AT yields the name de_DE. QLocale::system() is
  // asked because processLanguageChange alters what a default QLocale() means.
  internationalization->setLanguage(
      qmlbridge::Internationalization::languageOfLocaleName(QLocale(QLocale::system().language()).name()));
  // The attachment's own language change reached the places' tree before
  // the shape database was attached; a start that stays in that language
  // builds the tree now, as a switch would (offline, no streaming start
  // ever builds it).
  if (internationalization->language() == attachedLanguage)
    m_bridge->shapeDatabase()->retranslate();
  m_bridge->network()->start();
  QTimer::singleShot(10000, this, [] { reduceLoggingLevel(); });
  const StartupOptions::DatasetState& dataset = StartupOptions::instance()->state().dataset;
  if (dataset.token || dataset.sessionId) {
    m_links->processDatasetParameters(dataset);
  } else if (m_uiConfig) {
    // A first-time welcome of the community, when the interface asks for it.
    const QJSValue nag = m_uiConfig->settings().property(QStringLiteral("community")).property(QStringLiteral("nagscreen"));
    // Only a boolean true counts. A missing entry is undefined, and neither that, the number 1 nor
    // the text "true" opens the welcome.
    if (nag.isBool() && nag.toBool())
      m_services->pushUiOverlay(QUrl(QStringLiteral("qrc:/qml/default/TrailwiseWelcome.qml")), QQmlPropertyMap());
  }
  m_links->loadStartPosition();
  // setRender2D may have been called before there was a ready engine; it then kept only the
  // member, which is passed on here.
  m_application->getKorvaneRendererAPI()->enable2DMapRendering(m_render2D);
  if (m_observer)
    m_observer->datasetFinished();
}

// Keeps the drawing going: each swapped frame asks for the next while the render wants more, and
// the chain ends by itself when it does not. Any later update can start it again.
void KorvaneViewer::handleFrameFinished() {
  if (!m_datasetReady || !m_application)
    return;
  // A throttled frame has its successor scheduled already; asking for more
  // here would only spin Qt Quick frames until then.
  if (m_render->wantsFrames())
    update();
}

void KorvaneViewer::processLanguageChange(const QString& language) {
  QLocale::setDefault(QLocale(language));
  emit languageChanged();
  m_bridge->regionButtons().refresh(getKorvaneApplication().get());
}

// Wraps a plain function for the queue. It may run long after this call, so whatever it captures
// by reference must still be valid then. The function itself is copied, and an empty one takes its
// turn and does nothing.
void KorvaneViewer::enqueueDatasetOperation(const std::function<void()>& operation) {
  m_links->enqueueDatasetOperation(DatasetOperation([operation](KorvaneViewer*) {
    if (operation)
      operation();
  }));
}

QQmlListProperty<qmlbridge::Region> KorvaneViewer::regions() { return m_bridge->regionButtons().property(); }

// Takes a picture of the whole window, not of this item alone, and sends it to the paint node as
// its override image. Without a window nothing is sent.
void KorvaneViewer::grabOverrideImage() {
  if (QQuickWindow* w = window()) {
    QImage image = w->grabWindow();
    rendersync::waited();
    emit overrideImageSet(image);
  }
}

// The picture, the load screen and the interface's stack are dealt with even when no engine is
// loaded. The state changes before the engine is dropped, so slots called from stateChanged can
// still reach it.
void KorvaneViewer::resetDataset() {
  grabOverrideImage();
  m_loadScreen->release();
  if (QObject* stack = m_services->findStackView())
    QMetaObject::invokeMethod(stack, "clear");
  if (!m_application)
    return;
  setState(NoDataset);
  completeResetDataset();
  QTimer::singleShot(500, this, &KorvaneViewer::datasetRemovedFromRenderer);
}

// The order matters: the receivers of datasetLeaving, the settings and the asset provider may
// still need the engine, so they come before m_application is reset. The region buttons come after
// it, because they are to be refreshed with null.
void KorvaneViewer::completeResetDataset() {
  if (!m_application)
    return;
  // While the engine is still reachable: a recording stores what it holds.
  if (m_datasetReady)
    emit datasetLeaving();
  m_bridge->settings()->detach();
  if (m_datasetReady && m_application->isAssetLoaderAPIAvailable())
    if (qmlbridge::AssetImageProvider* provider = assetProvider(this))
      provider->removeAssetLoader(m_application->getAssetLoaderAPI());
  // Gives up this reference only; another holder of the shared pointer keeps the engine alive
  // until it lets go. From here getKorvaneApplication is empty, although the ready flag is still
  // set for two more lines.
  m_application.reset();
  m_loadScreen->endStartup();
  setState(NoDataset);
  m_datasetReady = false;
  emit datasetReadyChanged();
  m_bridge->regionButtons().refresh(getKorvaneApplication().get());
  setDisplayName(QString());
  update();
}

// First half of a region change, which goes on by signals: the new state makes the render detach,
// detachedFromOpenGL calls triggerRegionChange, and afterChanging leads to completeRegionChange,
// which attaches again. The engine and m_datasetReady stay throughout, so finishOpenGLAttach then
// takes its short way.
void KorvaneViewer::prepareRegionChange() {
  m_services->pushUiOverlay(QUrl(QStringLiteral("qrc:/qml/default/RegionChangeProgress.qml")), QQmlPropertyMap());
  grabOverrideImage();
  m_input->clearPickedEntity();
  m_input->clearPickRequest();
  m_bridge->network()->stop();
  // Connected before the state changes, so the detachment cannot be missed. The connection is kept
  // in a member because triggerRegionChange has to cut it: a later detachment must not start
  // another change through it.
  m_regionChangeConnection =
      connect(this, &KorvaneViewer::detachedFromOpenGL, this, &KorvaneViewer::triggerRegionChange);
  setState(RequiresOpenGLDetach);
}

void KorvaneViewer::abortRegionChange() {
  // Only a ready dataset changes regions; before that, asking for the
  // service would wait for the start-up on the GUI thread.
  if (!m_application || !m_datasetReady)
    return;
  try {
    if (DynamicRegionsAPI* regions = m_application->getDynamicRegionsAPI())
      regions->abortSyncPersistents();
  } catch (const std::exception& e) {
    LOG_WARNING(0, "viewer: region change not aborted: " << e.what());
  }
}

void KorvaneViewer::triggerRegionChange() {
  disconnect(m_regionChangeConnection);
  m_bridge->dynamicRegions()->triggerChange();
}

void KorvaneViewer::completeRegionChange() {
  // Events stored during the change were aimed at the old region's scene, so they go before the
  // new one is attached.
  m_input->cancelStoredEvents();
  m_services->popUiOverlay();
  setState(RequiresOpenGLAttach);
  m_bridge->network()->start();
  // Waits for a later turn of the event loop, so the picture taken in prepareRegionChange stays up
  // until the work of this turn is done.
  QTimer::singleShot(0, this, &KorvaneViewer::overrideImageCleared);
}

// ---- Input ------------------------------------------------------------------

bool KorvaneViewer::containsMouse() const { return m_input->containsMouse(); }

Qt::MouseButtons KorvaneViewer::mouseButtons() const { return m_input->mouseButtons(); }

qmlbridge::GeoCoordinate* KorvaneViewer::cursorPosition() const { return m_input->cursorCoordinate(); }

KorvaneInputDispatcher* KorvaneViewer::currentInputDispatcher() const { return m_input->currentInputDispatcher(); }

qmlbridge::KorvaneEntity* KorvaneViewer::pickedEntity() const { return m_input->pickedEntity(); }

// Like the other handlers, this only stores the event, and delivery waits for the render. Hence
// the update: in an idle viewer the event would otherwise lie in the queue until something else
// asked for a frame. Entering and leaving are noted even without a ready dataset, so containsMouse
// does not depend on one.
void KorvaneViewer::hoverEnterEvent(QHoverEvent* event) {
  m_input->setContainsMouse(true);
  m_input->queueEvent(event);
  update();
  emit mouseInteraction();
}

void KorvaneViewer::hoverLeaveEvent(QHoverEvent* event) {
  m_input->setContainsMouse(false);
  m_input->queueEvent(event);
  update();
}

void KorvaneViewer::hoverMoveEvent(QHoverEvent* event) {
  if (m_datasetReady) {
    m_input->setCursorPosition(event->posF().toPoint());
    m_input->queueEvent(event);
    update();
  }
  emit mouseInteraction();
}

void KorvaneViewer::mousePressEvent(QMouseEvent* event) {
  // Key events go to the item with active focus, so a press on the terrain takes the focus back
  // from, say, a text field of the interface.
  forceActiveFocus(Qt::MouseFocusReason);
  if (m_datasetReady) {
    m_input->queueEvent(event);
    m_input->setCursorPosition(event->localPos().toPoint());
    update();
  }
  emit mouseInteraction();
}

// Release and double click can share the path of a move because the queued event carries its own
// type.
void KorvaneViewer::mouseReleaseEvent(QMouseEvent* event) { mouseMoveEvent(event); }

void KorvaneViewer::mouseMoveEvent(QMouseEvent* event) {
  if (m_datasetReady) {
    m_input->setCursorPosition(event->localPos().toPoint());
    m_input->queueEvent(event);
    update();
  }
  emit mouseInteraction();
}

void KorvaneViewer::mouseDoubleClickEvent(QMouseEvent* event) { mouseMoveEvent(event); }

void KorvaneViewer::wheelEvent(QWheelEvent* event) {
  if (!m_datasetReady)
    return;
  m_input->queueEvent(event);
  update();
}

void KorvaneViewer::keyPressEvent(QKeyEvent* event) {
  if (!m_datasetReady)
    return;
  m_input->queueEvent(event);
  update();
}

void KorvaneViewer::keyReleaseEvent(QKeyEvent* event) { keyPressEvent(event); }

void KorvaneViewer::updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  m_input->updatePickedEntity(x, y, entity);
}

void KorvaneViewer::injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  m_input->injectPickedEntity(x, y, entity);
}

void KorvaneViewer::cancelInjectedPickedEntity() { m_input->cancelInjectedPickedEntity(); }

// Makes a click without the mouse. The entity is set first, so that handlers of entityLeftClicked
// find it in pickedEntity. The position 0, 0 is a filler and does not say where the entity is
// drawn.
void KorvaneViewer::simulateEntityLeftClick(qmlbridge::KorvaneEntity* entity) {
  m_input->updatePickedEntity(0, 0, entity);
  emit entityLeftClicked();
}

// ---- Bridge objects, links and dataset operations ----------------------------

qmlbridge::Network* KorvaneViewer::network() const { return m_bridge->network(); }

qmlbridge::Community* KorvaneViewer::community() const { return m_bridge->community(); }

qmlbridge::TrackManager* KorvaneViewer::trackManager() const { return m_bridge->community(); }

qmlbridge::Internationalization* KorvaneViewer::internationalization() const {
  return m_bridge->internationalization();
}

qmlbridge::Settings* KorvaneViewer::settings() const { return m_bridge->settings(); }

qmlbridge::Navigation* KorvaneViewer::navigation() const { return m_bridge->navigation(); }

qmlbridge::DynamicRegions* KorvaneViewer::dynamicRegions() const { return m_bridge->dynamicRegions(); }

qmlbridge::ShapeDatabase* KorvaneViewer::shapeDatabase() const { return m_bridge->shapeDatabase(); }

bool KorvaneViewer::storeStartPosition() { return m_links->storeStartPosition(); }

// ---- Services to the interface ----------------------------------------------

void KorvaneViewer::registerMetaTypes() {
  // A queued connection copies its arguments and can do so only for registered types;
  // cameraUpdated, for one, brings a Camera from the render thread. Qt drops such a call with a
  // warning when the type is unknown, so this has to run before the first one.
  qRegisterMetaType<Camera>("Camera");
  qRegisterMetaType<QVector<quint64>>("QVector<quint64>");
  qRegisterMetaType<DatasetOperation>("KorvaneViewer::DatasetOperation");
  qRegisterMetaType<StartupOptions::DatasetState>("StartupOptions::DatasetState");
  // The arguments of the dispatchers' signals: QML hands an argument of a
  // type it does not know to no handler.
  qRegisterMetaType<StoredEvent*>();
  qRegisterMetaType<qmlbridge::GeoCoordinate*>();
}

// The viewer holds one overlay list at a time. A new call replaces the former list, which a script
// must then no longer use; deleteLater lets a call already under way on it finish.
qmlbridge::ShapeOverlayList* KorvaneViewer::createShapeOverlay(qmlbridge::ShapeDatabaseIndex* index) {
  if (m_shapeOverlays)
    m_shapeOverlays->deleteLater();
  m_shapeOverlays = new qmlbridge::ShapeOverlayList(this, index, this);
  // Returned to QML, yet the viewer's: the script's collector must not take it.
  QQmlEngine::setObjectOwnership(m_shapeOverlays, QQmlEngine::CppOwnership);
  // The camera comes from the render thread: a queued copy per frame.
  connect(this, &KorvaneViewer::cameraUpdated, m_shapeOverlays, &qmlbridge::ShapeOverlayList::updatePositions);
  emit shapeOverlaysChanged();
  return m_shapeOverlays;
}

KorvaneViewer::RenderFlags KorvaneViewer::renderFlags() const {
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  return RenderFlags(application ? application->getKorvaneRendererAPI()->getRenderFlags() : 0);
}

// Without a ready dataset the flags are dropped and not kept for later, in contrast to
// setRender2D. Equal flags cause neither a signal nor a frame.
void KorvaneViewer::setRenderFlags(RenderFlags flags) {
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  if (!application)
    return;
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  if (renderer->getRenderFlags() == KorvaneRendererAPI::RenderFlags(flags))
    return;
  renderer->setRenderFlags(KorvaneRendererAPI::RenderFlags(flags));
  emit renderFlagsChanged();
  update();
}

// Keeps the choice even without an engine, for finishOpenGLAttach to apply. A ready engine is told
// also when the value is unchanged, but the signal comes only with a change.
void KorvaneViewer::setRender2D(bool on) {
  if (on != m_render2D) {
    m_render2D = on;
    emit render2DChanged();
  }
  if (const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication())
    application->getKorvaneRendererAPI()->enable2DMapRendering(m_render2D);
}

void KorvaneViewer::postAnalyticsEvent(const QString& category, const QString& action, const QString& label,
                                       int value) {
  m_services->postAnalyticsEvent(category, action, label, value);
}

void KorvaneViewer::turnNorth() { m_services->turnNorth(); }

void KorvaneViewer::positionToClipboard() { m_services->positionToClipboard(); }

double KorvaneViewer::screenDistance(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1) {
  return m_services->screenDistance(coord0, coord1);
}

void KorvaneViewer::projectOntoHeightfield(qmlbridge::GeoCoordinate* coordinate) {
  m_services->projectOntoHeightfield(coordinate);
}

QUrl KorvaneViewer::resolveFile(const QString& fileName) const { return m_services->resolveFile(fileName); }

// Uses the same call that removes the progress page of a region change, so a caller should pop
// only an overlay that is its own.
void KorvaneViewer::popOverlay() { m_services->popUiOverlay(); }

bool KorvaneViewer::saveScreenshot(const QUrl& filePath, double x, double y, double width, double height) {
  return m_services->saveScreenshot(filePath, x, y, width, height);
}

QString KorvaneViewer::picturesFolder() const { return m_services->picturesFolder(); }

