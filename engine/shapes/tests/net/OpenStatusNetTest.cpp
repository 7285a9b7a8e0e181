// The open-status feed from a loopback server: polling, silent retries and
// a database that closes while the feed server stalls.

#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/fakes/OpenStatusDocuments.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

using namespace shapedbtest;

namespace {

// The path without a query: the server matches on this alone, so a test may append "?feed=30" to
// the URL and still be answered.
const std::string kPath = "/rss/open_status/open_status.php";

std::string settings(unsigned interval, const std::string& url) {
  return "OPENSTATUS_UPDATE_INTERVAL=" + std::to_string(interval) + "\nOPENSTATUS_UPDATE_URL=" + url + "\n";
}

// Looks through the updates recorded so far, so it can be called repeatedly while waiting for the
// poller to deliver one.
bool hasUpdate(TestDatabase& db, ShapeRenderableID icon, unsigned char state) {
  for (const auto& update : db.statusUpdatesSoFar())
    if (update.first == icon && update.second == state)
      return true;
  return false;
}

} // namespace

TEST(OpenStatusNetTest, PolledFeedReachesTheIcons) {
  testsupport::LoopbackServer server;
  server.serve(kPath, 200, fakes::openStatusDocument({{"lift", "17", "1"}}), "text/xml");
  server.start();
  DatabaseFixture f(settings(1, server.url(kPath + "?feed=30")));
  f.database->addStatusIcon(true, 17, 100);
  ASSERT_TRUE(testsupport::waitFor([&] { return hasUpdate(*f.database, 100, 1); }));
  // Later fetches of the same state leave the icon alone.
  ASSERT_TRUE(testsupport::waitFor([&] { return server.requestCount() >= 3; }));
  // Each comparison adds 0 or 1. Counting only after the third request gives repeated fetches the
  // chance to show up as a second update.
  std::size_t ones = 0;
  for (const auto& update : f.database->statusUpdatesSoFar())
    ones += update.second == 1;
  EXPECT_EQ(1u, ones);
  EXPECT_EQ("feed=30", server.requests().front().query);
}

TEST(OpenStatusNetTest, ErrorPagesAndClosedPortsApplyNothing) {
  testsupport::LoopbackServer server;
  server.serve(kPath, 500, "<html><body>Internal Server Error</body></html>", "text/html");
  server.start();
  DatabaseFixture f(settings(1, server.url(kPath)));
  f.database->addStatusIcon(true, 17, 100);
  // A second request shows that the error answer did not end the polling.
  ASSERT_TRUE(testsupport::waitFor([&] { return server.requestCount() >= 2; }));
  // 2 is also what the closed-port case below reads, where no feed can have arrived; an applied
  // page would have changed it.
  EXPECT_EQ(2, f.database->statusOf(true, 17));

  // Nothing listens on the port any more: the poller keeps trying quietly.
  const std::string url = server.url(kPath);
  server.stop();
  DatabaseFixture closed(settings(1, url));
  closed.database->addStatusIcon(true, 17, 100);
  EXPECT_EQ(2, closed.database->statusOf(true, 17));
}

TEST(OpenStatusNetTest, IntervalZeroNeverFetches) {
  testsupport::LoopbackServer server;
  server.serve(kPath, 200, "<open_status/>", "text/xml");
  server.start();
  {
    // The database lives only for this block, so the count below is read after it has closed.
    DatabaseFixture f(settings(0, server.url(kPath)));
  }
  EXPECT_EQ(0u, server.requestCount());
}

TEST(OpenStatusNetTest, ClosingWhileTheServerStallsEndsThePoller) {
  testsupport::LoopbackServer server;
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  // Atomic because the server's handler raises it while the test thread reads it.
  std::atomic<int> arrived{0};
  server.server().Get(kPath, [&](const httplib::Request&, httplib::Response& response) {
    ++arrived;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers spurious wakeups and a request that arrives after the release, which
    // then passes straight through.
    release.wait(lock, [&] { return released; });
    response.set_content("<open_status/>", "text/xml");
  });
  server.start();
  {
    DatabaseFixture f(settings(1, server.url(kPath)));
    // Waits until the handler has been entered; otherwise the database could close before any
    // fetch had started.
    ASSERT_TRUE(testsupport::waitFor([&] { return arrived > 0; }));
    // The fixture closes the database here, with the fetch outstanding.
  }
  {
    // The release comes only after the fixture has closed, so a close that needed the server's
    // answer would hang here instead of passing.
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  release.notify_all();
}
