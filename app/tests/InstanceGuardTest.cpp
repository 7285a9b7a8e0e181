// The running instance's side of the instance guard against peers on its
// own socket, each in a thread of its own: a peer that dribbles lines, idle
// peers, a link that names no dataset, and a new process that is gone by the
// time its "open" is read (its link is acted on, but nobody takes over). The GUI thread keeps turning meanwhile, and the
// running copy ends only for a peer that takes over.

#include "app/InstanceGuard.h"
#include "app/SessionNegotiator.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Restore.h"

#include <boost/filesystem/operations.hpp>

#include <QElapsedTimer>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One application and one guard for the whole program, as in the real one.
InstanceGuard* servingGuard() {
  // Held in static storage rather than behind a pointer nobody reads, which
  // the optimiser may drop and the leak checker then counts as lost.
  static testsupport::TestEnvironment env;
  static const bool prepared = [] {
    const boost::filesystem::path run = env.dir() / "run";
    boost::filesystem::create_directories(run);
    boost::filesystem::permissions(run, boost::filesystem::owner_all);
    env.setVariable("XDG_RUNTIME_DIR", run.string());
    return true;
  }();
  static int argc = 1;
  static char name[] = "instance_guard_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)prepared;
  (void)app;
  InstanceGuard* guard = InstanceGuard::instance();
  guard->startMessageChecking();
  return guard;
}

// Runs `talk` on a socket of its own in another thread while this thread's
// event loop turns; the number of turns of a 10 ms timer meanwhile.
int withPeer(const std::string& path, const std::function<void(QLocalSocket&)>& talk) {
  std::atomic<bool> done{false};
  std::thread peer([&] {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (socket.waitForConnected(5000))
      talk(socket);
    done = true;
  });
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(10);
  QDeadlineTimer bound(60000);
  while (!done && !bound.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  peer.join();
  // Deferred deletes and late signals of the session.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return turns;
}

// The next line, or empty when the peer closes or says nothing for `ms`.
QByteArray answer(QLocalSocket& socket, int ms) {
  QDeadlineTimer bound(ms);
  while (!socket.canReadLine()) {
    if (socket.state() != QLocalSocket::ConnectedState || bound.hasExpired() ||
        !socket.waitForReadyRead(static_cast<int>(bound.remainingTime())))
      return socket.canReadLine() ? socket.readLine() : QByteArray();
  }
  return socket.readLine();
}

class InstanceGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_guard = servingGuard();
    ASSERT_TRUE(m_guard->isMaster());
    GlobalConfig::instance()->configDownloadUrl = "https://update.korvane.example/configs/";
    StartupOptions::instance()->state().dataset.remoteUrl = StartupOptions::deriveRemoteUrlFromName("alps");
  }

  InstanceGuard* m_guard = nullptr;
};

TEST_F(InstanceGuardTest, APeerThatDribblesLinesIsCutOffWhileTheLoopTurns) {
  QSignalSpy ended(m_guard, &InstanceGuard::terminateMessageReceived);
  int sent = 0;
  bool cutOff = false;
  const int turns = withPeer(m_guard->socketPath(), [&](QLocalSocket& socket) {
    // A line every 20 ms for up to 20 s, or until the guard closes.
    for (; sent < 1000; ++sent) {
      socket.write("noise\n");
      socket.waitForBytesWritten(100);
      if (socket.state() != QLocalSocket::ConnectedState || socket.waitForDisconnected(20)) {
        cutOff = true;
        return;
      }
    }
  });
  EXPECT_TRUE(cutOff) << sent << " lines sent";
  // The loop went on while the peer talked: far more than a handful of turns.
  EXPECT_GT(turns, 20);
  EXPECT_EQ(0, ended.count());
}

TEST_F(InstanceGuardTest, IdlePeersDoNotHoldTheOthersUp) {
  QSignalSpy activated(m_guard, &InstanceGuard::activateMessageReceived);
  const std::string path = m_guard->socketPath();
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  withPeer(path, [&](QLocalSocket& socket) {
    // Ten peers that say nothing, then one that asks for the front.
    for (int i = 0; i < 10; ++i) {
      idle.push_back(std::make_unique<QLocalSocket>());
      idle.back()->connectToServer(QString::fromStdString(path));
      idle.back()->waitForConnected(1000);
    }
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.waitForDisconnected(5000);
    idle.clear();
  });
  EXPECT_EQ(1, activated.count());
}

TEST_F(InstanceGuardTest, IdlePeersHoldingEveryPlaceGiveWayToANewOne) {
  // Twenty silent connections once held all sixteen places, and a second
  // start quit without reaching the running copy.
  QSignalSpy activated(m_guard, &InstanceGuard::activateMessageReceived);
  const std::string path = m_guard->socketPath();
  withPeer(path, [&](QLocalSocket&) {
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 20; ++i) {
      idle.push_back(std::make_unique<QLocalSocket>());
      idle.back()->connectToServer(QString::fromStdString(path));
      idle.back()->waitForConnected(1000);
    }
    for (int round = 0; round < 2; ++round) {
      QLocalSocket late;
      late.connectToServer(QString::fromStdString(path));
      ASSERT_TRUE(late.waitForConnected(1000));
      late.write("activate\n");
      late.waitForBytesWritten(1000);
      late.waitForDisconnected(5000);
    }
  });
  EXPECT_EQ(2, activated.count());
}

TEST_F(InstanceGuardTest, OnlyALinkNamingADatasetIsHandedOverAndOnlyToAPeerThatTakesOver) {
  QSignalSpy ended(m_guard, &InstanceGuard::terminateMessageReceived);
  QSignalSpy opened(m_guard, &InstanceGuard::receivedOpenUrl);
  const struct {
    const char* link;
    const char* answer;
  } cases[] = {
      {"garbage", ""},
      {"http://elsewhere.example/", ""},
      {"ax3d://other", "handover\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    QByteArray got;
    withPeer(m_guard->socketPath(), [&](QLocalSocket& socket) {
      socket.write(QByteArray("open ") + c.link + "\n");
      socket.waitForBytesWritten(1000);
      got = answer(socket, 5000);
      // No "takeover": this peer gave up.
    });
    EXPECT_EQ(c.answer, got);
  }
  // A new process that gave up before its "open" was read.
  withPeer(m_guard->socketPath(), [&](QLocalSocket& socket) {
    socket.write("open ax3d://other\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
  });
  // Past a session's deadline, whatever the guard made of that peer is done.
  QDeadlineTimer settled(3000);
  while (!settled.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(0, ended.count()) << "the running copy ended without a successor";
  EXPECT_EQ(0, opened.count());

  // The same dataset is taken over as before.
  QByteArray got;
  withPeer(m_guard->socketPath(), [&](QLocalSocket& socket) {
    socket.write("open ax3d://alps\n");
    socket.waitForBytesWritten(1000);
    got = answer(socket, 5000);
  });
  EXPECT_EQ("confirm\n", got);
  EXPECT_EQ(1, opened.count());
  EXPECT_EQ(0, ended.count());
}

// A running copy that was stopped while a new process sent its link, waited
// in vain and ended: once it goes on, the link is read like any other
// "open". A link to this dataset is taken; one to another dataset is
// answered with "handover", and with nobody there to take over this copy
// goes on.
TEST_F(InstanceGuardTest, ALinkWhoseSenderIsGoneIsActedOnButNotHandedOver) {
  QSignalSpy opened(m_guard, &InstanceGuard::receivedOpenUrl);
  QSignalSpy activated(m_guard, &InstanceGuard::activateMessageReceived);
  QSignalSpy ended(m_guard, &InstanceGuard::terminateMessageReceived);
  const struct {
    const char* link;
    int opened;
  } cases[] = {{"ax3d://alps", 1}, {"ax3d://other", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    {
      // This thread does not turn meanwhile: the running copy is stopped.
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(m_guard->socketPath()));
      ASSERT_TRUE(socket.waitForConnected(1000));
      socket.write(QByteArray("open ") + c.link + "\n");
      ASSERT_TRUE(socket.waitForBytesWritten(1000));
      socket.abort();
    }
    QDeadlineTimer settled(3000);
    while (!settled.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(c.opened, opened.count());
    EXPECT_EQ(c.opened, activated.count());
  }
  ASSERT_GE(opened.count(), 1);
  EXPECT_EQ(QUrl("ax3d://alps"), opened.first().at(0).toUrl());
  EXPECT_EQ(0, ended.count()) << "the running copy ended without a successor";
}

// A flood of connections writes two lines: its first, and how many followed.
TEST_F(InstanceGuardTest, ABurstOfConnectionsIsLoggedOnce) {
  testsupport::LogCapture capture;
  QSignalSpy activated(m_guard, &InstanceGuard::activateMessageReceived);
  const std::string path = m_guard->socketPath();
  withPeer(path, [&](QLocalSocket& first) {
    first.write("activate\n");
    first.waitForBytesWritten(1000);
    first.waitForDisconnected(5000);
    for (int i = 0; i < 199; ++i) {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(path));
      if (!socket.waitForConnected(1000))
        continue;
      socket.write("activate\n");
      socket.waitForBytesWritten(1000);
      socket.waitForDisconnected(5000);
    }
  });
  QDeadlineTimer quiet(3000);
  while (!quiet.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(200, activated.count());
  // Every connection counted, in a few lines (one burst unless this machine
  // paused the peer for a second somewhere).
  long long counted = 0;
  const std::vector<std::string> lines = capture.linesContaining("InstanceGuard received ");
  for (const std::string& line : lines) {
    const std::size_t more = line.find(" more connections");
    if (line.find("InstanceGuard received a connection") != std::string::npos)
      ++counted;
    else if (more != std::string::npos) {
      const std::size_t number = line.find("received ") + 9;
      counted += std::stoll(line.substr(number, more - number));
    }
  }
  EXPECT_EQ(counted, 200) << capture.out().substr(0, 2000);
  EXPECT_LE(lines.size(), 6u) << capture.out().substr(0, 2000);
  EXPECT_GE(lines.size(), 2u) << capture.out().substr(0, 2000);
}

} // namespace

// The new process's side: its link counts as handed over only when the
// running copy answered "confirm". A running copy that closes the
// connection, answers something else or says nothing until the wait is
// over took nothing.
TEST_F(InstanceGuardTest, APetitionersLinkIsHandedOverOnlyWhenTheRunningCopyConfirmsIt) {
  const std::string path = (boost::filesystem::path(m_guard->socketPath()).parent_path() / "petition.sock").string();
  testsupport::Restore webstart(StartupOptions::instance()->state().webstart, std::string("ax3d://alps"));
  const struct {
    const char* what;
    const char* reply; // nullptr: close without a word
    bool silent;       // say nothing, stay connected
    const char* answer;
    int result;
  } cases[] = {
      {"confirmed", "confirm\n", false, "confirm", SessionNegotiator::Quit},
      {"handed over", "handover\n", false, "handover", SessionNegotiator::Handover},
      {"something else", "activate\n", false, "activate", SessionNegotiator::Quit},
      {"closed", nullptr, false, "", SessionNegotiator::Quit},
      {"silent", nullptr, true, "", SessionNegotiator::Quit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QLocalServer::removeServer(QString::fromStdString(path));
    std::atomic<bool> listening{false}, petitionerDone{false};
    QByteArray heard;
    std::thread running([&] {
      QLocalServer server;
      listening = server.listen(QString::fromStdString(path));
      if (!listening || !server.waitForNewConnection(5000))
        return;
      QLocalSocket* socket = server.nextPendingConnection();
      heard = answer(*socket, 5000);
      if (c.reply) {
        socket->write(c.reply);
        socket->waitForBytesWritten(1000);
      }
      while (c.silent && !petitionerDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      socket->disconnectFromServer();
    });
    while (!listening)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    ASSERT_TRUE(socket.waitForConnected(5000));
    SessionNegotiator petitioner(&socket, SessionNegotiator::Petitioner);
    QElapsedTimer watch;
    watch.start();
    EXPECT_EQ(petitioner.execute(), c.result);
    const qint64 waited = watch.elapsed();
    petitionerDone = true;
    running.join();
    EXPECT_EQ(heard, "open ax3d://alps\n");
    EXPECT_EQ(petitioner.answer().toStdString(), c.answer);
    if (c.silent) {
      EXPECT_GE(waited, 4900) << "gave up before the wait was over";
    }
  }
}
