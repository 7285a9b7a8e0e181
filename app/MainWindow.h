#pragma once
// The program's window: a Qt Quick view that shows one page at a time and
// checks at start whether this version may still be used. Dataset opening
// comes later.
//
// GUI thread only.

#include <QQuickView>

class QNetworkAccessManager;
namespace qmlbridge {
class UpdateStatus;
}

class MainWindow : public QQuickView {
  Q_OBJECT

public:
  explicit MainWindow(QWindow* parent = nullptr);

  // The page shown, e.g. "qrc:/qml/NetworkSetupPage.qml".
  QString currentPage() const { return source().toString(); }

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

private slots:
  void startUpdateCheck();
  void handleUpdateCheckFailed();
  void handleUpdateCheckCompleted();
  void handleUpdateNeeded();

protected:
  void exposeEvent(QExposeEvent* event) override;

private:
  void showPage(const QString& file);
  // No dataset can be opened yet: the title page stands in.
  void openDataset();

  QNetworkAccessManager* m_network;
  qmlbridge::UpdateStatus* m_updateStatus;
  bool m_shown = false;
  bool m_ending = false;
};
