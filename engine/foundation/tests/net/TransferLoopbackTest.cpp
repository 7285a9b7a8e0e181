// Downloads from the cpp-httplib loopback server, for the answers nginx
// won't give: error statuses with bodies, no length, a server that ignores
// Range, a slow trickle and a peer that stalls; and names that don't resolve.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/network/NetworkSettings.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using foundationtest::crcOf;
using foundationtest::dataOf;
using foundationtest::payload;
using testsupport::LogCapture;
using testsupport::LoopbackServer;
using testsupport::RecordedRequest;
using testsupport::TempDir;
using testsupport::readFile;
using TE = NetworkTransferHandle::TransferError;
namespace fs = boost::filesystem;


// Lets the handler answer as a server that knows nothing of Range.
void ignoreRange(const httplib::Request& request) {
  // The request object is the server's own, not const: only the handler's
  // view of it is.
  const_cast<httplib::Request&>(request).ranges.clear();
}

class LoopbackTransfer : public ::testing::Test {
protected:
  void SetUp() override {
    auto& s = m_server.server();
    m_server.serve("/forbidden", 403, "no entry");
    m_server.serve("/err", 500, "oops");
    m_server.serve("/nm", 304, "");
    m_server.serve("/f1000", 200, m_payload);
    m_server.serve("/q", 200, "query body");
    // HEAD fails with an empty error answer; so does the GET.
    s.Get("/headfail", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 500;
      if (req.method == "HEAD")
        res.set_header("Content-Length", "0");
      else
        res.set_content("oops", "text/plain");
    });
    // HEAD is refused, GET works.
    s.Get("/nohead", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.method == "HEAD") {
        res.status = 405;
        res.set_header("Content-Length", "0");
      } else {
        res.set_content(m_payload, "application/octet-stream");
      }
    });
    // No length in either answer, and no Range support.
    s.Get("/nolen", [this](const httplib::Request& req, httplib::Response& res) {
      ignoreRange(req);
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= m_payload.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::size_t n = std::min<std::size_t>(
                                             100, m_payload.size() - offset);
                                         sink.write(m_payload.data() + offset, n);
                                         return true;
                                       });
    });
    // A length, but the whole file whatever the Range says.
    s.Get("/norange", [this](const httplib::Request& req, httplib::Response& res) {
      ignoreRange(req);
      res.set_content(m_payload, "application/octet-stream");
    });
    // 1 KiB every 50 ms, 20 KiB in all.
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          20 * 1024, "application/octet-stream",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string block(1024, static_cast<char>('a' + offset / 1024 % 26));
            return !m_release && sink.write(block.data(), block.size());
          });
    });
    // One byte, then nothing until the test ends.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          1000, "application/octet-stream",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0)
              return sink.write("0", 1);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!m_release && std::chrono::steady_clock::now() < end)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
          });
    });
    m_server.start();
    m_network = std::make_unique<CURLNetwork>(m_settings);
  }

  void TearDown() override {
    m_release = true;  // lets the slow handlers end before the server stops
    m_network.reset();
    m_server.stop();
  }

  std::string url(const std::string& path) const { return m_server.url(path); }

  // The server records a request just after answering it, so a test that
  // expects n of them asks for atLeast n (waiting up to ten seconds).
  std::vector<RecordedRequest> requestsTo(const std::string& path, std::size_t atLeast = 0) const {
    std::vector<RecordedRequest> result;
    testsupport::waitFor(
        [&] {
          result.clear();
          for (const auto& r : m_server.requests())
            if (r.path == path)
              result.push_back(r);
          return result.size() >= atLeast;
        },
        10.0);
    return result;
  }

  const std::string m_payload = payload(1000);
  std::atomic<bool> m_release{false};
  TempDir m_dir;
  LoopbackServer m_server;
  INIFile m_settings;
  std::unique_ptr<CURLNetwork> m_network;
};

TEST_F(LoopbackTransfer, StatusTable) {
  struct Case {
    const char* path;
    TE expected;
    const char* warning;  // empty: none expected
  };
  // Only a 2xx answer is a file; an error page (500) is not one either.
  const Case cases[] = {
      {"/f1000", TE::NoError, ""},
      {"/forbidden", TE::TransferFailed, "Got response code 403"},
      {"/nm", TE::TransferFailed, "Got response code 304"},
      {"/err", TE::TransferFailed, "Got response code 500"},
      {"/missing", TE::FileIOError, ""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto handle = m_network->queueHTTPGet(url(c.path), 1.0f, false, false);
    handle->finishTransfer();
    EXPECT_EQ(handle->getErrorCode(), c.expected) << c.path;
    if (*c.warning) {
      // The warning follows the result; wait for the queue to move on.
      m_network->queueHTTPGet(url("/f1000"), 1.0f, false, false)->finishTransfer();
      EXPECT_EQ(log.count(c.warning), 1u) << c.path << "\n" << log.err();
    }
  }
}

TEST_F(LoopbackTransfer, OfflineEveryTransferFailsAtOnceWithoutARequest) {
  CURLNetwork offline(m_settings, true);
  const fs::path target = m_dir.path() / "offline.bin";
  auto plain = offline.queueHTTPGet(url("/f1000"), 1.0f, false, false);
  auto toFile = offline.queueHTTPGet(url("/f1000"), target.string(), 1.0f, false, true);
  for (const auto& handle : {plain, toFile}) {
    EXPECT_TRUE(handle->hasTransferFinished());
    EXPECT_FALSE(handle->finishTransfer());
    EXPECT_EQ(handle->getErrorCode(), TE::TransferFailed);
  }
  // The offline handles failed as they were made, on no thread; the server,
  // which records the online request, saw nothing else.
  ASSERT_TRUE(m_network->queueHTTPGet(url("/q"), 1.0f, false, false)->finishTransfer());
  requestsTo("/q", 1);
  EXPECT_TRUE(requestsTo("/f1000").empty());
}

TEST_F(LoopbackTransfer, MissingFileIsNeverFetched) {
  auto handle = m_network->queueHTTPGet(url("/missing"), 1.0f, false, false);
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::FileIOError);
  // Transfers run in order: once the next one is done, a GET would be too.
  ASSERT_TRUE(m_network->queueHTTPGet(url("/f1000"), 1.0f, false, false)->finishTransfer());
  requestsTo("/f1000", 2);
  const auto requests = requestsTo("/missing", 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "HEAD");
}

TEST_F(LoopbackTransfer, ErrorAnswerLeavesThePartOnDiskAlone) {
  const std::string part = m_payload.substr(0, 600);
  const fs::path file = m_dir.write("part.bin", part);
  auto handle = m_network->queueHTTPGet(url("/err"), file.string(), 1.0f, true, true);
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::TransferFailed);
  EXPECT_EQ(readFile(file), part);  // neither truncated nor "oops" appended
}

TEST_F(LoopbackTransfer, ErrorAnswerToTheSizeRequestIsNoEmptyFile) {
  const fs::path file = m_dir / "new.bin";
  auto handle = m_network->queueHTTPGet(url("/headfail"), file.string(), 1.0f, false, false);
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::TransferFailed);
  EXPECT_EQ(fs::file_size(file), 0u);  // and no error page in it

  // A server that refuses HEAD but serves GET still delivers the file.
  const fs::path other = m_dir / "nohead.bin";
  auto served = m_network->queueHTTPGet(url("/nohead"), other.string(), 1.0f, false, true);
  EXPECT_TRUE(served->finishTransfer());
  EXPECT_EQ(readFile(other), m_payload);
  EXPECT_EQ(served->getCRC32(), crcOf(m_payload));
}

TEST_F(LoopbackTransfer, AnswerWithoutALength) {
  auto memory = m_network->queueHTTPGet(url("/nolen"), 1.0f, false, true);
  ASSERT_TRUE(memory->finishTransfer());
  EXPECT_EQ(dataOf(*memory), m_payload);
  EXPECT_EQ(memory->getCRC32(), crcOf(m_payload));
  EXPECT_EQ(memory->getTransmittedBytes(), 1000u);
  EXPECT_EQ(memory->getProgress(), 0.0f);  // no total was ever reported
}

TEST_F(LoopbackTransfer, ServerThatIgnoresRangeGetsTheFileRewrittenNotAppended) {
  for (const char* path : {"/norange", "/nolen"}) {
    LogCapture log;
    const fs::path file = m_dir.write(std::string("part") + path, m_payload.substr(0, 600));
    auto handle = m_network->queueHTTPGet(url(path), file.string(), 1.0f, true, true);
    ASSERT_TRUE(handle->finishTransfer()) << path;
    EXPECT_EQ(readFile(file), m_payload) << path;
    EXPECT_EQ(handle->getCRC32(), crcOf(m_payload)) << path;
    EXPECT_EQ(handle->getTransmittedBytes(), 1000u) << path;
    const auto requests = requestsTo(path, 2);
    ASSERT_EQ(requests.size(), 2u) << path;
    EXPECT_EQ(requests[1].header("Range"), "bytes=600-") << path;
    EXPECT_EQ(log.count("Server ignored the range request for " + file.string()), 1u) << path;
  }
}

TEST_F(LoopbackTransfer, RangeHonouredByTheServerIsAppended) {
  const fs::path file = m_dir.write("part.bin", m_payload.substr(0, 600));
  auto handle = m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, true, true);
  ASSERT_TRUE(handle->finishTransfer());
  EXPECT_EQ(readFile(file), m_payload);
  EXPECT_EQ(handle->getCRC32(), crcOf(m_payload));
}

TEST_F(LoopbackTransfer, QueryParametersAreEscapedAndTheBodyKept) {
  auto handle = m_network->queueHTTPGet(url("/q"), {{"a", "b c"}, {"x", "1&2"}}, 1.0f, false,
                                        false);
  EXPECT_EQ(handle->getURL(), url("/q") + "?a=b%20c&x=1%262");
  ASSERT_TRUE(handle->finishTransfer());
  EXPECT_EQ(dataOf(*handle), "query body");
  const auto requests = requestsTo("/q", 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].query, "a=b%20c&x=1%262");
}

TEST_F(LoopbackTransfer, CancelInTheMiddleOfADownload) {
  int errors = 0, completions = 0;
  auto handle = m_network->queueHTTPGet(url("/slow"), 1.0f, false, false);
  handle->connectTransferErrorSlot([&](NetworkTransferHandle&) { ++errors; });
  handle->connectTransferCompleteSlot([&](NetworkTransferHandle&) { ++completions; });
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return handle->getTransmittedBytes() > 0 || handle->hasTransferFinished(); }));
  EXPECT_THROW(handle->getData(), std::runtime_error);

  handle->cancelTransfer();
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::TransferCancelled);
  // The service goes on with the next transfer.
  EXPECT_TRUE(m_network->queueHTTPGet(url("/f1000"), 1.0f, false, false)->finishTransfer());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(completions, 0);
  handle->connectTransferErrorSlot([&](NetworkTransferHandle&) { ++errors; });
  EXPECT_EQ(errors, 1);
}

TEST_F(LoopbackTransfer, DestroyingTheServiceFinishesTheRunningDownloadAndDropsTheRest) {
  auto running = m_network->queueHTTPGet(url("/slow"), 1.0f, false, false);
  auto waiting1 = m_network->queueHTTPGet(url("/f1000"), 1.0f, false, false);
  auto waiting2 = m_network->queueHTTPGet(url("/q"), 1.0f, false, false);
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return running->getTransmittedBytes() > 0 || running->hasTransferFinished(); }));

  m_network.reset();
  ASSERT_TRUE(running->hasTransferFinished());
  EXPECT_EQ(running->getErrorCode(), TE::NoError);
  EXPECT_EQ(dataOf(*running).size(), 20u * 1024u);
  // Dropped transfers end as cancelled, so nobody waits on them for ever.
  EXPECT_FALSE(waiting1->finishTransfer());
  EXPECT_EQ(waiting1->getErrorCode(), TE::TransferCancelled);
  EXPECT_FALSE(waiting2->finishTransfer());
  EXPECT_TRUE(requestsTo("/f1000").empty());
  EXPECT_TRUE(requestsTo("/q").empty());
}

TEST_F(LoopbackTransfer, StalledPeerFailsAndTheQueueMovesOn) {
  LogCapture log;
  // Below 1 byte/s for 1 s fails; the setting is read for each transfer.
  m_settings.set(SETTING_NETWORK_TRANSFER_STALL_TIMEOUT, 1);
  auto stalled = m_network->queueHTTPGet(url("/stall"), 1.0f, false, false);
  auto next = m_network->queueHTTPGet(url("/f1000"), 1.0f, false, false);
  EXPECT_FALSE(stalled->finishTransfer());
  EXPECT_EQ(stalled->getErrorCode(), TE::TransferFailed);
  ASSERT_TRUE(next->finishTransfer());
  EXPECT_EQ(dataOf(*next), m_payload);
  EXPECT_EQ(log.count("Transfer of " + url("/stall") + " stalled"), 1u) << log.err();
}

TEST_F(LoopbackTransfer, HostThatDoesNotResolve) {
  const std::string part = m_payload.substr(0, 600);
  const fs::path file = m_dir.write("part.bin", part);
  auto intoFile = m_network->queueHTTPGet("http://nohost.invalid/f1000", file.string(), 1.0f,
                                          true, true);
  auto intoMemory = m_network->queueHTTPGet("http://nohost.invalid/f1000", 1.0f, false, false);
  EXPECT_FALSE(intoFile->finishTransfer());
  EXPECT_EQ(intoFile->getErrorCode(), TE::HostNotResolved);
  EXPECT_FALSE(intoMemory->finishTransfer());
  EXPECT_EQ(intoMemory->getErrorCode(), TE::HostNotResolved);
  // A failed size request keeps the part already downloaded.
  EXPECT_EQ(readFile(file), part);
}

} // namespace
