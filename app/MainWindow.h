#pragma once
// The program's only window: a Qt Quick view that shows one page at a time
// and leads from start-up to the viewer page. It checks whether this version
// may still be used, takes the dataset configuration from the command line,
// a link, the shipped autostart file or a download, checks the version the
// dataset requires, and turns a window close into a shutdown that waits for
// the viewer to release its dataset.
//
// GUI thread only. Page changes are always queued (pageChangeRequested), so
// a page is never replaced from inside a call it made itself.

#include <QQuickView>
#include <QString>
#include <QUrl>

class KorvaneViewer;
class QNetworkAccessManager;
namespace qmlbridge {
class ConfigurationDownloader;
class ManualUpdateChooser;
class UpdateStatus;
} // namespace qmlbridge

class MainWindow : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(QString baseTitle READ baseTitle WRITE setBaseTitle NOTIFY baseTitleChanged)
  Q_PROPERTY(QString subTitle READ subTitle WRITE setSubTitle NOTIFY subTitleChanged)
  Q_PROPERTY(QString datasetPath READ datasetPath NOTIFY datasetPathChanged)
  Q_PROPERTY(QString uiConfigPath READ uiConfigPath NOTIFY datasetPathChanged)
  Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
  Q_PROPERTY(QUrl uiConfigUrl READ uiConfigUrl NOTIFY datasetPathChanged)
  // The installer the manual update page offers; empty while it is chosen.
  Q_PROPERTY(QUrl manualUpdateInstaller READ manualUpdateInstaller NOTIFY manualUpdateInstallerChanged)
  // Started with --offline: the pages say so where the network was needed.
  Q_PROPERTY(bool offline READ offline CONSTANT)

public:
  enum PageType {
    WelcomePage = 0,
    TitlePage = 1,
    OverviewPage = 2,
    ViewerPage = 3,
    SettingsPage = 4,
    ErrorPage = 5,
    NetworkSetupPage = 6,
    RemoteConfigurationFailurePage = 7,
    ManualUpdatePage = 8,
    DatasetErrorPage = 9
  };
  Q_ENUM(PageType)

  explicit MainWindow(QWindow* parent = nullptr);
  ~MainWindow() override;

  QString baseTitle() const { return m_baseTitle; }
  void setBaseTitle(const QString& title);
  QString subTitle() const { return m_subTitle; }
  void setSubTitle(const QString& title);
  QString datasetPath() const { return m_datasetPath; }
  // The dataset path with its extension replaced by ".ui"; empty when the
  // path holds no ".".
  QString uiConfigPath() const;
  // The version a dataset's start file (the path with ".startup" for its
  // extension) demands; empty when it has none.
  static QString requiredVersionOf(const QString& configPath);
  QUrl uiConfigUrl() const;
  QString errorString() const { return m_errorString; }
  bool offline() const;
  QUrl manualUpdateInstaller() const { return m_manualUpdateInstaller; }

  // "qrc:/qml/" + file.
  static QUrl getQmlUrl(const QString& file);
  // The QML file of a page, e.g. "viewer.qml".
  static QString pageFile(PageType page);

  // Sets the window title from the base title and the subtitle.
  void updateTitle();
  // Starts a local configuration named by the start-up options; false when
  // there is none or it does not exist.
  bool openConfigurationFile();
  // Starts the download of the remote dataset the start-up options name;
  // false when they name none.
  bool openRemote();

signals:
  void pageChangeRequested(MainWindow::PageType pageType);
  void baseTitleChanged(QString newbaseTitle);
  void subTitleChanged(QString newSubTitle);
  void datasetPathChanged();
  void errorStringChanged();
  void manualUpdateInstallerChanged();
  void closeRequested();
  void closing();
  void progressUpdated(float progress);
  void progressTextUpdated(QString text);

public slots:
  void tryAutostart();
  void setWelcomePage();
  void setTitlePage();
  void setOverviewPage();
  void setViewerPage();
  void setSettingsPage();
  void setErrorPage(QString errorString);
  void setNetworkSetupPage();
  void setRemoteConfigurationFailurePage();
  void setManualUpdatePage();
  void setDatasetErrorPage();
  void restartUpdateCheck();
  void retryRemote();
  void openDataset(QString configPath);
  // With a viewer, the process ends once that viewer's dataset has left the
  // render thread; without one at once (from the event loop).
  void closeAfterDatasetRemoval(KorvaneViewer* korvaneViewer);
  void activateWindow();
  // Another process takes over or asked this one to end.
  void terminateApplication();
  void delayedShutdown();

private slots:
  void inspectOpenGLContext();
  void startUpdateCheck();
  void handleUpdateCheckFailed();
  void handleUpdateCheckCompleted();
  void handleUpdateNeeded();
  void handleUpdateDownloadFailed();
  void handleUpdateDownloadProgress(float progress);
  void handleUpdateDownloadFinished();
  void handleRemoteConfigurationFinished();
  void handleRemoteConfigurationFailed();
  void openPage(MainWindow::PageType pageType);

protected:
  bool event(QEvent* e) override;
  void exposeEvent(QExposeEvent* e) override;

private:
  // The configuration file, else the remote download; the title page when
  // neither starts.
  void openAnyDataset();

  QString m_baseTitle;
  QString m_subTitle;
  QString m_datasetPath;
  QString m_errorString;
  QNetworkAccessManager* m_network = nullptr;
  qmlbridge::UpdateStatus* m_updateStatus = nullptr;
  qmlbridge::ManualUpdateChooser* m_manualUpdate = nullptr;
  QUrl m_manualUpdateInstaller;
  qmlbridge::ConfigurationDownloader* m_downloader = nullptr;
  bool m_shown = false;
  bool m_terminating = false;
  bool m_shutdownRequested = false;
};

// Names of the OpenGL surface format's values for the log.
QString getContextProfileString(int profile);
QString getRenderableTypeString(int renderableType);
QString getSwapBehaviorString(int swapBehavior);
