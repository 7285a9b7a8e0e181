/*
 * Checks the state a client connection carries: its defaults, the language, the traffic counters
 * and their texts, and the HTTP switch that creates and drops the codec. The protocol prefix and
 * version text are derived from the same flags, and a peer's version text is checked against them.
 * ProxyInformation and ConnectionError are covered as well. Each test builds its own objects; the
 * log threshold is process-wide, so the test that changes it puts it back.
 */
#include "engine/streaming/ConnectionData.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/ConnectionListener.h"
#include "engine/streaming/HttpCodec.h"
#include "engine/streaming/ProxyInformation.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace korvaneNet;

TEST(ConnectionData, InitialValues) {
  // The session start comes from the clock during construction. Reading the clock before and after
  // gives bounds that hold even if the second changes in between.
  const std::time_t before = std::time(nullptr);
  ClientConnectionData data;
  const std::time_t after = std::time(nullptr);
  EXPECT_FALSE(data.isServer());
  EXPECT_FALSE(data.isHttp());
  EXPECT_EQ(nullptr, data.getHttpCodec());
  EXPECT_FALSE(data.m_stateless);
  EXPECT_TRUE(data.m_keepAlive);
  EXPECT_FALSE(data.m_reconnectAfterTransfer);
  // One byte per version part, so this is 1.1.1.1.
  EXPECT_EQ(data.m_protocolVersion, 0x01010101u);
  EXPECT_TRUE(data.getLanguageName().empty());
  EXPECT_TRUE(data.m_proxyHost.empty());
  EXPECT_TRUE(data.m_localDatasetNames.empty());
  EXPECT_GE(data.m_sessionStart, before);
  EXPECT_LE(data.m_sessionStart, after);
  EXPECT_EQ(data.getStatString(data.m_sessionStart), "q0r0c0g0s0t0+0");
}

TEST(ConnectionData, LanguageIsSetOnce) {
  ClientConnectionData data;
  data.setLanguageName("de");
  // Setting the same language again is accepted; only a different one raises.
  data.setLanguageName("de");
  EXPECT_EQ(data.getLanguageName(), "de");
  try {
    data.setLanguageName("en");
    ADD_FAILURE();
  } catch (const ConnectionError& e) {
    EXPECT_EQ(e.getCode(), 0);
    EXPECT_FALSE(e.getRetry());
    EXPECT_STREQ(e.what(), "language change de->en, while already initialized. Currently unsupported.");
  }
  // The refused change must leave the first language in place.
  EXPECT_EQ(data.getLanguageName(), "de");
}

TEST(ConnectionData, StatisticsString) {
  ClientConnectionData data;
  data.m_requests = 12;
  data.m_resources = 10;
  data.m_cached = 2;
  data.m_receivedBytes = 10240;
  data.m_sentBytes = 512;
  data.m_connects = 1;
  // The time to report is passed in, so 65 seconds can be tested without waiting. The letters
  // stand for requests, resources, cached, bytes received, bytes sent and seconds, and the number
  // after the plus sign is the connects.
  EXPECT_EQ(data.getStatString(data.m_sessionStart + 65), "q12r10c2g10240s512t65+1");
}

// The counters have 32 bits and stop at 4294967295 instead of wrapping. 4294967000 + 295 reaches
// that limit exactly, while one more would wrap to 0. In the last row the added amount itself
// exceeds 32 bits: cut down to 32 bits it would be 0 and the counter would stay at 1.
TEST(ConnectionData, ByteCountsSaturate) {
  const struct {
    std::uint32_t start;
    std::uint64_t add;
    std::uint32_t result;
  } cases[] = {
      {0, 100, 100},
      {4294967000u, 295, 4294967295u},
      {4294967000u, 296, 4294967295u},
      {4294967295u, 1, 4294967295u},
      {1, 0x100000000ull, 4294967295u},
  };
  for (const auto& c : cases) {
    ClientConnectionData data;
    data.m_receivedBytes = c.start;
    data.m_sentBytes = c.start;
    data.addReceivedBytes(c.add);
    data.addSentBytes(c.add);
    EXPECT_EQ(data.m_receivedBytes, c.result) << c.start << "+" << c.add;
    EXPECT_EQ(data.m_sentBytes, c.result) << c.start << "+" << c.add;
  }
}

TEST(ConnectionData, DumpStatsWritesOneLevelZeroLine) {
  ClientConnectionData data;
  data.m_requests = 3;
  data.m_resources = 2;
  data.m_cached = 1;
  // One byte short of a kiB shows as 0kiB, because the text rounds down.
  data.m_sentBytes = 1023;
  data.m_receivedBytes = 4096;
  data.m_connects = 2;
  EXPECT_EQ(data.getStatsText(), "Statistics for ended session:\nrequests : 3\nresources: 2\n"
                                 "cached   : 1\nsent     : 0kiB\nreceived : 4kiB\nconnects : 2");
  // The statistics are logged at level 0, so they must appear even with the threshold at its
  // lowest value used here.
  const int saved = DEBUG_INFO_LEVEL.exchange(0);
  {
    testsupport::LogCapture log;
    data.dumpStats();
    EXPECT_EQ(log.count("[i 0] Statistics for ended session:"), 1u);
    EXPECT_NE(log.out().find("sent     : 0kiB"), std::string::npos);
  }
  DEBUG_INFO_LEVEL = saved;
}

TEST(ProxyInformation, FromConnectionData) {
  ClientConnectionData data;
  // A port alone does not enable the proxy; a host name is what switches it on.
  data.m_proxyPort = 3128;
  ProxyInformation none = ProxyInformation::fromConnectionData(&data);
  EXPECT_FALSE(none.enabled);
  EXPECT_TRUE(none.host.empty());
  data.m_proxyHost = "proxy.local";
  ProxyInformation proxy = ProxyInformation::fromConnectionData(&data);
  EXPECT_TRUE(proxy.enabled);
  EXPECT_EQ(proxy.host, "proxy.local");
  EXPECT_EQ(proxy.port, 3128);
  EXPECT_FALSE(proxy.authenticate);
  EXPECT_TRUE(proxy.user.empty() && proxy.password.empty() && proxy.domain.empty());
}

TEST(ConnectionError, CarriesCodeAndRetry) {
  ConnectionError error("Timeout occurred", 200);
  EXPECT_EQ(error.getCode(), 200);
  EXPECT_FALSE(error.getRetry());
  error.setRetry(true);
  EXPECT_TRUE(error.getRetry());
  // Code that catches only std::runtime_error must still get the message.
  const std::runtime_error& base = error;
  EXPECT_STREQ(base.what(), "Timeout occurred");
  EXPECT_EQ(ConnectionListener::CREATING_TERRAIN_DATASET, 3);
}

TEST(ConnectionData, HttpCodecLivesExactlyWhileTheFlagIsOn) {
  ClientConnectionData data;
  data.setHttp(true);
  HttpCodec* codec = data.getHttpCodec();
  // Stops the test here on null, since the next line dereferences the codec.
  ASSERT_NE(nullptr, codec);
  EXPECT_EQ(&data, codec->connection());
  data.setHttp(true);
  EXPECT_EQ(codec, data.getHttpCodec()); // switching on twice keeps the one codec
  EXPECT_TRUE(data.isHttp());
  data.setHttp(false);
  EXPECT_FALSE(data.isHttp());
  EXPECT_EQ(nullptr, data.getHttpCodec());
  data.setHttp(false);
  EXPECT_EQ(nullptr, data.getHttpCodec());
  // Only the presence of a codec is checked, not a changed address, because a new object may be
  // placed where the old one was.
  data.setHttp(true);
  EXPECT_NE(nullptr, data.getHttpCodec());
}

// The collection and the language enter the prefix only for stateless HTTP; stateful HTTP has just
// the host, and binary framing has no prefix at all.
TEST(ConnectionData, ProtocolTextFollowsTheFraming) {
  const struct {
    bool http, stateless;
    const char* prefix;
    const char* version;
  } cases[] = {
      {true, true, "http://h/c/de", "korvaneClient1.1.1.1(stateless HTTP)"},
      {true, false, "http://h", "korvaneClient1.1.1.1(stateful HTTP)"},
      {false, true, "", "korvaneClient1.1.1.1(stateless binary)"},
      {false, false, "", "korvaneClient1.1.1.1(stateful binary)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ClientConnectionData data;
    data.setHttp(c.http);
    data.m_stateless = c.stateless;
    data.m_serverHost = "h";
    data.m_collectionId = "c";
    data.setLanguageName("de");
    EXPECT_EQ(c.prefix, data.getProtocolPrefix());
    EXPECT_EQ(c.version, data.getProtocolVersionString());
  }
}

TEST(ConnectionData, VersionCheckTakesThePeersVersion) {
  ClientConnectionData data;
  data.setHttp(true);
  data.m_stateless = false;
  EXPECT_TRUE(data.getProtocolVersion("korvaneClient2.0.10.1(stateful HTTP)"));
  EXPECT_EQ(0x02000a01u, data.m_protocolVersion);
  data.setHttp(false);
  try {
    data.getProtocolVersion("korvaneClient1.1.1.1(stateful HTTP)");
    ADD_FAILURE();
  } catch (const ConnectionError& e) {
    EXPECT_EQ(256, e.getCode());
    EXPECT_STREQ("Version mismatch: request is HTTP but version does not indicate so.", e.what());
  }
}
