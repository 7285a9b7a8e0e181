// The reply limits on a libcurl handle against loopback routes that never
// end, announce 10^12 bytes, unfold from a small gzip body, or stall.

#include "engine/foundation/network/ReplyLimits.h"
#include "tests/support/HostileRoutes.h"
#include "tests/support/LoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using testsupport::LoopbackServer;

struct Outcome {
  CURLcode code = CURLE_OK;
  std::string body;
  bool exceeded = false;
  std::string failure;
  double seconds = 0;
};

Outcome fetch(const std::string& url, const ReplyLimits& limits) {
  Outcome outcome;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  applyReplyLimits(curl, limits);
  CappedReply reply;
  reply.attach(curl, outcome.body, limits.maxReplyBytes);
  const auto start = std::chrono::steady_clock::now();
  outcome.code = curl_easy_perform(curl);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.exceeded = reply.exceeded(outcome.code);
  outcome.failure = replyFailure(url + "?password=secret", outcome.code, reply);
  curl_easy_cleanup(curl);
  return outcome;
}

class ReplyLimitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::serveEndless(m_server.server(), "/endless");
    testsupport::serveHugeLength(m_server.server(), "/huge");
    testsupport::serveGzipBomb(m_server.server(), "/bomb", 16u << 20);
    testsupport::serveStalled(m_server.server(), "/stall", 4);
    // Not a compressible type: the announced length is the body's.
    m_server.serve("/small", 200, "{\"ok\": true}", "application/octet-stream");
    m_server.start();
  }

  LoopbackServer m_server;
  // A 1 MiB cap; a transfer below 100 bytes a second for 1 s is dropped.
  const ReplyLimits m_limits{5, 100, 1, 1u << 20};
};

TEST_F(ReplyLimitsTest, RepliesPastTheCapFailWithTheCapInTheirError) {
  const struct {
    const char* path;
    CURLcode code;
  } cases[] = {{"/endless", CURLE_WRITE_ERROR}, {"/huge", CURLE_FILESIZE_EXCEEDED}, {"/bomb", CURLE_WRITE_ERROR}};
  // Without the low-speed abort, so that only the cap can end these
  // transfers however slowly a loaded machine moves the bytes.
  const ReplyLimits capOnly{m_limits.connectTimeoutSeconds, 0, 0, m_limits.maxReplyBytes};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = fetch(m_server.url(c.path), capOnly);
    EXPECT_EQ(c.code, outcome.code);
    EXPECT_TRUE(outcome.exceeded);
    EXPECT_LE(outcome.body.size(), m_limits.maxReplyBytes);
    EXPECT_EQ("The reply of " + m_server.url(c.path) + " is larger than 1048576 bytes; refused", outcome.failure);
  }
}

TEST_F(ReplyLimitsTest, AStalledPeerIsDroppedByTheLowSpeedLimit) {
  const Outcome outcome = fetch(m_server.url("/stall"), m_limits);
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, outcome.code);
  EXPECT_FALSE(outcome.exceeded);
  EXPECT_LT(outcome.seconds, 3.5);
  // The query, which may carry credentials, stays out of the line.
  EXPECT_EQ(0u, outcome.failure.find("The request to " + m_server.url("/stall") + " failed: ")) << outcome.failure;
  EXPECT_EQ(std::string::npos, outcome.failure.find("secret"));
}

TEST_F(ReplyLimitsTest, RepliesWithinTheCapArriveWhole) {
  const Outcome outcome = fetch(m_server.url("/small"), m_limits);
  EXPECT_EQ(CURLE_OK, outcome.code);
  EXPECT_FALSE(outcome.exceeded);
  EXPECT_EQ("{\"ok\": true}", outcome.body);
  // A reply of exactly the cap is still whole.
  const Outcome exact = fetch(m_server.url("/small"), ReplyLimits{5, 100, 1, outcome.body.size()});
  EXPECT_EQ(CURLE_OK, exact.code);
  EXPECT_EQ(outcome.body, exact.body);
}

} // namespace
