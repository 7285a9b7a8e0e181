#include "ManagerFixture.h"

#include "partner/DeepsearchServiceTasks.h"

#include "tests/support/LogCapture.h"

#include <QSignalSpy>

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

TEST_F(LoginFixture, ALogInThatFailsOnTheNetworkFailsAndIsSentAgainAfterThePause) {
  // The site refuses the password with an HTTP error, a network failure:
  // each attempt emits logInFailed, the queue goes on meanwhile, and the
  // request is sent again after the pause (60 s; 0.3 s here), with the
  // password never in the log.
  testsupport::LogCapture capture;
  QSignalSpy failed(manager.get(), &DeepsearchManager::logInFailed);
  QSignalSpy in(manager.get(), &DeepsearchManager::loggedIn);
  manager->logIn("eva", "wrong");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() == 1; }));
  EXPECT_EQ(manager->user(), nullptr);
  server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument({}));
  QSignalSpy regions(manager.get(), &DeepsearchManager::receivedRegionsAndAreas);
  manager->queueTask(new DeepsearchGetRegions(manager.get()));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regions.count() == 1; }));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return failed.count() >= 3; }, 10000));
  std::size_t logins = 0;
  for (const auto& request : server.requests())
    logins += request.path == "/auth/rest-login/";
  EXPECT_GE(logins, 3u);
  EXPECT_GE(capture.count("Task failed with network error: "), 3u);
  EXPECT_GE(capture.count("  will retry in 0.3 seconds"), 3u);
  EXPECT_EQ(capture.count("wrong"), 0u);
  EXPECT_EQ(in.count(), 0);

  // Once the site takes the password, the next attempt logs the user in.
  server.addSiteUser("eva", "wrong", fakes::loginReply(user(5, "t")));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return in.count() == 1; }, 10000));
  ASSERT_NE(manager->user(), nullptr);
  EXPECT_EQ(manager->user()->id(), 5);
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
