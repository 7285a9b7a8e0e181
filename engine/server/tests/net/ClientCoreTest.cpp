// The community client's connection: host settings, the request set-up, the
// CSRF token, aborting transfers and the end of a client with a queued job.

#include "engine/server/tests/net/ClientFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace servertest {
namespace {

using testsupport::LogCapture;

class ClientCore : public ClientFixture {};

TEST_F(ClientCore, HostsGetATrailingSlashAndTheModuleStays) {
  struct Case {
    std::string host, mlt, expectedHost, hostName;
  };
  const Case cases[] = {
      {"http://h:1", "m:3000", "http://h:1/", "h:1"},
      {"http://h:1/", "m:3000/", "http://h:1/", "h:1"},
      {"http://h///", "m", "http://h///", "h"},
      {"h.example", "m", "h.example/", "h.example"},
  };
  for (const Case& c : cases) {
    auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", c.host},
                              {"SERVER_COMMUNICATION/MLT_HOST", c.mlt}});
    EXPECT_EQ(client->getHost(), c.expectedHost);
    EXPECT_EQ(client->getHostName(), c.hostName);
  }
  auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", "http://h:1/"}});
  client->setEncryptedHost(true);
  EXPECT_EQ(client->getHost(), "https://h:1/");
  client->setEncryptedHost(false);
  EXPECT_EQ(client->getHost(), "http://h:1/");
  auto bare = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", "h.example/x/"}});
  bare->setEncryptedHost(true);
  EXPECT_EQ(bare->getHost(), "https://h.example/x/");
}

TEST_F(ClientCore, TokenRequestAndHeaders) {
  m_server.setReply("/services/session/token", 200, "abc\n");
  auto client = makeClient();
  EXPECT_EQ(client->getHost(), m_server.baseUrl() + "/");
  // The body comes back as it stands.
  EXPECT_EQ(client->getCSRFToken(), "abc\n");
  // The first module request goes below the module, without a token header.
  client->getUsers();
  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/services/session/token");
  EXPECT_EQ(requests[1].path, "/xlrest/users.json");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("User-Agent").compare(0, 9, "libCurl: "), 0);
    EXPECT_EQ(request.header("X-CSRF-Token"), "");
    // No host authentication configured: none is sent.
    EXPECT_EQ(request.header("Authorization"), "");
  }
}

TEST_F(ClientCore, TokenFromAClosedPortIsEmptyAndLogged) {
  auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
  LogCapture log;
  EXPECT_EQ(client->getCSRFToken(), "");
  EXPECT_EQ(log.count("Curl operation failed with code: 7"), 1u);
  EXPECT_EQ(log.count("Couldn't get CSRF-Token!"), 1u);
}

struct StateRecorder : XLContentRequestCallback {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<LoggedInState> states;
  void onLoggedInResult(LoggedInState state) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    cv.notify_all();
  }
};

TEST_F(ClientCore, AbortEndsAQueuedTransfer) {
  m_server.setTokenDelayMs(30000);
  auto client = makeClient();
  StateRecorder first;
  client->loggedInAsync(first);
  // Wait until the slow token request has reached the server.
  ASSERT_TRUE(testsupport::waitFor([&] { return m_server.hits("/services/session/token") > 0; }));

  LogCapture log;
  client->abortAllTransfers();
  // Ended by the abort, not by the server's answer 30 s later: libcurl
  // reports the transfer aborted by its progress callback.
  ASSERT_EQ(first.states.size(), 1u);
  EXPECT_EQ(first.states[0], NotLoggedIn);
  EXPECT_EQ(log.count("Curl operation failed with code: 42"), 1u);

  // The queue works again.
  m_server.setTokenDelayMs(0);
  StateRecorder after;
  client->loggedInAsync(after);
  {
    std::unique_lock<std::mutex> lock(after.mutex);
    after.cv.wait(lock, [&] { return !after.states.empty(); });
  }
  EXPECT_EQ(after.states[0], LoggedOut);
}

TEST_F(ClientCore, DestructionWaitsForARunningJob) {
  m_server.setTokenDelayMs(30000);
  auto client = makeClient();
  StateRecorder recorder;
  client->loggedInAsync(recorder);
  ASSERT_TRUE(testsupport::waitFor([&] { return m_server.hits("/services/session/token") > 0; }));
  client.reset();
  // The job had finished, callback included, before the client went.
  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_EQ(recorder.states.size(), 1u);
  EXPECT_EQ(recorder.states[0], NotLoggedIn);
}

TEST_F(ClientCore, HostAuthenticationComesFromTheSettings) {
  auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST_AUTH_USER", "gate"},
                            {"SERVER_COMMUNICATION/COMMUNITY_HOST_AUTH_PASSWORD", "g4te-secret"}});
  client->getCSRFToken();
  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Basic authentication of "gate:g4te-secret".
  EXPECT_EQ(requests[0].header("Authorization"), "Basic Z2F0ZTpnNHRlLXNlY3JldA==");
}

} // namespace
} // namespace servertest
