#include "ManagerFixture.h"

#include "partner/DeepsearchServiceTasks.h"
#include "partner/UserProfile.h"

#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <string>
#include <vector>

using namespace pistora;
using partnertest::ManagerFixture;

namespace {

fakes::PartnerUser user(int id, const std::string& token) {
  fakes::PartnerUser u;
  u.id = id;
  u.token = token;
  return u;
}

struct LoginFixture : ManagerFixture {
  void SetUp() override {
    ManagerFixture::SetUp();
    server.addSiteUser("eva", "pw & more", fakes::loginReply(user(5, "t")));
    server.addSiteUser("max", "pw2", fakes::loginReply(user(6, "t2")));
    server.addSiteUser("ann+1", "a+b=c?d/e", fakes::loginReply(user(7, "t+3")));
    // What every log-in fetches: the user's diary and favourites.
    for (int id : {5, 6, 7}) {
      server.serveDiary(id, {});
      server.serveFavorites(id, {});
    }
  }
  // The requests to the partner site only.
  std::vector<fakes::DeepsearchRequest> siteRequests() const {
    std::vector<fakes::DeepsearchRequest> site;
    for (const auto& request : server.requests())
      if (request.path.rfind("/auth/", 0) == 0)
        site.push_back(request);
    return site;
  }
  void logInAs(const QString& name, const QString& password) {
    QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
    manager->logIn(name, password);
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }));
  }
};

} // namespace

TEST_F(LoginFixture, LogInSendsTheCredentialsAndLogOutTheTokenAsQueryItems) {
  testsupport::LogCapture capture;
  QSignalSpy user(manager.get(), &DeepsearchManager::userChanged);
  logInAs("eva", "pw & more");
  ASSERT_NE(manager->user(), nullptr);
  EXPECT_TRUE(manager->isLoggedIn());
  EXPECT_EQ(manager->user()->id(), 5);
  EXPECT_EQ(manager->user()->parent(), manager.get());
  EXPECT_EQ(manager->user()->thread(), manager->thread());
  EXPECT_EQ(user.count(), 1);
  EXPECT_EQ(capture.out(), "Received username 'eva'\n");

  auto requests = siteRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/auth/rest-login/?username=eva&password=pw%20%26%20more");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].contentType, "text/html");
  EXPECT_TRUE(requests[0].authorization.empty());

  QSignalSpy out(manager.get(), &DeepsearchManager::loggedOut);
  manager->logOut();
  // Logged out at once, before anything is sent.
  EXPECT_EQ(manager->user(), nullptr);
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(user.count(), 2);
  ASSERT_TRUE(waitIdle());
  requests = siteRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/auth/rest-logout/?token=t");
  EXPECT_EQ(requests[1].contentType, "text/html");
  EXPECT_EQ(capture.count("pw"), 0u);
  // The log-in fetched the user's diary and favourites, and nothing else.
  EXPECT_EQ(server.answeredRequests().size(), 4u);

  manager->logOut();  // nobody logged in
  EXPECT_EQ(out.count(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(server.answeredRequests().size(), 4u);
}

TEST_F(LoginFixture, LogInWhileBusyGoesFirstAndLogsTheOldTokenOut) {
  logInAs("eva", "pw & more");
  server.setResponseDelay(60);
  serveMetaData();
  manager->setMetaDataDelay(0);
  manager->retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->isBusy(); }));
  QSignalSpy out(manager.get(), &DeepsearchManager::loggedOut);
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  manager->logIn("max", "pw2");
  EXPECT_EQ(out.count(), 1);
  EXPECT_EQ(manager->user(), nullptr);
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }));
  EXPECT_EQ(manager->user()->id(), 6);
  ASSERT_TRUE(waitIdle());
  std::vector<std::string> site;
  for (const auto& request : server.requests())
    if (request.path.rfind("/auth/", 0) == 0)
      site.push_back(request.target);
  const std::vector<std::string> expected = {"/auth/rest-login/?username=eva&password=pw%20%26%20more",
                                             "/auth/rest-login/?username=max&password=pw2",
                                             "/auth/rest-logout/?token=t"};
  EXPECT_EQ(site, expected);
  EXPECT_EQ(server.overlaps(), 0u);
}

// Characters that mean something in a query arrive as typed: the site reads
// the fields the user entered, and the token the site gave back.
TEST_F(LoginFixture, QueryCharactersInNameAndPasswordArriveAsTyped) {
  logInAs("ann+1", "a+b=c?d/e");
  ASSERT_NE(manager->user(), nullptr);
  EXPECT_EQ(manager->user()->id(), 7);
  manager->logOut();
  ASSERT_TRUE(waitIdle());
  const auto requests = siteRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/auth/rest-login/?username=ann%2B1&password=a%2Bb%3Dc%3Fd%2Fe");
  EXPECT_EQ(requests[1].target, "/auth/rest-logout/?token=t%2B3");
}

TEST_F(LoginFixture, ARefusedPasswordFailsOnceAndIsNeverSentAgain) {
  // A site that counts wrong passwords locks the account: a refused
  // password (401, 403) goes exactly once, the queue goes on, and the
  // password never reaches the log.
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    server.failNext("GET", "/auth/rest-login/", 1, status, "{\"error\":\"wrong\"}");
    testsupport::LogCapture capture;
    QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
    QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
    const std::size_t before = siteRequests().size();
    manager->logIn("eva", "pw & more");
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1; }));
    // Nothing waits for a retry: the queue is empty and idle.
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->user(), nullptr);
    EXPECT_EQ(in.count(), 0);
    EXPECT_EQ(siteRequests().size(), before + 1);
    EXPECT_EQ(capture.count("The log-in was refused (HTTP " + std::to_string(status) + ")"), 1u);
    EXPECT_EQ(manager->logInFailure(), DeepsearchManager::LogInRefused);
    EXPECT_EQ(capture.count("will retry"), 0u);
    EXPECT_EQ(capture.count("pw & more"), 0u);
  }
}

TEST_F(LoginFixture, AnyOtherAnswerFailsTheLogInAndSendsItAgainAfterThePause) {
  // A busy, missing or throttling site says nothing of the password: the
  // person sees a failed log-in, and the same log-in goes again after the
  // pause (0.3 s here) and then succeeds.
  for (const int status : {404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server.failNext("GET", "/auth/rest-login/", 1, status, "not now");
    testsupport::LogCapture capture;
    QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
    QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
    const std::size_t before = siteRequests().size();
    manager->logIn("eva", "pw & more");
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }));
    ASSERT_NE(manager->user(), nullptr);
    EXPECT_EQ(manager->user()->id(), 5);
    EXPECT_EQ(failed.count(), 1);
    const auto requests = siteRequests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].status, status);
    EXPECT_EQ(requests[before].target, requests[before + 1].target) << "the same log-in, sent again";
    EXPECT_EQ(capture.count("Task failed with network error: "), 1u);
    EXPECT_EQ(capture.count("  will retry in 0.3 seconds"), 1u);
    EXPECT_EQ(capture.count("The log-in was refused"), 0u);
    EXPECT_EQ(capture.count("pw & more"), 0u);
    manager->logOut();
    ASSERT_TRUE(waitIdle());
  }
}

TEST_F(LoginFixture, ANewLogInOrALogOutDropsTheLogInWaitingForItsRetry) {
  // The pause as the program has it: nothing here waits for it.
  manager->setRetryDelay(60000);
  const auto sentFor = [&](const std::string& name) {
    std::size_t n = 0;
    for (const auto& request : siteRequests())
      n += request.target.find("username=" + name + "&") != std::string::npos;
    return n;
  };
  QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
  server.failNext("GET", "/auth/rest-login/", 1, 503);
  manager->logIn("eva", "pw & more");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1 && !manager->isBusy(); }));
  EXPECT_EQ(manager->queuedTaskCount(), 1) << "Eva's log-in waits for the pause";

  // Max logs in: Eva's attempt goes, Max's is sent at once.
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  manager->logIn("max", "pw2");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }));
  EXPECT_EQ(manager->user()->id(), 6);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(sentFor("eva"), 1u);
  EXPECT_EQ(sentFor("max"), 1u);

  // A log-out drops a waiting attempt too.
  server.failNext("GET", "/auth/rest-login/", 1, 500);
  manager->logIn("ann+1", "a+b=c?d/e");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 2 && !manager->isBusy(); }));
  EXPECT_EQ(manager->queuedTaskCount(), 1);
  manager->logOut();
  EXPECT_EQ(manager->queuedTaskCount(), 0);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(manager->user(), nullptr);
  EXPECT_EQ(sentFor("ann%2B1"), 1u);
}

TEST_F(LoginFixture, ALogInThatALogOutEndedOnItsWayIsNotSentAgainAfterItsFailure) {
  // The site fails Eva's log-in after she has logged out: nobody waits for
  // it, and it never goes again.
  const auto sentForEva = [&] {
    std::size_t n = 0;
    for (const auto& request : siteRequests())
      n += request.target.find("username=eva&") != std::string::npos;
    return n;
  };
  for (const int status : {503, 404}) {
    SCOPED_TRACE(status);
    server.failNext("GET", "/auth/rest-login/", 1, status);
    testsupport::Gate& gate = server.holdNext("GET", "/auth/rest-login/");
    QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
    testsupport::LogCapture capture;
    const std::size_t before = sentForEva();
    manager->logIn("eva", "pw & more");
    gate.waitEntered();
    manager->logOut();
    gate.open();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sentForEva(), before + 1);
    EXPECT_EQ(failed.count(), 0) << "the failure of an ended log-in is nobody's";
    EXPECT_EQ(capture.count("will retry"), 0u);
    EXPECT_EQ(manager->user(), nullptr);
  }
}

TEST_F(LoginFixture, TheAnswerToALogInThatALaterOneReplacedIsIgnored) {
  // Eva's log-in is on its way when Max logs in: Max is shown, never Eva.
  testsupport::Gate& gate = server.holdNext("GET", "/auth/rest-login/");
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
  std::vector<int> shown;
  QObject::connect(manager.get(), &DeepsearchManager::userChanged, [&] {
    if (manager->user())
      shown.push_back(manager->user()->id());
  });
  manager->logIn("eva", "pw & more");
  gate.waitEntered();
  manager->logIn("max", "pw2");
  gate.open();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }));
  ASSERT_TRUE(waitIdle());
  ASSERT_NE(manager->user(), nullptr);
  EXPECT_EQ(manager->user()->id(), 6);
  EXPECT_EQ(shown, std::vector<int>{6});
  EXPECT_EQ(in.count(), 1);
  EXPECT_EQ(failed.count(), 0);
}

TEST_F(LoginFixture, ALogOutEndsALogInOnItsWay) {
  testsupport::Gate& gate = server.holdNext("GET", "/auth/rest-login/");
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  manager->logIn("eva", "pw & more");
  gate.waitEntered();
  manager->logOut();
  gate.open();
  ASSERT_TRUE(waitIdle());
  // The answer has been handled once the queue is idle: nobody is logged in.
  EXPECT_EQ(manager->user(), nullptr);
  EXPECT_EQ(in.count(), 0);
}

TEST(LoginNetworkTest, ALogInThatFailsOnTheNetworkIsSentAgainUntilALogOutDropsIt) {
  // No site answers at all: a failure of the network, which is retried
  // after the pause (60 s; 0.2 s here) until the person logs out.
  fakes::DeepsearchServer server("svcuser1", "x");
  DeepsearchAccount account = partnertest::accountFor(server, "x");
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  account.siteUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
  closed.close();
  DeepsearchManager manager(nullptr, account);
  manager.setRetryDelay(200);
  testsupport::LogCapture capture;
  QSignalSpy failed(&manager, &DeepsearchManager::logInFailed);
  manager.logIn("eva", "secret");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() >= 2; }, 20000));
  EXPECT_GE(capture.count("  will retry in 0.2 seconds"), 2u);
  EXPECT_EQ(manager.logInFailure(), DeepsearchManager::LogInUnreachable);
  // The site is not the service: the service's state is its own.
  EXPECT_TRUE(manager.serviceReachable());
  EXPECT_EQ(capture.count("secret"), 0u);
  EXPECT_EQ(manager.user(), nullptr);

  manager.logOut();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !manager.isBusy() && manager.queuedTaskCount() == 0; }));
  // Past the pause the queue still works, and the log-in is not sent again.
  const int failures = failed.count();
  manager.setMetaDataDelay(0);
  server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument({}));
  QSignalSpy regions(&manager, &DeepsearchManager::receivedRegionsAndAreas);
  manager.retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regions.count() == 1; }));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !manager.isBusy() && manager.queuedTaskCount() == 0; }));
  EXPECT_EQ(failed.count(), failures);
}

TEST_F(LoginFixture, MalformedProfileFailsTheLogIn) {
  server.setLoginReply(200, "{\"user\":{\"id\":5");
  testsupport::LogCapture capture;
  QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  manager->logIn("eva", "pw & more");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1; }));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(in.count(), 0);
  EXPECT_EQ(manager->user(), nullptr);
  EXPECT_EQ(capture.count("parsing failed"), 1u);
  EXPECT_EQ(capture.count("Task failed"), 0u);
  // A broken answer is not a refusal: the password may well be right.
  EXPECT_EQ(capture.count("The log-in reply could not be read"), 1u);
  EXPECT_EQ(manager->logInFailure(), DeepsearchManager::LogInUnreadable);
  // The next attempt starts without the old failure, and a success ends it.
  server.setLoginReply(200, fakes::loginReply(user(5, "t")));
  QSignalSpy changed(manager.get(), &DeepsearchManager::logInFailureChanged);
  logInAs("eva", "pw & more");
  EXPECT_EQ(manager->logInFailure(), DeepsearchManager::NoLogInFailure);
  EXPECT_EQ(changed.count(), 1);
}

TEST(LoginSiteTest, APlainRemoteSiteSwitchesOnlyTheLogInOff) {
  fakes::DeepsearchServer server("svcuser1", "x");
  server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(fakes::sampleRegions()));
  DeepsearchAccount account = partnertest::accountFor(server, "x");
  // A plain-HTTP site that is not this machine: no password may go there.
  account.siteUrl = QUrl("http://192.0.2.1:9/");
  testsupport::LogCapture capture;
  DeepsearchManager manager(nullptr, account);
  EXPECT_EQ(capture.count("deepsearch: the user log-in is off: http://192.0.2.1:9 is neither HTTPS nor this machine"),
            1u);
  EXPECT_TRUE(manager.logInProblem().contains("http://192.0.2.1:9")) << manager.logInProblem().toStdString();
  EXPECT_EQ(manager.property("logInProblem").toString(), manager.logInProblem());
  QSignalSpy failed(&manager, &DeepsearchManager::logInFailed);
  manager.logIn("eva", "secret");
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(manager.logInFailure(), DeepsearchManager::LogInNotPossible);
  EXPECT_FALSE(manager.isBusy());
  EXPECT_EQ(manager.queuedTaskCount(), 0);
  EXPECT_EQ(capture.count("deepsearch: no log-in: http://192.0.2.1:9 is neither HTTPS nor this machine"), 1u);
  EXPECT_EQ(capture.count("secret"), 0u);

  // The rest of the module works.
  QSignalSpy regions(&manager, &DeepsearchManager::receivedRegionsAndAreas);
  manager.setMetaDataDelay(0);
  manager.retrieveMetaData();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regions.count() == 1; }));
  EXPECT_GT(manager.getRegionCount(), 0);
  for (const auto& request : server.requests())
    EXPECT_NE(request.path.rfind("/auth/", 0), 0u) << request.target;
}

// What the site answers with status 200 decides the line the page shows:
// an answer that is no JSON object at all (an HTML page, a malformed or too
// deeply nested document) could not be read, and says so in the log without
// the answer; a JSON object that is no profile is the site's refusal.
TEST_F(LoginFixture, AnUnreadableAnswerIsToldApartFromARefusal) {
  struct Case {
    const char* what;
    std::string body;
    DeepsearchManager::LogInFailure failure;
  };
  const std::vector<Case> cases = {
      {"an HTML page", "<!DOCTYPE html><html><body>Wartung: eva, pw & more</body></html>",
       DeepsearchManager::LogInUnreadable},
      {"a nested document", std::string(5000, '[') + std::string(5000, ']'), DeepsearchManager::LogInUnreadable},
      {"an object nested too deeply", "{\"user\":" + std::string(3000, '[') + std::string(3000, ']') + "}",
       DeepsearchManager::LogInUnreadable},
      {"an array", "[1, 2]", DeepsearchManager::LogInUnreadable},
      {"an object without a profile", "{\"error\":\"wrong password\"}", DeepsearchManager::LogInRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.setLoginReply(200, c.body);
    testsupport::LogCapture capture;
    QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
    manager->logIn("eva", "pw & more");
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->user(), nullptr);
    EXPECT_EQ(manager->logInFailure(), c.failure);
    EXPECT_EQ(capture.count("The log-in reply could not be read"),
              c.failure == DeepsearchManager::LogInUnreadable ? 1u : 0u);
    EXPECT_EQ(capture.count("Wartung"), 0u);
    EXPECT_EQ(capture.count("pw & more"), 0u);
  }
}

// A profile whose texts run to millions of characters logs in with each
// text cut to a length a page can lay out.
TEST_F(LoginFixture, AProfileWithAHugeNameLogsInWithTheNameCut) {
  fakes::PartnerUser huge = user(5, "t");
  huge.firstName = std::string(4000000, 'E');
  server.setLoginReply(200, fakes::loginReply(huge));
  logInAs("eva", "pw & more");
  ASSERT_NE(manager->user(), nullptr);
  EXPECT_EQ(manager->user()->firstName().size(), UserProfile::kMaxTextLength);
  EXPECT_LE(manager->user()->fullName().size(), 3 * UserProfile::kMaxTextLength + 2);
  EXPECT_EQ(manager->user()->lastName(), QStringLiteral("Berg"));
}
