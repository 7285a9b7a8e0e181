/*
 * Takes the program from its start to an open dataset and back out, with one QML page shown at a
 * time. The constructor wires up the network helpers and requests the welcome page; a short timer
 * then starts the update check, whose outcome leads to the network page, the manual update page or
 * openAnyDataset. That tries a configuration file, then a remote link, then falls back to the
 * title page, and both ways of loading meet in openDataset. Page changes travel through a queued
 * signal to openPage, which ignores them once m_shutdownRequested or m_terminating is set. Closing
 * is left to the page, which calls closeAfterDatasetRemoval when it is ready.
 */
#include "app/MainWindow.h"

#include "app/ConfinedNetworkAccessManager.h"
#include "app/InstanceGuard.h"
#include "app/KorvaneViewer.h"
#include "app/OfflineNetworkAccess.h"
#include "app/ProgramSeams.h"
#include "app/UpdateStatus.h"
#include "app/common/GlobalConfig.h"
#include "app/common/ResourcePaths.h"
#include "app/common/StartupOptions.h"
#include "app/common/Translator.h"
#include "bridge/core/AssetImageProvider.h"
#include "bridge/core/ConfigurationDownloader.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QTimer>

namespace {

// Twice the 500 ms within which the viewer reports a removal, so a report that is still coming
// arrives before this timer.
constexpr int kCloseWithoutEngineMs = 1000;


// Gives the event loop time to carry out the queued page change and paint a text before the next
// step starts.
constexpr int kUpdateCheckDelayMs = 250;

QString fromConfig(const std::string& text) { return QString::fromStdString(text); }

// Where the shipped autostart file lies, unless a test build says otherwise.
QString autostartPath() {
  // The hook is a function object that may be empty; if so, the bundled file is taken.
  if (const auto& path = program_seams::seams().autostartPath)
    return path();
  return QString::fromStdString(resource_paths::bundleFile("autostart.cfg").string());
}

} // namespace

// The cases follow the values of Qt's enum, which arrives here as a plain int. 1 gives
// "CoreProfile", and a value without a case, such as 7, gives "unknown (7)".
QString getContextProfileString(int profile) {
  switch (profile) {
  case 0:
    return "NoProfile";
  case 1:
    return "CoreProfile";
  case 2:
    return "CompatibilityProfile";
  default:
    return QString("unknown (%1)").arg(profile);
  }
}

// These values are single bits and not a running count: 4 follows 2, and 3 comes out as "unknown
// (3)".
QString getRenderableTypeString(int renderableType) {
  switch (renderableType) {
  case 0:
    return "DefaultRenderableType";
  case 1:
    return "OpenGL";
  case 2:
    return "OpenGLES";
  case 4:
    return "OpenVG";
  default:
    return QString("unknown (%1)").arg(renderableType);
  }
}

QString getSwapBehaviorString(int swapBehavior) {
  switch (swapBehavior) {
  case 0:
    return "DefaultSwapBehavior";
  case 1:
    return "SingleBuffer";
  case 2:
    return "DoubleBuffer";
  case 3:
    return "TripleBuffer";
  default:
    return QString("unknown (%1)").arg(swapBehavior);
  }
}

MainWindow::MainWindow(QWindow* parent) : QQuickView(parent), m_baseTitle("3D Altiplex Viewer 2") {
  // With Qt's threaded render loop this signal is sent from the render thread. The queued
  // connection moves the inspection to the window's own thread.
  connect(this, &QQuickWindow::sceneGraphInitialized, this, &MainWindow::inspectOpenGLContext,
          Qt::QueuedConnection);

  const GlobalConfig* config = GlobalConfig::instance();
  auto* network = new ConfinedNetworkAccessManager(this);
  // Done before the manager is handed to the update status, the installer chooser and the
  // downloader, which all share it.
  for (const std::string* url : {&config->updateStatusUrl, &config->configDownloadUrl, &config->manualUpdateXmlUrl,
                                 &config->manualUpdateDownloadUrl})
    network->allowOriginOf(QUrl(fromConfig(*url)));
  m_network = network;

  // May be null where the platform has no update status, so every later use of the pointer is
  // checked first.
  m_updateStatus = qmlbridge::UpdateStatus::createInstance(m_network, this);
  if (m_updateStatus) {
    connect(m_updateStatus, &qmlbridge::UpdateStatus::failed, this, &MainWindow::handleUpdateCheckFailed);
    connect(m_updateStatus, &qmlbridge::UpdateStatus::completed, this, &MainWindow::handleUpdateCheckCompleted);
    connect(m_updateStatus, &qmlbridge::UpdateStatus::updateRequired, this, &MainWindow::handleUpdateNeeded);
    connect(m_updateStatus, &qmlbridge::UpdateStatus::updateDownloadFailed, this,
            &MainWindow::handleUpdateDownloadFailed);
    connect(m_updateStatus, &qmlbridge::UpdateStatus::updateDownloadProgress, this,
            &MainWindow::handleUpdateDownloadProgress);
    connect(m_updateStatus, &qmlbridge::UpdateStatus::updateDownloadFinished, this,
            &MainWindow::handleUpdateDownloadFinished);
  }
  QTimer::singleShot(kUpdateCheckDelayMs, this, &MainWindow::startUpdateCheck);

  m_manualUpdate = new qmlbridge::ManualUpdateChooser(m_network, this);
  // The choice arrives by signal some time after setManualUpdatePage has asked for it. It is
  // stored before the change is announced, so that bindings read the new value.
  connect(m_manualUpdate, &qmlbridge::ManualUpdateChooser::chosen, this, [this](const QUrl& installer) {
    m_manualUpdateInstaller = installer;
    emit manualUpdateInstallerChanged();
  });

  m_downloader = new qmlbridge::ConfigurationDownloader(m_network, this);
  connect(m_downloader, &qmlbridge::ConfigurationDownloader::finished, this,
          &MainWindow::handleRemoteConfigurationFinished);
  connect(m_downloader, &qmlbridge::ConfigurationDownloader::failed, this,
          &MainWindow::handleRemoteConfigurationFailed);

  // PageType is the argument of a queued signal; unregistered, it could not be stored in the event
  // and no page would open.
  qRegisterMetaType<MainWindow::PageType>("PageType");
  // Pages hand the viewer (or null) to closeAfterDatasetRemoval.
  qRegisterMetaType<KorvaneViewer*>();
  // The task runner's property of this type knows it by its registered
  // pointer type alone.
  qRegisterMetaType<MainWindow*>();
  // Queued because a page usually asks for the next one from its own handler. Loading at once
  // would destroy the page while that handler is still running.
  connect(this, &MainWindow::pageChangeRequested, this, &MainWindow::openPage, Qt::QueuedConnection);
  updateTitle();
  setResizeMode(QQuickView::SizeRootObjectToView);
  // Must be set before the first page is loaded, as the pages' bindings look up "mainWindow" when
  // they are created.
  rootContext()->setContextProperty("mainWindow", this);
  // Offline, what the interface itself loads (images, scripts, XMLHttpRequest)
  // asks no host either. The factory outlives every engine that uses it.
  if (offline()) {
    // Made on the first offline start and kept until the process ends, since the engine stores
    // only the pointer.
    static OfflineNetworkAccessManagerFactory offlineNetwork;
    engine()->setNetworkAccessManagerFactory(&offlineNetwork);
  }
  // The engine owns the provider.
  engine()->addImageProvider("asset", new qmlbridge::AssetImageProvider());
  Translator::installIn(engine());
  // This only queues the request. The page is loaded when the event loop runs, by which time the
  // context property, image provider and translator above are in place.
  setWelcomePage();

  InstanceGuard* guard = InstanceGuard::instance();
  // Another process can ask this one to come to the front or to make room; both requests arrive
  // through the guard.
  connect(guard, &InstanceGuard::activateMessageReceived, this, &MainWindow::activateWindow);
  connect(guard, &InstanceGuard::terminateMessageReceived, this, &MainWindow::terminateApplication);
  resize(800, 600);
  setIcon(QIcon(":/winter.png"));
}

MainWindow::~MainWindow() {
  // Their replies belong to the network manager: they go before it.
  delete m_downloader;
  delete m_updateStatus;
}

void MainWindow::setBaseTitle(const QString& title) {
  m_baseTitle = title;
  emit baseTitleChanged(title);
  updateTitle();
}

void MainWindow::setSubTitle(const QString& title) {
  m_subTitle = title;
  emit subTitleChanged(title);
  updateTitle();
}

// With the sub title "Harbour" the window reads "3D Altiplex Viewer 2 - Harbour"; with an empty
// one the base title stands alone, without the dash.
void MainWindow::updateTitle() { setTitle(m_subTitle.isEmpty() ? m_baseTitle : m_baseTitle + " - " + m_subTitle); }

// Puts ".ui" in place of the dataset file's ending: "/data/harbour.cfg" gives "/data/harbour.ui".
// An empty path, as before a dataset is opened, gives an empty string.
QString MainWindow::uiConfigPath() const {
  const int dot = m_datasetPath.lastIndexOf('.');
  if (dot < 0)
    return QString();
  return m_datasetPath.left(dot) + ".ui";
}

QUrl MainWindow::uiConfigUrl() const {
  const QString path = uiConfigPath();
  return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl MainWindow::getQmlUrl(const QString& file) { return QUrl("qrc:/qml/" + file); }

QString MainWindow::pageFile(PageType page) {
  // There is no default case, so a compiler can warn when a new page type lacks its file. A value
  // outside the enum falls through to the empty string.
  switch (page) {
  case WelcomePage:
    return "welcome.qml";
  case TitlePage:
    return "TitlePage.qml";
  case OverviewPage:
    return "OverviewPage.qml";
  case ViewerPage:
    return "viewer.qml";
  case SettingsPage:
    return "GlobalSettings.qml";
  case ErrorPage:
    return "ErrorPage.qml";
  case NetworkSetupPage:
    return "NetworkSetupPage.qml";
  case RemoteConfigurationFailurePage:
    return "RemoteConfigurationFailurePage.qml";
  case ManualUpdatePage:
    return "ManualUpdatePage.qml";
  case DatasetErrorPage:
    return "DatasetErrorPage.qml";
  }
  return QString();
}

void MainWindow::openPage(PageType pageType) {
  // After a close request the process is on its way out: no new page.
  if (m_shutdownRequested || m_terminating)
    return;
  // Files from the resources load synchronously, so the status can be read right after this call.
  setSource(getQmlUrl(pageFile(pageType)));
  if (status() == QQuickView::Error) {
    for (const QQmlError& error : errors())
      LOG_ERROR("main window: " << error.toString().toStdString());
  }
  LOG_INFO(0, "main window: page '" << source().toString().toStdString() << "'");
  // What a page that only tells something says, as the person reads it.
  if (QQuickItem* page = rootObject()) {
    // A page that does not declare one of the two properties returns an invalid QVariant for it
    // and is not logged.
    const QVariant heading = page->property("heading"), text = page->property("text");
    if (heading.isValid() && text.isValid())
      LOG_INFO(0, "main window: the page says '" << heading.toString().toStdString() << "': '"
                                                 << text.toString().toStdString() << "'");
  }
}

// This setter and its siblings only send a request. The old page is still loaded when they return,
// and several requests in a row are carried out in their order.
void MainWindow::setWelcomePage() { emit pageChangeRequested(WelcomePage); }
void MainWindow::setTitlePage() { emit pageChangeRequested(TitlePage); }
void MainWindow::setOverviewPage() { emit pageChangeRequested(OverviewPage); }
void MainWindow::setViewerPage() { emit pageChangeRequested(ViewerPage); }
void MainWindow::setSettingsPage() { emit pageChangeRequested(SettingsPage); }
void MainWindow::setNetworkSetupPage() { emit pageChangeRequested(NetworkSetupPage); }
void MainWindow::setRemoteConfigurationFailurePage() { emit pageChangeRequested(RemoteConfigurationFailurePage); }

void MainWindow::setErrorPage(QString errorString) {
  // Stored before the page is requested, so the error page finds its text when it is created.
  m_errorString = errorString;
  emit errorStringChanged();
  emit pageChangeRequested(ErrorPage);
}

void MainWindow::setDatasetErrorPage() {
  // The next process that brings a link takes this one's place.
  InstanceGuard::instance()->becomeYielding();
  emit pageChangeRequested(DatasetErrorPage);
}

void MainWindow::setManualUpdatePage() {
  const StartupOptions::State& state = StartupOptions::instance()->state();
  const GlobalConfig* config = GlobalConfig::instance();
  // The update document names installers by the dataset's name, or by the
  // configuration file without one.
  const std::string name = state.remoteName();
  // The fallback chain ends in an empty string when neither a name nor a file is given.
  const QString dataset = QString::fromStdString(
      !name.empty() ? name : state.dataset.configurationFile.value_or(std::string()));
  // Clears the result of an earlier visit, so the page does not offer an old installer while the
  // new search runs. It has to come before choose, whose answer would otherwise be wiped.
  m_manualUpdateInstaller = QUrl();
  emit manualUpdateInstallerChanged();
  emit pageChangeRequested(ManualUpdatePage);
  m_manualUpdate->choose(QUrl(fromConfig(config->manualUpdateXmlUrl)), QUrl(fromConfig(config->manualUpdateDownloadUrl)),
                         dataset, state.offline);
}

bool MainWindow::offline() const { return StartupOptions::instance()->state().offline; }

void MainWindow::restartUpdateCheck() {
  setWelcomePage();
  // The same pause as at the start, so the welcome page is back before the check reports its
  // progress.
  QTimer::singleShot(kUpdateCheckDelayMs, this, &MainWindow::startUpdateCheck);
}

// Three cases go straight to the dataset without a check: no status object, offline mode and no
// configured address. In all others this method ends with the request, and one of the update
// handlers continues.
void MainWindow::startUpdateCheck() {
  if (!m_updateStatus) {
    LOG_INFO(0, "no UpdateStatus instance available for this platform");
    openAnyDataset();
    return;
  }
  if (StartupOptions::instance()->state().offline) {
    openAnyDataset();
    return;
  }
  if (GlobalConfig::instance()->updateStatusUrl.empty()) {
    // This build names no update server: a check against none could only
    // fail, and every start would end on the network set-up page, whose
    // retries fail the same way.
    LOG_INFO(0, "no update server is configured; the update check is skipped");
    openAnyDataset();
    return;
  }
  // Sent before the check begins, so that the text stands while the answer is awaited.
  emit progressTextUpdated(tr("Prüfe Anwendungsversion..."));
  m_updateStatus->check(QUrl(fromConfig(GlobalConfig::instance()->updateStatusUrl)));
}

// A failed check does not open a dataset: the start stops at the network page until
// restartUpdateCheck is called.
void MainWindow::handleUpdateCheckFailed() { setNetworkSetupPage(); }
void MainWindow::handleUpdateCheckCompleted() { openAnyDataset(); }
void MainWindow::handleUpdateNeeded() { setManualUpdatePage(); }

void MainWindow::handleUpdateDownloadFailed() {
  // Sets the bar back, as it would otherwise stay where the download broke off.
  emit progressUpdated(0);
  emit progressTextUpdated(tr("Fehler beim Herunterladen des Updates"));
}

void MainWindow::handleUpdateDownloadProgress(float progress) { emit progressUpdated(progress); }

void MainWindow::handleUpdateDownloadFinished() {
  LOG_INFO(0, "update download completed");
  emit progressTextUpdated(tr("Installiere das Update..."));
  // The pause lets the text above be painted before the installer starts. Tied to the window, the
  // timer is dropped if the window goes first.
  QTimer::singleShot(kUpdateCheckDelayMs, this, [this] {
    if (m_updateStatus)
      m_updateStatus->executeUpdate();
  });
}

void MainWindow::openAnyDataset() {
  // The order is the precedence: a named file wins over a link. Both methods return true once they
  // have taken charge of the start, also when they end on an error page, so the title page appears
  // only if neither is named.
  if (!openConfigurationFile() && !openRemote())
    setTitlePage();
}

// The result says whether a file was named and dealt with, not whether it could be opened.
bool MainWindow::openConfigurationFile() {
  const auto& file = StartupOptions::instance()->state().dataset.configurationFile;
  if (!file || file->empty())
    return false;
  const QString path = QString::fromStdString(*file);
  const QFileInfo info(path);
  // A folder given as the file exists but is no file, so it gets the "cannot be read" text and not
  // the "does not exist" one.
  if (!info.isFile() || !info.isReadable()) {
    // The user named this file: say so rather than start something else.
    const bool exists = info.exists();
    LOG_ERROR("the configuration file '" << *file << "' " << (exists ? "cannot be read" : "does not exist"));
    setErrorPage(exists ? tr("Die Konfigurationsdatei %1 kann nicht gelesen werden.").arg(path)
                        : tr("Die Konfigurationsdatei %1 gibt es nicht.").arg(path));
    return true;
  }
  openDataset(path);
  return true;
}

bool MainWindow::openRemote() {
  const auto& remote = StartupOptions::instance()->state().dataset.remoteUrl;
  // An empty text stands for a link that named no dataset.
  if (!remote || remote->empty())
    return false;
  const QUrl url(QString::fromStdString(*remote));
  // Returns while the download is still running. The downloader's finished or failed signal leads
  // on to openDataset or to the failure page.
  m_downloader->downloadUrl(url);
  return true;
}

void MainWindow::handleRemoteConfigurationFinished() {
  LOG_INFO(0, "downloaded remote configuration file: " << m_downloader->configPath().toStdString());
  openDataset(m_downloader->configPath());
}

void MainWindow::handleRemoteConfigurationFailed() {
  LOG_INFO(0, "download of remote configuration file failed");
  setRemoteConfigurationFailurePage();
}

void MainWindow::retryRemote() {
  // Once a dataset has been accepted its path is set, and a late retry must not start a second
  // download over it.
  if (m_datasetPath.isEmpty())
    openRemote();
}

void MainWindow::tryAutostart() {
  if (m_shutdownRequested)
    return;
  // A missing or unreadable file is no error here: it leads to the overview page, as does a link
  // that is not accepted.
  QFile file(autostartPath());
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray content = file.readAll();
    // Cuts the text at the first zero byte, so "link" followed by padding zeros gives "link".
    // Trimming alone would leave the zeros in, as they do not count as white space.
    const int zero = content.indexOf('\0');
    if (zero >= 0)
      content.truncate(zero);
    const std::string link = QString::fromUtf8(content).trimmed().toStdString();
    // The link must go through the startup options first, because openRemote reads its address
    // from their state.
    if (StartupOptions::instance()->openWebstart(link)) {
      // With a dataset already accepted the link is not loaded, and the return also keeps the
      // overview page from replacing the viewer.
      if (m_datasetPath.isEmpty())
        openRemote();
      return;
    }
  }
  setOverviewPage();
}

QString MainWindow::requiredVersionOf(const QString& configPath) {
  // The suffix is taken from the file name only. For "/d/port.cfg" the 11 characters less 3 and
  // the dot leave "/d/port", hence "/d/port.startup"; "/d.v2/port" has no suffix and just gets the
  // ending added.
  const QString suffix = QFileInfo(configPath).suffix();
  const QString startFile =
      (suffix.isEmpty() ? configPath : configPath.left(configPath.size() - suffix.size() - 1)) + ".startup";
  if (!QFileInfo(startFile).isFile())
    return QString();
  // Start files ship enciphered, like every INI file of a dataset.
  ndCrypt::enableEncryption();
  INIFile startup;
  if (!startup.loadINI(startFile.toLocal8Bit().toStdString(), true, std::string()))
    return QString();
  // The platform's key of the update status, else the one start files were
  // first written with.
  for (const char* platform : {qmlbridge::kPlatformKey, qmlbridge::kFallbackPlatformKey}) {
    // A platform key "abc" would look up REQUIRED_VERSION_ABC. The first key present decides, even
    // if its value is empty.
    const std::string key = "REQUIRED_VERSION_" + QString::fromLatin1(platform).toUpper().toStdString();
    if (startup.hasParam(key))
      return QString::fromUtf8(startup.getString(key).c_str());
  }
  // Empty is also the answer for a missing or unloadable start file, so the caller sees no
  // difference between these cases.
  return QString();
}

void MainWindow::openDataset(QString configPath) {
  LOG_INFO(0, "Config file: " << configPath.toStdString());
  // Checked before the path is stored: a dataset that is turned down leaves m_datasetPath as it
  // was. Without a status object no version is demanded.
  if (m_updateStatus && !m_updateStatus->requireVersion(requiredVersionOf(configPath)))
    return; // the status object has asked for the manual update page
  // Set before the viewer page is requested, because that page reads the path when it loads.
  m_datasetPath = configPath;
  emit datasetPathChanged();
  setViewerPage();
}

bool MainWindow::event(QEvent* e) {
  // Returning here keeps the event from Qt's own handling, which would destroy the platform window
  // while the viewer still holds its dataset.
  if (e->type() == QEvent::Close) {
    LOG_INFO(0, "main window: close requested");
    emit closeRequested();
    // Handled: the window stays until the page lets it go.
    return true;
  }
  return QQuickView::event(e);
}

void MainWindow::closeAfterDatasetRemoval(KorvaneViewer* korvaneViewer) {
  // Set before closing is sent, so that a page change asked for by one of its handlers is already
  // refused by openPage.
  m_shutdownRequested = true;
  emit closing();
  if (!korvaneViewer) {
    // A timer of zero lets the calling page's handler return before the event loop is told to end.
    QTimer::singleShot(0, this, &MainWindow::delayedShutdown);
    return;
  }
  // Connected by name: the viewer announces when the render thread has let
  // its dataset go.
  if (!connect(korvaneViewer, SIGNAL(datasetRemovedFromRenderer()), this, SLOT(delayedShutdown()),
               Qt::UniqueConnection)) {
    LOG_WARNING(0, "main window: the viewer cannot report its dataset's removal; closing at once");
    QTimer::singleShot(0, this, &MainWindow::delayedShutdown);
    return;
  }
  // A viewer without an engine never reports a removal (resetting it starts
  // nothing), which would leave the close waiting for ever. A removal still
  // on its way is reported within the viewer's own 500 ms.
  if (!korvaneViewer->heldKorvaneApplication())
    QTimer::singleShot(kCloseWithoutEngineMs, this, &MainWindow::delayedShutdown);
}

void MainWindow::delayedShutdown() {
  LOG_INFO(0, "calling exit");
  // Only makes the event loop return with 0; objects are destroyed later, by the code that started
  // the loop.
  QCoreApplication::exit(0);
}

void MainWindow::activateWindow() {
  LOG_INFO(0, "main window: brought to the front for another start");
  // Passing through the minimised state gives a window that is already maximised a real change of
  // state. Whatever its size was, it ends up maximised.
  setWindowState(Qt::WindowMinimized);
  setWindowState(Qt::WindowMaximized);
  raise();
  requestActivate();
}

void MainWindow::terminateApplication() {
  if (m_terminating)
    return;
  // Set first, so a second message does nothing and openPage refuses new pages. Unlike a normal
  // close, this way does not ask the page.
  m_terminating = true;
  LOG_INFO(0, "main window: ending for another instance");
  // Sent while the event loop still runs, ahead of hiding and leaving.
  InstanceGuard::instance()->sendTerminationMark();
  // Not exit(0) here: the render thread may be inside a frame that uses the
  // engine. Hiding stops the scene graph's rendering; main destroys the
  // window after the event loop, and only then gives the instance lock up.
  hide();
  QCoreApplication::exit(0);
}

void MainWindow::exposeEvent(QExposeEvent* e) {
  // Expose events also come when the window is covered or hidden, and those must not count as
  // shown. Listening for other instances therefore begins only once there is a window to bring
  // forward.
  if (isExposed()) {
    InstanceGuard::instance()->startMessageChecking();
    // The event repeats over the window's life; the flag keeps the log entry to the first time.
    if (!m_shown) {
      m_shown = true;
      LOG_INFO(0, "the main window shows '" << source().toString().toStdString() << "' in the working directory '"
                                            << QDir::currentPath().toStdString() << "'");
    }
  }
  // Passed on in both cases, since Qt Quick starts and stops its rendering from this event.
  QQuickView::exposeEvent(e);
}

void MainWindow::inspectOpenGLContext() {
  QOpenGLContext* context = openglContext();
  if (!context) {
    LOG_ERROR("no OpenGL context in call to MainWindow::inspectOpenGLContext");
    return;
  }
  // The context's format is what the driver granted, which may differ from what was requested.
  const QSurfaceFormat format = context->format();
  LOG_INFO(0, "received OpenGL context via Qt");
  LOG_INFO(0, "  reported version   : " << format.majorVersion() << "." << format.minorVersion());
  LOG_INFO(0, "  channel bits (ARGB): " << format.alphaBufferSize() << "/" << format.redBufferSize() << "/"
                                        << format.greenBufferSize() << "/" << format.blueBufferSize());
  LOG_INFO(0, "  profile            : " << getContextProfileString(format.profile()).toStdString());
  LOG_INFO(0, "  renderable type    : " << getRenderableTypeString(format.renderableType()).toStdString());
  LOG_INFO(0, "  swap behavior      : " << getSwapBehaviorString(format.swapBehavior()).toStdString());
}
