// The user-name directory and its fetching thread, with a fetch of the
// test's own in place of the community service.

#include "engine/server/XLContentUserNames.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace server_communication;

Json::Value users(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  in >> value;
  return value;
}

struct Counting : UsersRetrievedCallback {
  std::atomic<int> calls{0};
  void onUsersRetrieved() override { ++calls; }
};

TEST(XLContentUserNames, AMalformedListKeepsTheUsersBeforeItAndTellsNobody) {
  XLContentUserNames names([] { return true; });
  Counting receiver;
  names.setReceiver(&receiver);
  names.merge(users(R"([{"uid":"3","name":"cy"}])"));
  EXPECT_EQ(receiver.calls, 1);
  names.merge(users(R"([{"uid":"3","name":"cy"}])"));
  EXPECT_EQ(receiver.calls, 1) << "nothing new, nothing to tell";
  EXPECT_THROW(names.merge(users(R"([{"uid":"4","name":"di"},{"uid":"x","name":"ed"}])")), std::exception);
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(names.name(4), "di");
  EXPECT_EQ(names.names(), (std::vector<std::string>{"cy", "di"}));
  EXPECT_EQ(names.uid("di"), 4u);
  EXPECT_EQ(names.uid("DI"), InvalidUID);
}

TEST(XLContentUserNames, OneThreadFetchesUntilAFetchSucceeds) {
  std::atomic<int> fetches{0}, running{0}, overlapped{0};
  // The fetches wait until both requests are in, so that the second one
  // meets the first still running, however late this thread gets the CPU.
  std::atomic<bool> bothAsked{false};
  XLContentUserNames names([&] {
    while (!bothAsked)
      std::this_thread::yield();
    if (running.fetch_add(1) != 0)
      ++overlapped;
    const bool done = fetches.fetch_add(1) >= 2;
    --running;
    return done;
  });
  names.setRetryPause(std::chrono::milliseconds(1));
  names.request();
  names.request();
  bothAsked = true;
  ASSERT_TRUE(testsupport::waitFor([&] { return fetches >= 3; }));
  EXPECT_TRUE(testsupport::holdsFor([&] { return fetches == 3; }, 0.05)) << "fetched after a success";
  EXPECT_EQ(overlapped, 0);
  // A later request fetches again: names may have been added since.
  names.request();
  ASSERT_TRUE(testsupport::waitFor([&] { return fetches == 4; }));
}

TEST(XLContentUserNames, StopWakesTheThreadFromItsPauseAndRefusesLaterStarts) {
  std::atomic<int> fetches{0};
  XLContentUserNames names([&] {
    ++fetches;
    return false;
  });
  names.setRetryPause(std::chrono::hours(1));
  names.request();
  ASSERT_TRUE(testsupport::waitFor([&] { return fetches == 1; }));
  const auto start = std::chrono::steady_clock::now();
  names.stop();
  EXPECT_LT(testsupport::secondsSince(start), 30.0);
  names.request();
  EXPECT_TRUE(testsupport::holdsFor([&] { return fetches == 1; }, 0.05));
}

} // namespace
