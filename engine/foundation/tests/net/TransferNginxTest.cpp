// Downloads from a real nginx on loopback: size request, new and continued
// files, complete and over-long files, missing files, queue order, and a
// cancel that races the writes.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

using foundationtest::crcOf;
using foundationtest::dataOf;
using foundationtest::payload;
using testsupport::LogCapture;
using testsupport::NginxRequest;
using testsupport::NginxServer;
using testsupport::TempDir;
using testsupport::readFile;
using TE = NetworkTransferHandle::TransferError;
namespace fs = boost::filesystem;


// Lists the requests one per line for the failure messages; empty brackets at the end mean that no
// range was asked for.
std::string describe(const std::vector<NginxRequest>& requests) {
  std::string text;
  for (const auto& r : requests)
    text += r.method + " " + r.uri + " " + std::to_string(r.status) + " [" + r.range + "]\n";
  return text;
}

// Each test gets its own nginx, serving www inside a temporary directory, and its own network.
// Downloads are written beside www, not into it, so a written file is never one that nginx serves.
class NginxTransfer : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir.write("www/f1000", m_payload);
    m_dir.write("www/sentinel", "sentinel");
    m_nginx = std::make_unique<NginxServer>(m_dir / "www");
    m_nginx->start();
    m_network = std::make_unique<CURLNetwork>(m_settings);
  }
  // Ends the network while nginx and the temporary directory still exist. A test may have reset it
  // already; a second reset does nothing.
  void TearDown() override { m_network.reset(); }

  std::string url(const std::string& path) const { return m_nginx->url(path); }
  fs::path target(const std::string& name) const { return m_dir / name; }

  // Queues a small download behind everything queued so far and waits for
  // it: transfers run in order, so all earlier ones have ended too.
  void drainQueue() {
    auto sentinel = m_network->queueHTTPGet(url("/sentinel"), 1.0f, false, false);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(sentinel->finishTransfer());
  }

  const std::string m_payload = payload(1000);
  TempDir m_dir;
  std::unique_ptr<NginxServer> m_nginx;
  INIFile m_settings;
  std::unique_ptr<CURLNetwork> m_network;
};

// Follows one download from an empty start: the counters, the file, the checksum and the requests
// must all agree on the same 1000 bytes.
TEST_F(NginxTransfer, NewDownloadIntoAFile) {
  LogCapture log;
  const fs::path file = target("new.bin");
  auto handle = m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, false, true);
  // The slot writes to this local promise, so the test must not end before the slot has run. The
  // return of finishTransfer() is not taken as a sign of that, hence the separate wait below.
  std::promise<std::thread::id> slotThread;
  handle->connectTransferCompleteSlot(
      [&](NetworkTransferHandle&) { slotThread.set_value(std::this_thread::get_id()); });
  ASSERT_TRUE(handle->finishTransfer());
  auto called = slotThread.get_future();
  ASSERT_EQ(called.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The slot belongs to another thread than the one that waits for the transfer, so a slot that
  // touches the caller's data needs its own synchronisation.
  EXPECT_NE(called.get(), std::this_thread::get_id());

  EXPECT_EQ(handle->getErrorCode(), TE::NoError);
  EXPECT_EQ(handle->getTransmittedBytes(), 1000u);
  EXPECT_EQ(handle->getTotalBytesToBeTransmitted(), 1000u);
  EXPECT_FLOAT_EQ(handle->getProgress(), 1.0f);
  EXPECT_EQ(readFile(file), m_payload);
  EXPECT_EQ(handle->getCRC32(), crcOf(m_payload));
  EXPECT_EQ(handle->getCRC32(), utils::calculateCrc32(file));
  // The bytes went to the file, so the handle holds no second copy in memory.
  EXPECT_TRUE(handle->getData().empty());

  const auto requests = m_nginx->requests(2);
  ASSERT_EQ(requests.size(), 2u) << describe(requests);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].uri, "/f1000");
  EXPECT_EQ(requests[1].range, "");

  // The answer's header lines stay out of the log.
  EXPECT_EQ(log.count("ETag"), 0u) << log.out();
  EXPECT_EQ(log.count("Content-Length"), 0u);
  EXPECT_EQ(log.count("Server: nginx"), 0u);
}

// The file already holds 600 of the 1000 bytes, so only the last 400 are fetched, yet the counter
// and the checksum must cover all 1000.
TEST_F(NginxTransfer, ResumeAsksForTheRestAndChecksTheWholeFile) {
  const fs::path file = m_dir.write("part.bin", m_payload.substr(0, 600));
  auto handle = m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, true, true);
  // At least 600 rather than exactly 600: the bytes on disk count from the start, and the transfer
  // may have added some before this line runs.
  EXPECT_GE(handle->getTransmittedBytes(), 600u);
  ASSERT_TRUE(handle->finishTransfer());

  EXPECT_EQ(handle->getTransmittedBytes(), 1000u);
  EXPECT_EQ(readFile(file), m_payload);
  EXPECT_EQ(handle->getCRC32(), crcOf(m_payload));
  const auto requests = m_nginx->requests(2);
  ASSERT_EQ(requests.size(), 2u) << describe(requests);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].range, "bytes=600-");
  // 206 means that the server sent only the range asked for; with 200 it would have sent the whole
  // file.
  EXPECT_EQ(requests[1].status, 206);
}

// With all 1000 bytes on disk, the size request is the only one made for this file.
TEST_F(NginxTransfer, CompleteFileIsSkippedWithoutADownload) {
  LogCapture log;
  const fs::path file = m_dir.write("done.bin", m_payload);
  auto handle = m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, true, true);
  ASSERT_TRUE(handle->finishTransfer());
  // A plain bool is enough here: the transfer has ended, so the slot is called from within
  // connectTransferCompleteSlot() itself.
  bool called = false;
  handle->connectTransferCompleteSlot([&](NetworkTransferHandle&) { called = true; });
  EXPECT_TRUE(called);
  EXPECT_EQ(handle->getCRC32(), crcOf(m_payload));
  // A GET for /f1000 would have to reach nginx before the sentinel. Finding /sentinel as the
  // second request therefore proves that there was none.
  drainQueue();
  m_network.reset();  // every log line of the transfers is written

  EXPECT_EQ(readFile(file), m_payload);
  const auto requests = m_nginx->requests(3);
  // One HEAD for /f1000, then HEAD and GET for the sentinel.
  ASSERT_EQ(requests.size(), 3u) << describe(requests);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].uri, "/f1000");
  EXPECT_EQ(requests[1].uri, "/sentinel");
  EXPECT_EQ(log.count(" will be skipped, because it is already fully downloaded."), 1u);
  EXPECT_EQ(log.count(file.string() + " already downloaded 1000 of 1000 bytes."), 1u);
  EXPECT_EQ(log.count("Transfer completed."), 1u);  // the sentinel's only
}

// The local file has 1000 + 200 = 1200 bytes, more than the remote 1000. It cannot be continued,
// so it is replaced although the call allows a resume, and the 200 extra bytes must be gone
// afterwards.
TEST_F(NginxTransfer, FileLongerThanTheRemoteOneIsFetchedAgainWhole) {
  LogCapture log;
  const fs::path file = m_dir.write("long.bin", m_payload + payload(200, 3));
  auto handle = m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, true, true);
  ASSERT_TRUE(handle->finishTransfer());

  EXPECT_EQ(readFile(file), m_payload);
  EXPECT_EQ(handle->getCRC32(), crcOf(m_payload));
  EXPECT_EQ(handle->getTransmittedBytes(), 1000u);
  const auto requests = m_nginx->requests(2);
  ASSERT_EQ(requests.size(), 2u) << describe(requests);
  EXPECT_EQ(requests[1].method, "GET");
  // No range: a resume would have asked for bytes=1200-, past the end of the remote file.
  EXPECT_EQ(requests[1].range, "");
  EXPECT_EQ(log.count("Filetransfer for the file " + file.string() +
                      " will be reset (i.e. retransfered from the beginning)..."),
            1u);
  const auto counts = log.linesContaining("sizeResult: 0, alreadyDownloaded: 1200, targetFileSize: 1000");
  ASSERT_EQ(counts.size(), 1u);
  // Equality after the search by content shows that the line carries nothing before or after these
  // counts.
  EXPECT_EQ(counts[0], "sizeResult: 0, alreadyDownloaded: 1200, targetFileSize: 1000");
}

// The size request gets a 404, which ends the transfer with an error before any GET; the sentinel
// behind it must still go through.
TEST_F(NginxTransfer, FileMissingOnTheServerFailsWithoutADownload) {
  LogCapture log;
  const fs::path file = target("missing.bin");
  auto handle = m_network->queueHTTPGet(url("/missing"), file.string(), 1.0f, false, false);
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::FileIOError);
  drainQueue();

  const auto requests = m_nginx->requests(3);
  ASSERT_EQ(requests.size(), 3u) << describe(requests);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].status, 404);
  EXPECT_EQ(requests[1].uri, "/sentinel");
  EXPECT_EQ(log.count("Size request for " + file.string() + " resulted in code 2"), 1u);
  EXPECT_EQ(log.count(file.string() + " does not exist on the server! Skipping..."), 1u);
}

// The priorities 0.1, 5 and 1 would give a, c, b in rising order and b, c, a in falling order, so
// the expected a, b, c can come from neither.
TEST_F(NginxTransfer, TransfersRunInQueueOrderWhateverTheirPriority) {
  m_dir.write("www/a", "first");
  m_dir.write("www/b", "second");
  m_dir.write("www/c", "third");
  auto a = m_network->queueHTTPGet(url("/a"), 0.1f, false, false);
  auto b = m_network->queueHTTPGet(url("/b"), 5.0f, false, false);
  auto c = m_network->queueHTTPGet(url("/c"), 1.0f, false, false);
  // Only the last transfer is waited for; that the first two have ended by then is part of what is
  // tested.
  ASSERT_TRUE(c->finishTransfer());
  ASSERT_TRUE(a->hasTransferSucceeded());
  ASSERT_TRUE(b->hasTransferSucceeded());
  EXPECT_EQ(dataOf(*a), "first");
  EXPECT_EQ(dataOf(*b), "second");
  EXPECT_EQ(dataOf(*c), "third");

  // A HEAD and a GET for each of the three files; only the GETs are compared.
  const auto requests = m_nginx->requests(6);
  std::string gets;
  for (const auto& r : requests)
    if (r.method == "GET")
      gets += r.uri;
  EXPECT_EQ(gets, "/a/b/c") << describe(requests);
}

// The reset drops the caller's only reference at once, so the queue has to keep the transfer alive
// itself. With no handle left to wait on, drainQueue() tells when it is over.
TEST_F(NginxTransfer, HandleDroppedByItsCallerIsStillCarriedOut) {
  const fs::path file = target("dropped.bin");
  m_network->queueHTTPGet(url("/f1000"), file.string(), 1.0f, false, false).reset();
  drainQueue();
  EXPECT_EQ(readFile(file), m_payload);
}

TEST_F(NginxTransfer, FailedWriteIsNeverASuccess) {
  // Every write to /dev/full fails (no space left), at the latest when the
  // file is flushed at the end.
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  auto handle = m_network->queueHTTPGet(url("/f1000"), "/dev/full", 1.0f, false, false);
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::FileIOError);
}

// The file has 16 MiB and the rounds cancel from 0, 1, 2, 3 and 4 MiB on, so at least 12 MiB are
// still to come when a threshold is reached. Round 0 does not wait at all.
TEST_F(NginxTransfer, CancelFromAnotherThreadDuringTheWrites) {
  const std::string big = payload(16 << 20, 5);
  m_dir.write("www/big", big);
  for (int round = 0; round < 5; ++round) {
    const fs::path file = target("big" + std::to_string(round) + ".bin");
    auto handle = m_network->queueHTTPGet(url("/big"), file.string(), 1.0f, false, true);
    // Cancel at a different point of the download each round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop also ends when the transfer finishes early or after 30 seconds, so a stalled
    // download cannot hang the test.
    while (handle->getTransmittedBytes() < static_cast<std::uint64_t>(round) * (1u << 20) &&
           !handle->hasTransferFinished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    handle->cancelTransfer();
    // The result is ignored because both outcomes are allowed; the call is there to wait for the
    // end before the file is read.
    handle->finishTransfer();
    // Either the cancel came first, or the download had already ended whole.
    const std::string written = readFile(file);
    if (handle->getErrorCode() == TE::TransferCancelled) {
      // What reached the file is an unbroken first part of the download.
      EXPECT_LE(written.size(), big.size());
      // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of payload on a
      // failure.
      EXPECT_TRUE(written == big.substr(0, written.size())) << "round " << round;
    } else {
      EXPECT_EQ(handle->getErrorCode(), TE::NoError);
      EXPECT_TRUE(written == big) << "round " << round;
    }
  }
  // After five cancels the queue must still carry out a normal download.
  drainQueue();
}

} // namespace
