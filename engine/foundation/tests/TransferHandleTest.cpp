// Transfer handles and the transfer service without a server: result
// mapping, query escaping, the life of a handle before any request, and the
// handling of the part of a file already on disk.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/network/NetworkSettings.h"
#include "engine/foundation/network/CURLTransferHandle.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using testsupport::TempDir;
using testsupport::readFile;
using TE = NetworkTransferHandle::TransferError;

using foundationtest::payload;

} // namespace

TEST(CurlTransferResult, OnlyA2xxAnswerIsASuccess) {
  struct Case {
    int curl;
    long status;
    TE expected;
  };
  // The libcurl code is looked at first: an aborted transfer fails even with status 200. CURLE_OK
  // alone isn't enough either, since libcurl by default also reports it for an answer such as 404.
  const Case cases[] = {
      {CURLE_OK, 200, TE::NoError},
      {CURLE_OK, 206, TE::NoError},
      {CURLE_OK, 204, TE::NoError},
      {CURLE_OK, 100, TE::TransferFailed},
      {CURLE_OK, 304, TE::TransferFailed},
      {CURLE_OK, 403, TE::TransferFailed},
      {CURLE_OK, 404, TE::TransferFailed},
      {CURLE_OK, 499, TE::TransferFailed},
      {CURLE_OK, 500, TE::TransferFailed},  // an error page is no file
      {CURLE_OK, 503, TE::TransferFailed},
      {CURLE_OK, -1, TE::TransferFailed},   // status unreadable
      {CURLE_COULDNT_RESOLVE_HOST, 0, TE::HostNotResolved},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, TE::HostNotResolved},
      {CURLE_REMOTE_FILE_NOT_FOUND, 0, TE::RemoteFileNotFound},
      {CURLE_COULDNT_CONNECT, 0, TE::TransferFailed},
      {CURLE_OPERATION_TIMEDOUT, 0, TE::TransferFailed},  // stalled peer
      {CURLE_ABORTED_BY_CALLBACK, 200, TE::TransferFailed},
      {CURLE_WRITE_ERROR, 200, TE::TransferFailed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(curlTransferResult(c.curl, c.status), c.expected)
        << "curl " << c.curl << ", status " << c.status;
}

TEST(TransferHandle, EscapesQueryParametersInOrder) {
  struct Case {
    std::string url;
    NetworkAPI::Parameters parameters;
    std::string expected;
  };
  // Names and values are escaped byte by byte, so the two bytes C3 A4 become %C3%A4 and an &
  // inside a value can't start a new parameter. No parameters means no question mark, but one with
  // an empty name and value still adds "?=".
  const Case cases[] = {
      {"http://h/p", {}, "http://h/p"},
      {"http://h/p", {{"a", "b c"}, {"x", "1&2"}}, "http://h/p?a=b%20c&x=1%262"},
      {"http://h/p", {{"k y", "\xC3\xA4/="}}, "http://h/p?k%20y=%C3%A4%2F%3D"},
      {"http://h/p", {{"", ""}}, "http://h/p?="},
      // A URL that already carries a query is not treated specially.
      {"http://h/p?z=1", {{"a", "b"}}, "http://h/p?z=1?a=b"},
  };
  for (const Case& c : cases) {
    // Creating the handle sends no request, so the host doesn't have to exist.
    CURLTransferHandle handle(c.url, c.parameters, 1.0f, "", false, false);
    EXPECT_EQ(handle.getURL(), c.expected);
  }
}

TEST(TransferHandle, CancelBeforeTheDownloadEndsItWithoutCallingSlots) {
  CURLTransferHandle handle("http://h/p", {}, 1.0f, "", false, false);
  int errors = 0, completions = 0;
  handle.connectTransferErrorSlot([&](NetworkTransferHandle&) { ++errors; });
  handle.connectTransferCompleteSlot([&](NetworkTransferHandle&) { ++completions; });
  EXPECT_FALSE(handle.hasTransferFinished());
  EXPECT_EQ(handle.getProgress(), 0.0f);

  handle.cancelTransfer();
  EXPECT_EQ(handle.getErrorCode(), TE::TransferCancelled);
  EXPECT_TRUE(handle.isTransferCancelled());
  EXPECT_TRUE(handle.hasTransferFinished());
  EXPECT_TRUE(handle.hasTransferFailed());
  EXPECT_FALSE(handle.hasTransferSucceeded());
  // Has to return at once, since no transfer thread will ever finish this handle.
  EXPECT_FALSE(handle.finishTransfer());
  // Slots connected before the cancel stay silent, unlike the error slot connected below, which
  // runs during the connect call.
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(completions, 0);

  // Later slots: the error slot at once, the completion slot never.
  handle.connectTransferErrorSlot([&](NetworkTransferHandle& h) {
    ++errors;
    EXPECT_EQ(&h, &handle);
  });
  handle.connectTransferCompleteSlot([&](NetworkTransferHandle&) { ++completions; });
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(completions, 0);
  // The handle has already failed, so the slot is called right away, and calling an empty one
  // throws.
  EXPECT_THROW(handle.connectTransferErrorSlot(NetworkTransferHandle::Slot()),
               std::bad_function_call);

  // The first result is final; the transfer thread's later abort changes nothing.
  handle.updateError(TE::TransferFailed);
  EXPECT_EQ(handle.getErrorCode(), TE::TransferCancelled);
  // A result other than zero tells libcurl to abort the transfer.
  EXPECT_NE(handle.progressCallback(100, 10, 0, 0), 0);
}

TEST(TransferHandle, DataOfAnUnfinishedTransferIsRefused) {
  CURLTransferHandle handle("http://h/p", {}, 1.0f, "", false, false);
  try {
    handle.getData();
    FAIL() << "getData returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Trying to get data of incomplete transfer.");
  }
  // Failing also ends the transfer, but the data stays unavailable.
  handle.updateError(TE::HostNotResolved);
  EXPECT_THROW(handle.getData(), std::runtime_error);
}

TEST(TransferHandle, ProgressCountsThePartAlreadyOnDisk) {
  TempDir dir;
  const auto file = dir.write("part.bin", payload(600));
  CURLTransferHandle handle("http://h/p", {}, 1.0f, file.string(), true, false);
  // With resuming on, the 600 bytes already in the file count as transmitted before any request is
  // made.
  EXPECT_EQ(handle.getTransmittedBytes(), 600u);
  EXPECT_EQ(handle.getProgress(), 0.0f);  // no total reported yet
  EXPECT_EQ(handle.progressCallback(0, 0, 0, 0), 0);
  // A total of zero means the size isn't known yet. Dividing the 600 bytes by themselves would
  // wrongly show a finished transfer.
  EXPECT_EQ(handle.getProgress(), 0.0f);
  // libcurl reports the requested rest only.
  EXPECT_EQ(handle.progressCallback(400, 200, 0, 0), 0);
  // The part on disk is added to both numbers: 600 + 200 = 800 bytes done and 600 + 400 = 1000 in
  // total, hence the progress of 0.8.
  EXPECT_EQ(handle.getTransmittedBytes(), 800u);
  EXPECT_EQ(handle.getTotalBytesToBeTransmitted(), 1000u);
  EXPECT_FLOAT_EQ(handle.getProgress(), 0.8f);
}

TEST(TransferHandle, OpeningTheTargetKeepsOrTruncatesThePartOnDisk) {
  TempDir dir;
  const std::string part = payload(600);
  const auto kept = dir.write("kept.bin", part);
  const auto truncated = dir.write("truncated.bin", part);
  {
    // The inner block destroys both handles before the files are checked, so nothing is still open
    // or unwritten at that point.
    CURLTransferHandle resume("http://h/p", {}, 1.0f, kept.string(), true, false);
    CURLTransferHandle restart("http://h/p", {}, 1.0f, truncated.string(), false, false);
    EXPECT_TRUE(resume.hasTargetFile());
    EXPECT_EQ(resume.getTargetFileName(), kept.string());
    EXPECT_EQ(resume.getTransmittedBytes(), 600u);
    EXPECT_EQ(restart.getTransmittedBytes(), 0u);
  }
  EXPECT_EQ(readFile(kept), part);
  // Creating the handle without resuming was enough to empty the file, as no request was ever
  // made.
  EXPECT_EQ(boost::filesystem::file_size(truncated), 0u);
}

TEST(TransferHandle, ChecksumPassCoversThePartOnDisk) {
  TempDir dir;
  const std::string part = payload(600);
  const auto file = dir.write("part.bin", part);
  CURLTransferHandle handle("http://h/p", {}, 1.0f, file.string(), true, true);
  // The checksum pass runs in the background, so its end has to be awaited before the value can be
  // compared.
  handle.waitForCreation();
  EXPECT_TRUE(handle.isCreationCompleted());
  EXPECT_EQ(handle.getCRC32(), utils::calculateCrc32(part.data(), part.size()));

  // Without a target file there is nothing on disk to read, and the pass still has to complete.
  CURLTransferHandle memory("http://h/p", {}, 1.0f, "", false, true);
  memory.waitForCreation();
  EXPECT_EQ(memory.getCRC32(), 0u);  // CRC of nothing
}

TEST(TransferHandle, CancelRacingTheResultEndsTheTransferOnce) {
  struct Case {
    bool toFile;
    TE result;  // what the transfer thread sets
  };
  const Case cases[] = {
      {false, TE::NoError},
      {true, TE::NoError},  // the cancel races the closing of the file
      {false, TE::TransferFailed},
      {true, TE::TransferFailed},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Which call wins depends on the scheduler, so each case is repeated to let both outcomes
    // occur.
    for (int round = 0; round < 100; ++round) {
      const std::string target = c.toFile ? (dir / "race.bin").string() : std::string();
      CURLTransferHandle handle("http://h/p", {}, 1.0f, target, false, false);
      // Atomic, because a slot runs on whichever thread ends the transfer.
      std::atomic<int> completions{0}, errors{0};
      // The slots query the handle: they run without its lock.
      handle.connectTransferCompleteSlot([&](NetworkTransferHandle& h) {
        // The result must already be in place when the slot runs. Otherwise this call would wait
        // for the very thread it is running on.
        EXPECT_TRUE(h.finishTransfer());
        EXPECT_TRUE(h.hasTransferSucceeded());
        ++completions;
      });
      handle.connectTransferErrorSlot([&](NetworkTransferHandle& h) {
        EXPECT_FALSE(h.finishTransfer());
        EXPECT_EQ(h.getErrorCode(), c.result);
        ++errors;
      });
      // Both actions are stored as std::function because two lambdas have different types, and the
      // conditional expressions below need a common one.
      const std::function<void()> finish = [&] { handle.updateError(c.result); };
      const std::function<void()> cancel = [&] { handle.cancelTransfer(); };
      // The thread that starts the race has a head start; they take turns.
      const bool cancelLeads = round % 2 == 1;
      std::atomic<bool> ready{false}, go{false};
      // The thread reports that it is running and then spins, so that its start-up time doesn't
      // decide the race.
      std::thread other([&] {
        ready = true;
        while (!go)
          std::this_thread::yield();
        (cancelLeads ? finish : cancel)();
      });
      while (!ready)
        std::this_thread::yield();
      // This thread goes straight on to its own call while the other one still has to notice the
      // flag, which gives this side the head start.
      go = true;
      (cancelLeads ? cancel : finish)();
      other.join();

      // Whichever came first is the result, and only its slot ran.
      const TE code = handle.getErrorCode();
      // The expectations follow from the code that was actually set, because either order is
      // correct.
      const bool cancelled = code == TE::TransferCancelled;
      if (!cancelled) {
        EXPECT_EQ(code, c.result);
      }
      EXPECT_EQ(handle.phase(), cancelled ? TransferPhase::Cancelled : TransferPhase::Finished);
      EXPECT_EQ(handle.isTransferCancelled(), cancelled);
      EXPECT_EQ(handle.finishTransfer(), code == TE::NoError);
      // A successful result gives one completion and no error, a failed one gives no completion
      // and one error, and a cancel leaves both at 0.
      EXPECT_EQ(completions, code == TE::NoError ? 1 : 0);
      EXPECT_EQ(errors, !cancelled && code != TE::NoError ? 1 : 0);
      // An ended handle is never performed.
      EXPECT_FALSE(handle.beginTransfer());
    }
  }
}

TEST(TransferHandle, CancelDuringTheChecksumPassEndsItAndKeepsThePartOnDisk) {
  TempDir dir;
  // 1 << 20 is 1048576 bytes, enough to make it likely that the pass is still running when it is
  // interrupted.
  const std::string part = payload(1 << 20);
  const auto file = dir.write("part.bin", part);
  for (const bool cancelFirst : {true, false}) {
    // Held by pointer so that the test can choose the moment of destruction.
    auto handle = std::make_unique<CURLTransferHandle>("http://h/p", NetworkAPI::Parameters(),
                                                       1.0f, file.string(), true, true);
    if (cancelFirst) {
      // Cancelling doesn't wait for the pass, so the wait that follows is needed before completion
      // can be checked.
      handle->cancelTransfer();
      handle->waitForCreation();  // the pass stops at its next block
      EXPECT_TRUE(handle->isCreationCompleted());
      EXPECT_EQ(handle->phase(), TransferPhase::Cancelled);
      EXPECT_FALSE(handle->beginTransfer());
      handle->getCRC32();  // of whatever the pass covered; it must not wait for ever
    }
    handle.reset();  // cancels and joins the pass
    // The part on disk may still be needed for resuming, so neither way of ending the pass may
    // change a byte of it.
    EXPECT_EQ(readFile(file), part) << (cancelFirst ? "cancelled" : "destroyed");
  }
}

TEST(TransferHandle, UnopenableTargetFailsAtOnce) {
  TempDir dir;
  // A path below a plain file can't be opened, not even by root.
  const auto blocker = dir.write("file", "x");
  const std::string target = (blocker / "target.bin").string();
  CURLTransferHandle handle("http://h/p", {}, 1.0f, target, true, false);
  // Tells that a target was asked for, not that it could be opened.
  EXPECT_TRUE(handle.hasTargetFile());
  EXPECT_TRUE(handle.hasTransferFailed());
  EXPECT_EQ(handle.getErrorCode(), TE::FileIOError);
  bool called = false;
  // The constructor has already set the error, so the slot runs inside this call.
  handle.connectTransferErrorSlot([&](NetworkTransferHandle&) { called = true; });
  EXPECT_TRUE(called);
}

TEST(NetworkService, ProxyIsNeverEnabled) {
  INIFile settings;
  CURLNetwork network(settings);
  EXPECT_FALSE(network.isProxyEnabled());
  // The call is accepted but has no effect on the reported state.
  network.enableProxy("proxy", 3128, "user", "secret");
  EXPECT_FALSE(network.isProxyEnabled());
  network.disableProxy();
  EXPECT_FALSE(network.isProxyEnabled());
}

TEST(NetworkService, ShutdownOfAnIdleServiceReturns) {
  INIFile settings;
  CURLNetwork network(settings);
  EXPECT_TRUE(network.shutdown());
  // A repeated shutdown has to succeed as well and must not wait for a thread that has already
  // ended.
  EXPECT_TRUE(network.shutdown());
  // After the shutdown nothing is carried out, and nobody waits for ever.
  auto handle = network.queueHTTPGet("http://127.0.0.1:9/x", 1.0f, false, false);
  // The handle is ended with an error although nothing processes the queue any more. Without that,
  // this wait would never return.
  EXPECT_FALSE(handle->finishTransfer());
  EXPECT_EQ(handle->getErrorCode(), TE::TransferFailed);
}

TEST(NetworkService, UnopenableTargetEndsWithFileIOError) {
  TempDir dir;
  const auto blocker = dir.write("file", "x");
  INIFile settings;
  CURLNetwork network(settings);
  auto handle = network.queueHTTPGet("http://127.0.0.1:9/x", (blocker / "t").string(), 1.0f,
                                     false, false);
  EXPECT_FALSE(handle->finishTransfer());
  // The file error was there first and isn't replaced by a connection error.
  EXPECT_EQ(handle->getErrorCode(), TE::FileIOError);
}

TEST(NetworkService, StallLimitComesFromTheSettingUnlessFixed) {
  struct Case {
    const char* text;  // nullptr: key absent
    long seconds;
  };
  // Out-of-range values are moved to the nearest limit: -3 becomes 0, and 999999 becomes one day,
  // 24 * 3600 = 86400 seconds. The case without a key has to come first, because a value stays in
  // the settings once it is written.
  const Case cases[] = {
      {nullptr, 60},  // the default
      {"5", 5},
      {"0", 0},       // off
      {"-3", 0},      // clamped
      {"999999", 24 * 3600},
      {"abc", 60},    // unreadable: error line, default
  };
  INIFile settings;
  CURLDispatchThread dispatch(&settings);  // not launched: no thread, no request
  for (const Case& c : cases) {
    if (c.text)
      settings.setString("NETWORK/TRANSFER_STALL_TIMEOUT", c.text);
    testsupport::LogCapture log;
    // The setting is read on each call, so one dispatch object sees every new value.
    const CURLTransferHandle::StallLimit limit = dispatch.stallLimit();
    EXPECT_EQ(limit.seconds, c.seconds) << (c.text ? c.text : "absent");
    EXPECT_EQ(limit.bytesPerSecond, 1);
    // Only the unreadable text may write an error line. Limiting a value to the range is silent.
    EXPECT_EQ(log.err().empty(), std::string(c.text ? c.text : "") != "abc");
  }
  // Without a store, the setting's default.
  EXPECT_EQ(CURLDispatchThread(nullptr).stallLimit().seconds, 60);
  // The rate comes first and the seconds second. The fixed limit wins over the setting, which
  // still holds the unreadable text of the last case.
  dispatch.setStallLimit({100, 7});
  EXPECT_EQ(dispatch.stallLimit().seconds, 7);
  EXPECT_EQ(dispatch.stallLimit().bytesPerSecond, 100);
}
