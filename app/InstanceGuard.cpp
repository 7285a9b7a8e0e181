#include "app/InstanceGuard.h"

#include "app/ProgramSeams.h"
#include "app/SessionNegotiator.h"
#include "app/common/GlobalConfig.h"
#include "engine/foundation/util/Log.h"
#include "platform/InstanceLock.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <stdexcept>

namespace {
// A running instance listens once its window is first shown; a new process
// waits this long for that before it gives up with an error.
constexpr int kConnectWaitMs = 15000;
// After a handover the old instance ends; the new one waits this long.
constexpr int kHandoverWaitMs = 30000;
// Set while the program's guard exists (GUI thread only).
InstanceGuard* g_existing = nullptr;
} // namespace

InstanceGuard* InstanceGuard::instance() {
  static InstanceGuard theGuard;
  return &theGuard;
}

InstanceGuard* InstanceGuard::existing() { return g_existing; }

InstanceGuard::InstanceGuard() {
  g_existing = this;
  m_lock = std::make_unique<platform::InstanceLock>(GlobalConfig::instance()->memoryName);
  m_master = m_lock->tryLock(0);
  LOG_INFO(10, "instance guard: lock '" << m_lock->lockPath() << "' " << (m_master ? "taken" : "held by another process"));
}

InstanceGuard::~InstanceGuard() {
  release();
  g_existing = nullptr;
}

void InstanceGuard::release() {
  // The server's accepted sockets are its children: they go with it, so
  // they are forgotten first, never touched afterwards.
  m_terminateRequests.clear();
  if (m_server) {
    m_server->close();
    delete m_server;
    m_server = nullptr;
  }
  if (m_lock)
    m_lock->unlock();
}

std::unique_ptr<QLocalSocket> InstanceGuard::connectToMaster(int timeoutMs) {
  QElapsedTimer watch;
  watch.start();
  do {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(m_lock->socketPath()));
    if (socket->waitForConnected(100))
      return socket;
    // The running instance may have ended meanwhile (or died and left its
    // lock): then this process is the instance.
    if (m_lock->tryLock(0)) {
      m_master = true;
      return nullptr;
    }
    QThread::msleep(100);
  } while (watch.elapsed() < timeoutMs);
  return nullptr;
}

bool InstanceGuard::negotiateInstance() {
  if (m_master)
    return true;
  std::unique_ptr<QLocalSocket> socket = connectToMaster(kConnectWaitMs);
  if (m_master) {
    LOG_INFO(0, "instance guard: the previous instance is gone, taking its place");
    return true;
  }
  if (!socket)
    throw std::runtime_error("another instance holds the lock '" + m_lock->lockPath() + "' but does not answer");
  SessionNegotiator negotiator(socket.get(), SessionNegotiator::Petitioner);
  const int result = negotiator.execute();
  socket->disconnectFromServer();
  if (result != SessionNegotiator::Handover)
    return false;
  LOG_INFO(0, "instance guard: the running instance hands over, waiting for it to end");
  if (!m_lock->tryLock(kHandoverWaitMs))
    throw std::runtime_error("the running instance agreed to hand over but did not end");
  m_master = true;
  return true;
}

void InstanceGuard::sendTerminateMessage() {
  if (m_master)
    return;
  std::unique_ptr<QLocalSocket> socket = connectToMaster(2000);
  if (m_master || !socket) {
    PRINT_OUT("no running instance answers\n");
    return;
  }
  SessionNegotiator negotiator(socket.get(), SessionNegotiator::Petitioner);
  negotiator.writeLine("terminate");
  // A sanitizer build of the running copy ends several times slower.
  const int rounds = 20 * program_seams::seams().waitFactor;
  for (int round = 1; round <= rounds; ++round) {
    if (negotiator.readLine(100) == "terminated")
      return;
    PRINT_OUT("counter = " << round << '\n');
  }
  PRINT_OUT("Gave up waiting\n");
}

void InstanceGuard::startMessageChecking() {
  if (m_serving || !m_master)
    return;
  m_serving = true;
  const QString path = QString::fromStdString(m_lock->socketPath());
  // We hold the lock, so a socket file there was left by an instance that died.
  QLocalServer::removeServer(path);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::handleConnection);
  if (m_server->listen(path))
    LOG_INFO(0, "InstanceGuard listening on " << path.toStdString());
  else
    LOG_ERROR("InstanceGuard socket failed: " << m_server->errorString().toStdString());
}

void InstanceGuard::handleConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    if (!platform::peerIsSameUser(socket->socketDescriptor())) {
      LOG_WARNING(0, "instance guard: refused a connection from another user");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    PRINT_OUT("InstanceGuard received a connection\n");
    SessionNegotiator negotiator(socket, SessionNegotiator::Master);
    if (m_yielding)
      negotiator.setYielding();
    const int result = negotiator.execute();
    if (result == SessionNegotiator::Terminate) {
      m_terminateRequests.push_back(socket);
      emit terminateMessageReceived();
      continue;
    }
    socket->disconnectFromServer();
    socket->deleteLater();
    if (result == SessionNegotiator::Quit) {
      m_terminating = true;
      emit terminateMessageReceived();
      return;
    }
    if (result == SessionNegotiator::Activate) {
      emit receivedOpenUrl(negotiator.getUrl());
      emit activateMessageReceived();
    }
  }
}

void InstanceGuard::sendTerminationMark() {
  for (QLocalSocket* socket : m_terminateRequests) {
    SessionNegotiator(socket, SessionNegotiator::Master).writeLine("terminated");
    socket->disconnectFromServer();
  }
}
