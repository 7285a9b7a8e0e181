#pragma once
// The QML face of the renderer's network streaming: switches it on (on an
// EnableNetworkThread, as connecting is slow) and off (on the GUI thread),
// and reports a five-valued state.
//
// stop() while connecting leaves the running enable alone: its result sets
// Online or Error. Only the detach drops it, as its result would otherwise
// report streaming for a dataset that is gone. The detach and the destructor
// wait for a running enable, so the thread never outlives the renderer that
// the held engine handed out.
//
// Threads: the GUI thread only; the enable's outcome arrives queued.

#include "bridge/core/SubsystemInterface.h"

#include <QPointer>

namespace qmlbridge {

class EnableNetworkThread;

class Network : public SubsystemInterface {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  // Whether the attached dataset streams at all: its configuration switches
  // the network on and the program does not run offline. A dataset of local
  // files never starts streaming, so whoever waits for the first start
  // must not wait for it.
  Q_PROPERTY(bool streams READ streams NOTIFY stateChanged)
public:
  enum State { InActive = 0, Offline = 1, Connecting = 2, Online = 3, Error = 4 };
  Q_ENUM(State)

  Network(BridgeViewer* viewer, QObject* parent);
  ~Network() override;

  State state() const { return m_state; }
  bool streams() const;

public slots:
  void start();
  void stop();
  void toggle();
  void restart();

signals:
  void stateChanged();
  void streamingStarted();
  void streamingStopped();
  void firstStreamingStarted();

protected slots:
  void handleStreamingEnabled();
  void handleStreamingError();

protected:
  void onAttach() override;
  void onDetach() override;

private:
  void setState(State state);
  // True when the sending thread is the running enable, which it forgets.
  bool takeOutcome();
  void waitForEnable();

  State m_state = InActive;
  bool m_firstStartEmitted = false;
  // The enable whose outcome is wanted; cleared by the detach.
  QPointer<EnableNetworkThread> m_enableThread;
};

} // namespace qmlbridge
