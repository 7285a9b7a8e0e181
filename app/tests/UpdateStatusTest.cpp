// The update status check against a loopback server of ours: versions,
// redirects (element and HTTP, to HTTPS anywhere, to plain HTTP only on the
// update server, endless), empty bodies,
// 404s, documents nested past the tree reader's depth, a DTD, a reply
// without end, and datasets' required versions.

#include "app/UpdateStatus.h"

#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sched.h>

#include <chrono>
#include <map>
#include <thread>

using qmlbridge::UpdateStatusLinux;
using qmlbridge::UpdateStatusXml;

namespace {

std::string doc(const std::string& inner) { return "<?xml version=\"1.0\"?><updateStatus>" + inner + "</updateStatus>"; }

// The checks run on one core, where the loopback server writes as fast as
// Qt's HTTP thread reads: an endless reply once kept that thread in its read
// loop for good, so neither the cap nor the abort nor the next check got
// through. The server's and Qt's threads start later and inherit the core.
class OneCore {
public:
  OneCore() {
    m_pinned = sched_getaffinity(0, sizeof(m_before), &m_before) == 0;
    if (!m_pinned)
      return;
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &m_before))
      ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    m_pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneCore() {
    if (m_pinned)
      sched_setaffinity(0, sizeof(m_before), &m_before);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

private:
  cpu_set_t m_before;
  bool m_pinned = false;
};

// A listener on another loopback port that only notes who came: a TLS
// handshake's first byte (a handshake record, 0x16) shows that the check went
// there over HTTPS. It then hangs up, so the check fails at once.
class Witness : public QObject {
public:
  Witness() {
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          char first = 0;
          if (socket->peek(&first, 1) == 1 && first == 0x16)
            ++tlsHellos;
          socket->abort();
          socket->deleteLater();
        });
      }
    });
  }
  std::string url(const char* scheme, const char* path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

  int connections = 0;
  int tlsHellos = 0;

private:
  QTcpServer m_server;
  // Read by the loopback server's threads.
  int m_port = 0;
};

class UpdateStatusTest : public ::testing::Test {
protected:
  UpdateStatusTest() : m_app(m_argc, m_argv) {}
  void SetUp() override {
    m_server.server().Get("/loop.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(doc("<redirect>" + m_server.url("/loop.xml") + "</redirect>"), "text/xml");
    });
    m_server.server().Get("/http-redirect", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(m_server.url("/ok.xml"));
    });
    m_server.server().Get("/http-redirect-away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(m_witness.url("http", "/ok.xml"));
    });
    m_server.server().Get("/http-redirect-tls", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(m_witness.url("https", "/ok.xml"));
    });
    m_server.server().Get("/away.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(doc("<redirect>" + m_witness.url("http", "/status.xml") + "</redirect>"), "text/xml");
    });
    m_server.server().Get("/tls.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(doc("<redirect>" + m_witness.url("https", "/status.xml") + "</redirect>"), "text/xml");
    });
    m_server.serve("/ok.xml", 200, doc("<currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2"
                                       "</linux><macos>9</macos></requiredVersion>"
                                       "<updateUrl force=\"TRUE\">https://u/one</updateUrl>"
                                       "<updateUrl minVersion=\"2.4.1\">https://u/two</updateUrl>"),
                   "text/xml");
    m_server.serve("/newer.xml", 200, doc("<currentVersion>2.5.1</currentVersion>"), "text/xml");
    m_server.serve("/required.xml", 200,
                   doc("<currentVersion>3</currentVersion><requiredVersion><linux>2.5.1</linux></requiredVersion>"),
                   "text/xml");
    // A document written for the first platform's key only.
    m_server.serve("/macos-only.xml", 200,
                   doc("<currentVersion>3</currentVersion><requiredVersion><macos>2.5.1</macos></requiredVersion>"),
                   "text/xml");
    m_server.serve("/macos-met.xml", 200,
                   doc("<currentVersion>3</currentVersion><requiredVersion><macos>2.5</macos></requiredVersion>"),
                   "text/xml");
    m_server.serve("/empty.xml", 200, "", "text/xml");
    m_server.serve("/other-root.xml", 200, "<status/>", "text/xml");
    m_server.serve("/missing.xml", 404, "not here", "text/plain");
    // The redirect names the server's own address, known only once it is bound:
    // the route reads it when asked, as routes added while serving race the
    // server's threads.
    m_server.server().Get("/moved.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(doc("<redirect>" + m_server.url("/required.xml") + "</redirect>"
                          "<currentVersion>1</currentVersion>"), "text/xml");
    });
    const auto nested = [](int depth) {
      std::string text;
      for (int i = 0; i < depth; ++i)
        text += "<a>";
      for (int i = 0; i < depth; ++i)
        text += "</a>";
      return text;
    };
    // 25,000 levels once ended the program in the tree reader.
    m_server.serve("/deep.xml", 200, doc("<currentVersion>2.6</currentVersion>" + nested(25000)), "text/xml");
    m_server.serve("/nested.xml", 200,
                   doc("<currentVersion>2.6</currentVersion><requiredVersion><linux>2.5</linux></requiredVersion>" +
                       nested(100)),
                   "text/xml");
    m_server.serve("/dtd.xml", 200,
                   "<?xml version=\"1.0\"?><!DOCTYPE updateStatus [<!ENTITY v \"2.6\">]>"
                   "<updateStatus><currentVersion>&v;</currentVersion></updateStatus>",
                   "text/xml");
    testsupport::serveEndless(m_server.server(), "/endless.xml");
    testsupport::serveGzipBomb(m_server.server(), "/bomb.xml", 256u << 20);
    // /chain/N redirects to /chain/N-1, /chain/0 is the document; /slow/N
    // the same, each hop answered after a pause.
    m_server.server().Get(R"(/(chain|slow)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int hops = std::stoi(req.matches[2]);
      if (req.matches[1] == "slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (hops == 0)
        res.set_content(doc("<currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
                            "</requiredVersion>"),
                        "text/xml");
      else
        res.set_content(doc("<redirect>" + m_server.url("/" + std::string(req.matches[1]) + "/" +
                                                        std::to_string(hops - 1)) +
                            "</redirect>"),
                        "text/xml");
    });
    // Redirects that name no address: an HTTP one without a Location, and
    // an empty element.
    m_server.server().Get("/redirect-nowhere", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
    });
    m_server.serve("/redirect-empty.xml", 200, doc("<redirect> </redirect>"), "text/xml");
    // The same chain of HTTP redirects.
    m_server.server().Get(R"(/http-chain/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int hops = std::stoi(req.matches[1]);
      if (hops == 0)
        res.set_content(doc("<currentVersion>2.6</currentVersion><requiredVersion><linux>2.5.0.2</linux>"
                            "</requiredVersion>"),
                        "text/xml");
      else
        res.set_redirect(m_server.url("/http-chain/" + std::to_string(hops - 1)));
    });
    m_server.start();
    m_status = std::make_unique<UpdateStatusLinux>(&m_network, nullptr);
    m_status->setAllowedOrigins({QString::fromStdString(m_server.baseUrl())});
  }

  // "completed", "required" or "failed" after one check.
  std::string check(const std::string& path) {
    return run([&] { m_status->check(QUrl(QString::fromStdString(m_server.url(path)))); });
  }
  template <typename F> std::string run(F start) {
    std::string outcome = "none";
    QEventLoop loop;
    QObject::connect(m_status.get(), &UpdateStatusXml::completed, &loop, [&] { outcome = "completed"; loop.quit(); });
    QObject::connect(m_status.get(), &UpdateStatusXml::updateRequired, &loop, [&] { outcome = "required"; loop.quit(); });
    QObject::connect(m_status.get(), &UpdateStatusXml::failed, &loop, [&] { outcome = "failed"; loop.quit(); });
    // Only a guard against a check that never ends: the endless reply takes
    // as long as the machine needs to pass the cap, seconds on a busy one.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    start();
    if (outcome == "none")
      loop.exec();
    m_status->disconnect(&loop);
    return outcome;
  }

  OneCore m_oneCore;
  int m_argc = 1;
  char m_name[8] = "test";
  char* m_argv[2] = {m_name, nullptr};
  QCoreApplication m_app;
  Witness m_witness;
  testsupport::LoopbackServer m_server;
  QNetworkAccessManager m_network;
  std::unique_ptr<UpdateStatusLinux> m_status;
};

} // namespace

TEST_F(UpdateStatusTest, VersionsDecideTheOutcome) {
  EXPECT_EQ(check("/ok.xml"), "completed");
  EXPECT_EQ(m_status->currentVersion().compare(Version(2, 6, 0, 0)), 0);
  ASSERT_EQ(m_status->updateUrls().size(), 2);
  EXPECT_TRUE(m_status->updateUrls()[0]->forced());
  EXPECT_EQ(m_status->updateUrls()[0]->minVersion()->version().compare(Version()), 0);
  EXPECT_FALSE(m_status->updateUrls()[1]->forced());
  EXPECT_EQ(m_status->updateUrls()[1]->minVersion()->version().compare(Version(2, 4, 1, 0)), 0);
  // Without a required version the current one is required.
  EXPECT_EQ(check("/newer.xml"), "required");
  EXPECT_EQ(check("/required.xml"), "required");
  EXPECT_EQ(m_status->updateUrls().size(), 0);
  // This platform's key wins over the first platform's ("ok" has both);
  // without it the first platform's is read, not the current version.
  EXPECT_EQ(check("/macos-only.xml"), "required");
  EXPECT_EQ(check("/macos-met.xml"), "completed");
}

// A redirect goes to any HTTPS address; plain HTTP only on the update
// server's own origin, as a move to plain HTTP elsewhere could be answered
// by anyone on the path.
TEST_F(UpdateStatusTest, RedirectsAreFollowedToHttpsAndOnlyAFewTimes) {
  EXPECT_EQ(check("/moved.xml"), "required");
  EXPECT_EQ(check("/http-redirect"), "completed");

  struct Case {
    const char* path;
    bool followed;
  };
  const Case cases[] = {
      {"/tls.xml", true},
      {"/http-redirect-tls", true},
      {"/away.xml", false},
      {"/http-redirect-away", false},
  };
  for (const Case& c : cases) {
    const int hellos = m_witness.tlsHellos;
    const int connections = m_witness.connections;
    // The witness hangs up, so even a followed redirect ends the check.
    EXPECT_EQ(check(c.path), "failed") << c.path;
    if (c.followed)
      EXPECT_GT(m_witness.tlsHellos, hellos) << c.path;
    else
      EXPECT_EQ(m_witness.connections, connections) << c.path << ": plain HTTP elsewhere is never asked";
  }

  const std::size_t before = m_server.requestCount();
  EXPECT_EQ(check("/loop.xml"), "failed");
  EXPECT_EQ(m_server.requestCount() - before, static_cast<std::size_t>(UpdateStatusXml::kMaxRedirects + 1));
}

// A chain of <redirect> documents, or of HTTP redirects, starts the check
// over at each hop (each writes "checking update status"); within the
// limit it completes, every hop asked once; one hop more fails. Qt's own
// following of HTTP redirects once sent hops twice and read the third
// redirect's empty body as the document.
TEST_F(UpdateStatusTest, RedirectChainsWithinTheLimitCompleteAndAskEachHopOnce) {
  for (const std::string kind : {"/chain/", "/http-chain/"}) {
    for (int hops = 0; hops <= UpdateStatusXml::kMaxRedirects + 1; ++hops) {
      SCOPED_TRACE(kind + std::to_string(hops));
      testsupport::LogCapture capture;
      const std::size_t before = m_server.requestCount();
      const bool within = hops <= UpdateStatusXml::kMaxRedirects;
      EXPECT_EQ(check(kind + std::to_string(hops)), within ? "completed" : "failed") << capture.out();
      std::map<std::string, int> asked;
      const std::vector<testsupport::RecordedRequest> requests = m_server.requests();
      for (std::size_t i = before; i < requests.size(); ++i)
        ++asked[requests[i].path];
      EXPECT_EQ(requests.size() - before, static_cast<std::size_t>(within ? hops + 1 : hops)) << capture.out();
      for (const auto& [path, times] : asked)
        EXPECT_EQ(times, 1) << path;
      EXPECT_EQ(capture.count("checking update status"), static_cast<std::size_t>(within ? hops + 1 : hops))
          << capture.out();
      EXPECT_EQ(capture.out().find("cannot be read"), std::string::npos) << capture.out();
      if (!within) {
        EXPECT_EQ(capture.count("update status: more than 5 redirects"), 1u) << capture.out();
        EXPECT_EQ(capture.count("update check failed: more than 5 redirects"), 1u) << capture.out();
      }
    }
  }
}

// A redirect that names no address is asked once and said to be one.
TEST_F(UpdateStatusTest, ARedirectWithoutAnAddressFailsAtOnceSayingSo) {
  for (const char* path : {"/redirect-nowhere", "/redirect-empty.xml"}) {
    SCOPED_TRACE(path);
    testsupport::LogCapture capture;
    const std::size_t before = m_server.requestCount();
    EXPECT_EQ(check(path), "failed");
    EXPECT_EQ(m_server.requestCount() - before, 1u);
    EXPECT_EQ(capture.count("update check failed: a redirect that names no address"), 1u) << capture.out();
  }
}

// One deadline bounds the whole chain, not each document.
TEST_F(UpdateStatusTest, OneDeadlineBoundsTheWholeChain) {
  testsupport::LogCapture capture;
  m_status->setCheckDeadline(1000);
  // Five hops of 400 ms each: every one well within a document's bounds.
  EXPECT_EQ(check("/slow/4"), "failed");
  EXPECT_NE(capture.out().find("the update check did not finish within 1 s"), std::string::npos)
      << capture.out();
  // The next check has its own deadline.
  m_status->setCheckDeadline(60000);
  EXPECT_EQ(check("/slow/1"), "completed") << capture.out();
}

TEST_F(UpdateStatusTest, BadAnswersAndAddressesFail) {
  for (const char* path : {"/missing.xml", "/empty.xml", "/other-root.xml"})
    EXPECT_EQ(check(path), "failed") << path;
  EXPECT_EQ(run([&] { m_status->check(QUrl()); }), "failed");
  // Plain HTTP outside the update server's origin is not asked at all.
  EXPECT_EQ(run([&] { m_status->check(QUrl(QString::fromStdString(m_witness.url("http", "/ok.xml")))); }),
            "failed");
  EXPECT_EQ(m_witness.connections, 0);
}

TEST_F(UpdateStatusTest, HostileDocumentsFailWithoutATreeOrWithoutEnd) {
  for (const char* path : {"/deep.xml", "/dtd.xml", "/endless.xml"})
    EXPECT_EQ(check(path), "failed") << path;
  // A compressed reply is refused before it is decoded, saying so.
  {
    testsupport::LogCapture capture;
    EXPECT_EQ(check("/bomb.xml"), "failed");
    EXPECT_EQ(capture.count("came encoded (gzip), which was not asked for; refused"), 2u) << capture.out();
  }
  // Nesting that a real document might have still reads.
  EXPECT_EQ(check("/nested.xml"), "completed");
}

TEST_F(UpdateStatusTest, DatasetsRequiredVersions) {
  EXPECT_TRUE(m_status->requireVersion(""));
  EXPECT_TRUE(m_status->requireVersion("2.5.0.2"));
  EXPECT_TRUE(m_status->requireVersion("2.5"));
  bool required = false;
  QObject::connect(m_status.get(), &UpdateStatusXml::updateRequired, [&] { required = true; });
  EXPECT_FALSE(m_status->requireVersion("3"));
  EXPECT_TRUE(required);
}

TEST(ManualUpdateChooserTest, TheDocumentNamesTheFirstInstallerOfTheDataset) {
  const QByteArray document = "<updates><update><config>beta</config><download>https://u.example/beta</download>"
                              "</update><update><config> alps </config><download> https://u.example/alps "
                              "</download></update><update><config>alps</config><download>https://u.example/2"
                              "</download></update><update><download>https://u.example/none</download></update>"
                              "</updates>";
  struct Case {
    QByteArray document;
    QString dataset;
    QString installer;
  };
  const std::vector<Case> cases = {
      {document, "alps", "https://u.example/alps"},
      {document, "beta", "https://u.example/beta"},
      {document, "gamma", ""},
      {document, "", ""},
      {"<other><update><config>alps</config><download>https://u.example/x</download></update></other>", "alps", ""},
      {"<updates><update><config>alps</config>", "alps", ""},
      // Nested past the tree reader's depth: refused before a tree is built.
      {"<updates><update><config>alps</config><download>https://u.example/deep</download></update>" +
           QByteArray(25000 * 3, 'x').replace("xxx", "<a>"),
       "alps", ""},
      {"", "alps", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qmlbridge::ManualUpdateChooser::installerFor(c.document, c.dataset).toString(), c.installer)
        << c.dataset.toStdString() << " in " << c.document.toStdString();
}
