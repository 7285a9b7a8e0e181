#pragma once
// The program's window. For now a bare Qt Quick view showing the first page;
// the page flow, update check and dataset opening come later.
//
// GUI thread only.

#include <QQuickView>

class MainWindow : public QQuickView {
  Q_OBJECT

public:
  explicit MainWindow(QWindow* parent = nullptr);

public slots:
  // Comes to the front (another process was started without a link, or
  // handed its link over).
  void bringToFront();
  // Another process takes over or asked this one to end: stop showing and
  // leave the event loop; the process ends once the window is gone.
  void endForAnotherInstance();

  // Asked for after a link arrived; there is no remote download to retry yet.
  void retryRemote();

protected:
  void exposeEvent(QExposeEvent* event) override;

private:
  bool m_shown = false;
  bool m_ending = false;
};
