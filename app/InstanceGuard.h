#pragma once
// Keeps one running copy of the program per user and bootstrap
// configuration. The running instance holds a lock file in the user's
// private runtime folder and listens on a local socket beside it; a new
// process that finds the lock taken talks to it over the socket (see
// SessionNegotiator) and either quits or, after a handover, waits for the
// lock and goes on as the running instance.
//
// GUI thread only.

#include <QObject>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;
namespace platform {
class InstanceLock;
}

class InstanceGuard : public QObject {
  Q_OBJECT

public:
  static InstanceGuard* instance();
  // The guard when the program made it already, else null; never makes one.
  static InstanceGuard* existing();
  ~InstanceGuard() override;

  // True when this process goes on to run; false when it quits for the
  // running instance. Throws std::runtime_error when the running instance
  // neither answers nor goes away.
  bool negotiateInstance();
  // Asks the running instance to terminate and waits up to two seconds for
  // it to confirm.
  void sendTerminateMessage();
  // Starts serving (running instance only); effective once.
  void startMessageChecking();
  // Tells every process that asked for termination that this one now ends.
  void sendTerminationMark();
  // From now on any later process with a link takes over.
  void becomeYielding() { m_yielding = true; }
  bool isYielding() const { return m_yielding; }
  bool isMaster() const { return m_master; }
  // Gives the lock up, so a process waiting after a handover goes on.
  void release();
  // Where the running instance listens.
  std::string socketPath() const;

signals:
  void activateMessageReceived();
  void terminateMessageReceived();
  void receivedOpenUrl(QUrl url);

private slots:
  void handleConnection();

private:
  class Session;

  InstanceGuard();
  void handOver();
  void noteConnection();
  // Connects to the running instance's socket, trying for up to `timeoutMs`.
  std::unique_ptr<QLocalSocket> connectToMaster(int timeoutMs);

  std::unique_ptr<platform::InstanceLock> m_lock;
  QLocalServer* m_server = nullptr;
  std::vector<QLocalSocket*> m_terminateRequests;
  bool m_master = false;
  bool m_serving = false;
  bool m_terminating = false;
  bool m_yielding = false;
  // Connections being served, oldest first.
  std::vector<Session*> m_sessions;
  // Ends a burst of connections in the log; connections since its first.
  QTimer* m_burstEnd = nullptr;
  long long m_burstFollowers = 0;
};
