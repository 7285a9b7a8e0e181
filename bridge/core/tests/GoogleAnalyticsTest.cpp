// Usage analytics against a loopback collector: nothing is sent without a
// configured endpoint or before start(), the session's first and last hits,
// the parameters and their order, and stop() with a silent collector.

#include "bridge/core/GoogleAnalytics.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/support/bridge/EventLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using qmlbridge::GoogleAnalytics;

namespace {

class GoogleAnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    collector.start();
    GoogleAnalytics::setCollectionEndpoint(QUrl(QString::fromStdString(collector.endpoint())));
  }
  void TearDown() override {
    GoogleAnalytics::setCollectionEndpoint(QUrl());
    GoogleAnalytics::setStopTimeout(250);
  }
  bool hitsArrived(std::size_t count) {
    return bridgetest::processEventsUntil([&] { return collector.hits().size() >= count; });
  }
  // Starts a session the collector leaves unanswered and stops it; the
  // milliseconds until the stopped signal counted `stops`, or -1 without it.
  qint64 stopUnanswered(GoogleAnalytics& analytics, QSignalSpy& stopped, int stops) {
    collector.setSilent(true);
    analytics.start("cid", "UA-1", "app");
    if (!hitsArrived(1))
      return -1;
    QElapsedTimer clock;
    clock.start();
    analytics.stop();
    const bool done = bridgetest::processEventsUntil([&] { return stopped.count() == stops; });
    const qint64 elapsed = clock.elapsed();
    collector.setSilent(false);
    return done ? elapsed : -1;
  }
  std::string deviceParameters() const {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return "sc=start&sr=" + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
           "&ul=" + QLocale::system().name().replace('_', '-').toLower().toStdString() + "&av=2.5.0.2";
  }

  fakes::AnalyticsCollector collector;
};

} // namespace

TEST_F(GoogleAnalyticsTest, ASessionSendsStartupEventsAndShutdownInOrder) {
  GoogleAnalytics analytics;
  analytics.setScreen("region alps"); // before start: stored, not sent
  analytics.postEvent("menu", "open");
  for (int i = 0; i < 10; ++i)
    bridgetest::processEvents();
  EXPECT_TRUE(collector.hits().empty());

  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.start("cid", "UA-1", "app");
  EXPECT_TRUE(analytics.active());
  analytics.postEvent("community", "logOut");
  analytics.postEvent("community", "logIn", "premium", 0);
  analytics.postPage("welcome.qml");
  analytics.stop();
  EXPECT_FALSE(analytics.active());
  ASSERT_TRUE(hitsArrived(5));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return stopped.count() == 1; }));

  auto hits = collector.hits();
  ASSERT_EQ(hits.size(), 5u);
  std::vector<std::string> bodies;
  for (const auto& hit : hits) {
    EXPECT_EQ(hit.contentType, "application/x-www-form-urlencoded");
    bodies.push_back(hit.body);
  }
  // Requests may arrive in any order over several connections.
  std::sort(bodies.begin(), bodies.end());
  const std::string common = "v=1&tid=UA-1&cid=cid";
  std::vector<std::string> expected{
      "cd=startup&" + common + "&t=screenview&an=app&" + deviceParameters(),
      "cd=shutdown&" + common + "&t=screenview&an=app&sc=end",
      "ec=community&ea=logOut&" + common + "&t=event&an=app&cd=region alps",
      "ec=community&ea=logIn&el=premium&ev=0&" + common + "&t=event&an=app&cd=region alps",
      "dl=welcome.qml&" + common + "&t=pageview&an=app&cd=region alps",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);

  // A new session starts with a new startup hit.
  analytics.start("cid", "UA-1", "app");
  ASSERT_TRUE(hitsArrived(6));
  EXPECT_EQ(collector.hits().back().body, "cd=startup&" + common + "&t=screenview&an=app&" + deviceParameters());
}

TEST_F(GoogleAnalyticsTest, StopWithoutSessionSaysStoppedAtOnceAndASilentCollectorAfterTheTimeout) {
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.stop();
  EXPECT_EQ(stopped.count(), 1);

  EXPECT_GE(stopUnanswered(analytics, stopped, 2), 200);
  for (int i = 0; i < 50; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(stopped.count(), 2) << "the late replies say nothing more";
}

TEST_F(GoogleAnalyticsTest, StopWithoutATimeOutGivesASilentCollectorTheConfiguredTime) {
  EXPECT_EQ(GoogleAnalytics::stopTimeout(), 250);
  GoogleAnalytics::setStopTimeout(1000);
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  EXPECT_GE(stopUnanswered(analytics, stopped, 1), 950);
}

TEST(GoogleAnalyticsWithoutEndpoint, SendsNothing) {
  fakes::AnalyticsCollector collector;
  collector.start();
  GoogleAnalytics::setCollectionEndpoint(QUrl());
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.start("cid", "UA-1", "app");
  analytics.postEvent("os", "Linux");
  analytics.stop();
  EXPECT_EQ(stopped.count(), 1) << "nothing in flight: closing does not wait";
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_TRUE(collector.hits().empty());
}
