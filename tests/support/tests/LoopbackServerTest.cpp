#include "tests/support/LoopbackServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

TEST(LoopbackServer, ServesAndRecordsRequests) {
  testsupport::LoopbackServer server;
  server.serve("/hello", 200, "world", "text/plain");
  server.start();
  ASSERT_GT(server.port(), 0);

  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/hello?a=1&b=2", httplib::Headers{{"Range", "bytes=1-"}});
  ASSERT_TRUE(res);
  // Fixed-body routes honour Range like a real file server.
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->body, "orld");
  EXPECT_FALSE(client.Get("/missing")->status == 200);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/hello");
  EXPECT_EQ(requests[0].query, "a=1&b=2");
  EXPECT_EQ(requests[0].header("Range"), "bytes=1-");
}

// A client that keeps its connection open must not hold the server's end
// up: every answer says it closes the connection, and the server does.
TEST(LoopbackServer, ClosesEachConnectionAfterItsAnswer) {
  testsupport::LoopbackServer server;
  server.serve("/hello", 200, "world", "text/plain");
  server.start();
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  for (int i = 0; i < 2; ++i) {
    auto res = client.Get("/hello");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "world");
    EXPECT_EQ(res->get_header_value("Connection"), "close");
  }
  EXPECT_EQ(server.requestCount(), 2u);
  server.stop();
}

TEST(TestEnvironment, PointsHomeAndXdgIntoItsFolderAndRestores) {
  const char* before = std::getenv("HOME");
  std::string original = before ? before : "";
  boost::filesystem::path folder;
  {
    testsupport::TestEnvironment env;
    folder = env.dir().path();
    EXPECT_EQ(std::getenv("HOME"), env.home().string());
    EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")).rfind(folder.string(), 0), 0u);
    auto file = env.dir().write("a/b.txt", "text");
    EXPECT_EQ(testsupport::readFile(file), "text");
  }
  EXPECT_EQ(std::string(std::getenv("HOME") ? std::getenv("HOME") : ""), original);
  EXPECT_FALSE(boost::filesystem::exists(folder));
}

// A fixture that swaps its environment for a new one (`folders =
// std::make_unique<...>()`) ends the older one first. The variables still
// point into the newer one, and at what they were before once it goes too.
TEST(TestEnvironment, OverlappingEnvironmentsEndedOldestFirstRestoreTheOriginal) {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> original = variable("XDG_CACHE_HOME");
  auto older = std::make_unique<testsupport::TestEnvironment>();
  older->setVariable("KORVANE_TEST_ONLY_OLDER", std::string("older"));
  auto newer = std::make_unique<testsupport::TestEnvironment>();
  const std::string newerCache = (newer->dir() / "xdg-cache").string();
  auto third = std::make_unique<testsupport::TestEnvironment>();
  const std::string thirdCache = (third->dir() / "xdg-cache").string();

  older.reset();
  EXPECT_EQ(variable("XDG_CACHE_HOME"), thirdCache);
  EXPECT_EQ(variable("KORVANE_TEST_ONLY_OLDER"), std::nullopt) << "a variable only the older one set";
  third.reset();
  EXPECT_EQ(variable("XDG_CACHE_HOME"), newerCache);
  newer.reset();
  EXPECT_EQ(variable("XDG_CACHE_HOME"), original);
}
