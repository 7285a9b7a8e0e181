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
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {
// A running instance listens once its window is first shown; a new process
// waits this long for that before it gives up with an error.
constexpr int kConnectWaitMs = 15000;
// After a handover the old instance ends; the new one waits this long.
constexpr int kHandoverWaitMs = 30000;
// Set while the program's guard exists (GUI thread only).
InstanceGuard* g_existing = nullptr;
// One connection has this long for its message, and a petitioner as long
// again for its "takeover"; a peer that dribbles lines is cut off then.
constexpr int kSessionDeadlineMs = 2000;
// Connections served at once. When all are taken, a newcomer takes the
// place of the oldest that has not got as far as a handover: idle peers
// holding every place made a second start quit without reaching this copy,
// while a real petitioner says what it wants as soon as it is connected.
constexpr int kMaxSessions = 16;
// Connections less than this apart count as one burst in the log.
constexpr int kBurstQuietMs = 1000;
} // namespace

// One connection of the running instance, read as its bytes arrive: the GUI
// thread never waits on a peer. A child of its socket, so it goes with it.
class InstanceGuard::Session : public QObject {
public:
  Session(InstanceGuard* guard, QLocalSocket* socket)
      : QObject(socket), m_guard(guard), m_socket(socket), m_negotiator(socket, SessionNegotiator::Master, this) {
    m_guard->m_sessions.push_back(this);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end("did not finish in time"); });
    connect(socket, &QLocalSocket::readyRead, this, &Session::read);
    connect(socket, &QLocalSocket::disconnected, this, [this] {
      read(); // what came before the close counts
      end("went away");
    });
    m_deadline.start(kSessionDeadlineMs);
    read();
  }

  ~Session() override { forget(); }

  // Whether the session may give its place to a newcomer: not while a
  // handover waits for its "takeover".
  bool evictable() const { return !m_done && !m_awaitingTakeover; }
  void evict() { end("was pushed out by a newer connection"); }

private:
  void read() {
    while (!m_done && m_socket->canReadLine()) {
      QByteArray bytes = m_socket->readLine(SessionNegotiator::kMaxLine);
      bytes.chop(1);
      take(QString::fromUtf8(bytes));
    }
    if (!m_done && !m_socket->canReadLine() && m_socket->bytesAvailable() >= SessionNegotiator::kMaxLine)
      end("sent a line that is too long");
  }

  void take(const QString& line) {
    if (m_awaitingTakeover) {
      if (line == QLatin1String("takeover")) {
        finish();
        m_guard->handOver();
      } else {
        end("answered the handover with something else");
      }
      return;
    }
    if (m_guard->m_yielding)
      m_negotiator.setYielding();
    const int result = m_negotiator.takeLine(line);
    switch (result) {
    case SessionNegotiator::Pending:
      return;
    case SessionNegotiator::Activate:
      finish();
      emit m_guard->receivedOpenUrl(m_negotiator.getUrl());
      emit m_guard->activateMessageReceived();
      return;
    case SessionNegotiator::Terminate:
      // The socket stays open for the mark; the server owns it.
      m_done = true;
      m_deadline.stop();
      forget();
      m_guard->m_terminateRequests.push_back(m_socket);
      emit m_guard->terminateMessageReceived();
      return;
    case SessionNegotiator::Quit:
      // "handover" is out; this process ends only once the petitioner says
      // it is there to take over.
      m_awaitingTakeover = true;
      m_deadline.start(kSessionDeadlineMs);
      return;
    default:
      finish();
      return;
    }
  }

  void end(const char* why) {
    if (m_done)
      return;
    if (m_awaitingTakeover)
      LOG_WARNING(0, "instance guard: the new process " << why << " instead of taking over; this one goes on");
    finish();
  }

  void finish() {
    if (m_done)
      return;
    m_done = true;
    m_deadline.stop();
    forget();
    m_socket->disconnectFromServer();
    m_socket->deleteLater();
  }

  void forget() {
    auto& sessions = m_guard->m_sessions;
    sessions.erase(std::remove(sessions.begin(), sessions.end(), this), sessions.end());
  }

  InstanceGuard* m_guard;
  QLocalSocket* m_socket;
  SessionNegotiator m_negotiator;
  QTimer m_deadline;
  bool m_awaitingTakeover = false;
  bool m_done = false;
};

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

std::string InstanceGuard::socketPath() const { return m_lock->socketPath(); }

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
    if (!m_terminating && static_cast<int>(m_sessions.size()) >= kMaxSessions) {
      // The oldest first: it had the longest to speak.
      const auto oldest = std::find_if(m_sessions.begin(), m_sessions.end(),
                                       [](const Session* session) { return session->evictable(); });
      if (oldest != m_sessions.end())
        (*oldest)->evict();
    }
    if (m_terminating || static_cast<int>(m_sessions.size()) >= kMaxSessions) {
      // Ending, or busy with handovers: no answer, so a new process quits
      // rather than waiting on us.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    noteConnection();
    new Session(this, socket);
  }
}

void InstanceGuard::noteConnection() {
  // A burst of connections (a local flood) is written once: its first, and
  // how many followed once it is over.
  if (!m_burstEnd) {
    m_burstEnd = new QTimer(this);
    m_burstEnd->setSingleShot(true);
    connect(m_burstEnd, &QTimer::timeout, this, [this] {
      if (m_burstFollowers > 0)
        PRINT_OUT("InstanceGuard received " << m_burstFollowers << " more connections\n");
      m_burstFollowers = 0;
    });
  }
  if (m_burstEnd->isActive())
    ++m_burstFollowers;
  else
    PRINT_OUT("InstanceGuard received a connection\n");
  m_burstEnd->start(kBurstQuietMs);
}

void InstanceGuard::handOver() {
  m_terminating = true;
  emit terminateMessageReceived();
}

void InstanceGuard::sendTerminationMark() {
  for (QLocalSocket* socket : m_terminateRequests) {
    SessionNegotiator(socket, SessionNegotiator::Master).writeLine("terminated");
    socket->disconnectFromServer();
  }
}
