#include "app/MainWindow.h"

#include "app/InstanceGuard.h"
#include "app/UpdateStatus.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"
#include "app/common/Translator.h"
#include "engine/foundation/util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QQmlContext>
#include <QQmlError>
#include <QTimer>

MainWindow::MainWindow(QWindow* parent) : QQuickView(parent) {
  setTitle("3D Altiplex Viewer 2");
  m_network = new QNetworkAccessManager(this);
  m_updateStatus = qmlbridge::UpdateStatus::createInstance(m_network, this);
  connect(m_updateStatus, &qmlbridge::UpdateStatus::failed, this, &MainWindow::handleUpdateCheckFailed);
  connect(m_updateStatus, &qmlbridge::UpdateStatus::completed, this, &MainWindow::handleUpdateCheckCompleted);
  connect(m_updateStatus, &qmlbridge::UpdateStatus::updateRequired, this, &MainWindow::handleUpdateNeeded);
  QTimer::singleShot(250, this, &MainWindow::startUpdateCheck);
  setResizeMode(QQuickView::SizeRootObjectToView);
  rootContext()->setContextProperty("mainWindow", this);
  Translator::installIn(engine());
  setWelcomePage();
  InstanceGuard* guard = InstanceGuard::instance();
  connect(guard, &InstanceGuard::activateMessageReceived, this, &MainWindow::bringToFront);
  connect(guard, &InstanceGuard::terminateMessageReceived, this, &MainWindow::endForAnotherInstance);
}

void MainWindow::showPage(const QString& file) {
  setSource(QUrl("qrc:/qml/" + file));
  if (status() == QQuickView::Error) {
    for (const QQmlError& error : errors())
      LOG_ERROR("main window: " << error.toString().toStdString());
  }
  LOG_INFO(0, "main window: page '" << source().toString().toStdString() << "'");
}

void MainWindow::setWelcomePage() { showPage("welcome.qml"); }
void MainWindow::setTitlePage() { showPage("TitlePage.qml"); }
void MainWindow::setNetworkSetupPage() { showPage("NetworkSetupPage.qml"); }
void MainWindow::setManualUpdatePage() { showPage("ManualUpdatePage.qml"); }

void MainWindow::restartUpdateCheck() {
  setWelcomePage();
  QTimer::singleShot(250, this, &MainWindow::startUpdateCheck);
}

void MainWindow::startUpdateCheck() {
  if (StartupOptions::instance()->state().offline) {
    openDataset();
    return;
  }
  m_updateStatus->check(QUrl(QString::fromStdString(GlobalConfig::instance()->updateStatusUrl)));
}

void MainWindow::handleUpdateCheckFailed() { setNetworkSetupPage(); }
void MainWindow::handleUpdateCheckCompleted() { openDataset(); }
void MainWindow::handleUpdateNeeded() { setManualUpdatePage(); }

void MainWindow::openDataset() {
  LOG_INFO(0, "main window: opening datasets is not built yet");
  setTitlePage();
}

void MainWindow::retryRemote() { LOG_INFO(10, "main window: no remote dataset to retry"); }

void MainWindow::bringToFront() {
  LOG_INFO(0, "main window: brought to the front for another start");
  showMinimized();
  showMaximized();
  raise();
  requestActivate();
}

void MainWindow::endForAnotherInstance() {
  if (m_ending)
    return;
  m_ending = true;
  LOG_INFO(0, "main window: ending for another instance");
  InstanceGuard::instance()->sendTerminationMark();
  // Hiding stops the scene graph's rendering of this window before the
  // event loop ends; the window itself goes after exec() returns.
  hide();
  QCoreApplication::exit(0);
}

void MainWindow::exposeEvent(QExposeEvent* event) {
  QQuickView::exposeEvent(event);
  if (!m_shown && isExposed()) {
    m_shown = true;
    InstanceGuard::instance()->startMessageChecking();
    LOG_INFO(0, "the main window shows '" << source().toString().toStdString() << "' in the working directory '"
                                          << QDir::currentPath().toStdString() << "'");
  }
}
