#pragma once
// Switches the renderer's network streaming on away from the GUI thread (the
// streaming client connects to the data server, which may take a while) and
// reports the outcome by signal. It lives here, below the application
// shell, so that the bridge's network switch can start it.
//
// Threads: constructed on the GUI thread; run() on its own thread, whose
// signals reach GUI-thread receivers queued. The renderer must outlive the
// thread: whoever starts it waits for it before the renderer may go.

#include <QThread>

class KorvaneRendererAPI;

namespace qmlbridge {

class EnableNetworkThread : public QThread {
  Q_OBJECT
public:
  // `unused` is not used and does not become the parent: the thread has none.
  EnableNetworkThread(KorvaneRendererAPI& renderer, QObject* unused);

signals:
  void networkEnabled();
  void networkFailed();

protected:
  void run() override;

private:
  KorvaneRendererAPI& m_renderer;
};

} // namespace qmlbridge
