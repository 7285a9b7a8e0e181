// The community and partner clients against servers that answer without
// bound: each such request fails with the cap in its error line, and the
// client goes on to the next request.

#include "ClientFixture.h"
#include "PartnerFixture.h"

#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <chrono>

namespace servertest {
namespace {

// A community host whose token route turns hostile on request.
class HostileCommunity {
public:
  enum Mode { Plain, Endless, Huge, Bomb };

  HostileCommunity() {
    const std::string bomb = testsupport::gzipOfZeros(80u << 20);
    m_server.server().Get("/services/session/token", [this, bomb](const httplib::Request&, httplib::Response& res) {
      switch (m_mode.load()) {
      case Plain:
        res.set_content("token-1", "text/plain");
        break;
      case Endless:
        // Not a compressible type: a compressor would hold its output back.
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
          const std::string block(64 * 1024, 'x');
          return sink.write(block.data(), block.size());
        });
        break;
      case Huge:
        res.set_content_provider(static_cast<std::size_t>(1000000000000ull), "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   const std::string block(65536, 'x');
                                   return sink.write(block.data(), block.size());
                                 });
        break;
      case Bomb:
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "text/plain");
        break;
      }
    });
    m_server.start();
  }
  void setMode(Mode mode) { m_mode = mode; }
  std::string baseUrl() const { return m_server.baseUrl() + "/"; }

private:
  std::atomic<int> m_mode{Plain};
  testsupport::LoopbackServer m_server;
};

class ClientReplyLimitsTest : public ClientFixture {};

// Only a reply the client never cuts off runs into this bound. Under a
// sanitizer the 64 MiB up to the cap take from most of a minute (address) to
// minutes (thread) on a loaded machine.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kRefusalBoundSeconds = 600.0;
#else
constexpr double kRefusalBoundSeconds = 30.0;
#endif

TEST_F(ClientReplyLimitsTest, CommunityRepliesPastTheCapFailAndTheClientGoesOn) {
  ASSERT_EQ(64u << 20, XLContentServerRequests::s_replyLimits.maxReplyBytes);
  HostileCommunity host;
  auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", host.baseUrl()}});
  ASSERT_EQ("token-1", client->getCSRFToken());
  const struct {
    HostileCommunity::Mode mode;
    const char* name;
  } cases[] = {{HostileCommunity::Endless, "endless"}, {HostileCommunity::Huge, "huge"}, {HostileCommunity::Bomb, "bomb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.setMode(c.mode);
    testsupport::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("", client->getCSRFToken());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kRefusalBoundSeconds);
    EXPECT_EQ(1u, log.count("The reply of " + host.baseUrl() + "services/session/token is larger than 67108864 "
                            "bytes; refused"))
        << log.err();
    host.setMode(HostileCommunity::Plain);
    EXPECT_EQ("token-1", client->getCSRFToken());
  }
}

class PartnerReplyLimitsTest : public PartnerFixture {};

TEST_F(PartnerReplyLimitsTest, AnEndlessLogInReplyFailsTheLogInOnly) {
  testsupport::LoopbackServer hostile;
  testsupport::serveEndless(hostile.server(), "/MyValmora.asmx");
  hostile.start();
  auto client = makeClient(true, "en",
                           {{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"},
                            {"SERVER_COMMUNICATION/COMMUNITY_HOST", hostile.baseUrl() + "/"}});
  testsupport::LogCapture log;
  EXPECT_EQ(LoginFailed, client->login("eva", "pw"));
  EXPECT_EQ(1u, log.count("The reply of " + hostile.baseUrl() + "/MyValmora.asmx is larger than 1048576 bytes; "
                          "refused"))
      << log.err();
}

} // namespace
} // namespace servertest
