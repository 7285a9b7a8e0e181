#pragma once
// The program's window: a Qt Quick view that shows one page at a time and
// checks at start whether this version may still be used. Dataset opening
// comes later.
//
// GUI thread only.

#include <QQuickView>

class KorvaneViewer;
class QNetworkAccessManager;
namespace qmlbridge {
class UpdateStatus;
}

class MainWindow : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(QString datasetPath READ datasetPath NOTIFY datasetPathChanged)
  Q_PROPERTY(QUrl uiConfigUrl READ uiConfigUrl NOTIFY datasetPathChanged)
  Q_PROPERTY(QString subTitle READ subTitle WRITE setSubTitle NOTIFY subTitleChanged)

public:
  explicit MainWindow(QWindow* parent = nullptr);

  // The page shown, e.g. "qrc:/qml/NetworkSetupPage.qml".
  QString currentPage() const { return source().toString(); }

  QString datasetPath() const { return m_datasetPath; }
  // The dataset's interface configuration: its path with ".ui" for the
  // extension.
  QUrl uiConfigUrl() const;
  QString subTitle() const { return m_subTitle; }
  void setSubTitle(const QString& subTitle);

public slots:
  void restartUpdateCheck();
  void setWelcomePage();
  void setTitlePage();
  void setNetworkSetupPage();
  void setManualUpdatePage();

  // Comes to the front (another process was started without a link, or
  // handed its link over).
  void bringToFront();
  // Another process takes over or asked this one to end: stop showing and
  // leave the event loop; the process ends once the window is gone.
  void endForAnotherInstance();

  // Asked for after a link arrived; there is no remote download to retry yet.
  void retryRemote();

  void setDatasetErrorPage();
  // Ends the program once the viewer has released its dataset (at once
  // without a viewer).
  void closeAfterDatasetRemoval(KorvaneViewer* viewer);
  void delayedShutdown();

signals:
  void datasetPathChanged();
  void subTitleChanged();
  // The user closes the window while a viewer shows: the page answers.
  void closeRequested();

private slots:
  void startUpdateCheck();
  void handleUpdateCheckFailed();
  void handleUpdateCheckCompleted();
  void handleUpdateNeeded();

protected:
  void exposeEvent(QExposeEvent* event) override;
  bool event(QEvent* event) override;

private:
  void showPage(const QString& file);
  // A local dataset configuration from the options goes to the viewer page;
  // without one the title page stands in.
  void openDataset();

  QNetworkAccessManager* m_network;
  qmlbridge::UpdateStatus* m_updateStatus;
  bool m_shown = false;
  bool m_ending = false;
  QString m_datasetPath;
  QString m_subTitle;
};
