// Usage analytics against a loopback collector: nothing is sent without a
// configured endpoint or before start(), the session's first and last hits,
// the parameters and their order, and stop() with a silent collector.

#include "app/common/StartupOptions.h"
#include "bridge/core/GoogleAnalytics.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Restore.h"
#include "tests/support/bridge/EventLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>

using qmlbridge::GoogleAnalytics;

namespace {

// Runs analytics sessions against a local collector and compares what it received with the exact
// request bodies. The endpoint and the stop timeout are static in GoogleAnalytics, so they outlive
// each analytics object: the fixture sets the endpoint before a test and resets both afterwards,
// while tests outside the fixture clear the endpoint themselves. Hits and the stopped signal can
// depend on the event loop, so a test pumps it before it reads the collector, and pumps it for a
// while before it claims that nothing came.
class GoogleAnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    collector.start();
    GoogleAnalytics::setCollectionEndpoint(QUrl(QString::fromStdString(collector.endpoint())));
  }
  // An empty URL leaves no endpoint configured for whatever test runs next. 250 is the timeout
  // another test expects to find, so a test that raised it to 1000 must not leave it so.
  void TearDown() override {
    GoogleAnalytics::setCollectionEndpoint(QUrl());
    GoogleAnalytics::setStopTimeout(250);
  }
  // True as soon as at least `count` hits are in since the collector was made, so callers that
  // need an exact number check the size as well.
  bool hitsArrived(std::size_t count) {
    return bridgetest::processEventsUntil([&] { return collector.hits().size() >= count; });
  }
  // Starts a session the collector leaves unanswered and stops it; the
  // milliseconds until the stopped signal counted `stops`, or -1 without it.
  qint64 stopUnanswered(GoogleAnalytics& analytics, QSignalSpy& stopped, int stops) {
    // Silence comes before start(), else the startup hit could be answered and stop() would have
    // nothing to wait for.
    collector.setSilent(true);
    analytics.start("cid", "UA-1", "app");
    // The request must have reached the collector before the clock runs, so that the time measured
    // is the wait in stop() and not the sending.
    if (!hitsArrived(1))
      return -1;
    QElapsedTimer clock;
    clock.start();
    analytics.stop();
    // `stops` is the spy's running total, not the signals of this call: a caller that has already
    // seen one passes 2.
    const bool done = bridgetest::processEventsUntil([&] { return stopped.count() == stops; });
    const qint64 elapsed = clock.elapsed();
    // The time is taken already, so answers released from here on cannot change the result.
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
  // A request sent by mistake needs the event loop to arrive; without these rounds the empty check
  // would pass too early to mean anything.
  for (int i = 0; i < 10; ++i)
    bridgetest::processEvents();
  EXPECT_TRUE(collector.hits().empty());

  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.start("cid", "UA-1", "app");
  EXPECT_TRUE(analytics.active());
  // The two events differ in their optional parts: without a label and value the body has no el
  // and ev, while a value of 0 that was given is still sent as ev=0.
  analytics.postEvent("community", "logOut");
  analytics.postEvent("community", "logIn", "premium", 0);
  analytics.postPage("welcome.qml");
  // Called before the event loop has run since start(), so the hits still under way must arrive
  // all the same: startup, two events, one page and shutdown make five.
  analytics.stop();
  EXPECT_FALSE(analytics.active());
  ASSERT_TRUE(hitsArrived(5));
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return stopped.count() == 1; }));

  auto hits = collector.hits();
  // hitsArrived() accepts more than five, so the exact number is checked here.
  ASSERT_EQ(hits.size(), 5u);
  std::vector<std::string> bodies;
  for (const auto& hit : hits) {
    EXPECT_EQ(hit.contentType, "application/x-www-form-urlencoded");
    bodies.push_back(hit.body);
  }
  // Requests may arrive in any order over several connections.
  std::sort(bodies.begin(), bodies.end());
  const std::string common = "v=1&tid=UA-1&cid=cid";
  // Each body begins with the hit's own parameters, then the common ones, then the type and the
  // application name. The screen stored before start() appears as cd in the events and the page,
  // while startup and shutdown carry their own names there.
  std::vector<std::string> expected{
      "cd=startup&" + common + "&t=screenview&an=app&" + deviceParameters(),
      "cd=shutdown&" + common + "&t=screenview&an=app&sc=end",
      "ec=community&ea=logOut&" + common + "&t=event&an=app&cd=region alps",
      "ec=community&ea=logIn&el=premium&ev=0&" + common + "&t=event&an=app&cd=region alps",
      "dl=welcome.qml&" + common + "&t=pageview&an=app&cd=region alps",
  };
  // Sorted like the received bodies, so the comparison ignores arrival order but still notices a
  // missing, doubled or changed hit.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);

  // A new session starts with a new startup hit.
  analytics.start("cid", "UA-1", "app");
  // Five hits of the first session and the new startup make six, and the newest is the last in the
  // list.
  ASSERT_TRUE(hitsArrived(6));
  EXPECT_EQ(collector.hits().back().body, "cd=startup&" + common + "&t=screenview&an=app&" + deviceParameters());
}

TEST_F(GoogleAnalyticsTest, StopWithoutSessionSaysStoppedAtOnceAndASilentCollectorAfterTheTimeout) {
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.stop();
  // No event loop runs between stop() and this check, so the signal has to come from within the
  // call.
  EXPECT_EQ(stopped.count(), 1);

  // The total is 2 because the stop without a session counted first. The bound lies below the
  // timeout of 250 ms to allow for a timer that fires a little early; a result of -1 fails it too.
  EXPECT_GE(stopUnanswered(analytics, stopped, 2), 200);
  for (int i = 0; i < 50; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(stopped.count(), 2) << "the late replies say nothing more";
}

TEST_F(GoogleAnalyticsTest, StopWithoutATimeOutGivesASilentCollectorTheConfiguredTime) {
  EXPECT_EQ(GoogleAnalytics::stopTimeout(), 250);
  // Set before the object exists, which works because the timeout belongs to the class.
  GoogleAnalytics::setStopTimeout(1000);
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  // 950 is far above the usual 250, so a stop() that ignored the new setting would fail here.
  EXPECT_GE(stopUnanswered(analytics, stopped, 1), 950);
}

// Outside the fixture, whose SetUp would configure the endpoint. The collector runs all the same,
// so that a stray hit would have somewhere to arrive.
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

TEST_F(GoogleAnalyticsTest, TheInterfaceConfigurationStartsASessionOnlyWithATrackingIdAndAClient) {
  const QVariantMap full{{"trackingId", "UA-7"}, {"appName", "Korvane Test"}};
  // `starts` is both the expected return value and the expected active(); `appName` is compared
  // only in rows that start a session.
  const struct {
    const char* what;
    QVariant analytics;
    QString client;
    bool starts;
    QString appName;
  } cases[] = {
      {"property and client", full, "c1", true, "Korvane Test"},
      {"no application name", QVariantMap{{"trackingId", "UA-7"}}, "c1", true, ""},
      {"no analytics object", QVariant(), "c1", false, ""},
      {"an empty element", QVariant(QString()), "c1", false, ""},
      {"no tracking id", QVariantMap{{"appName", "Korvane Test"}}, "c1", false, ""},
      {"an empty tracking id", QVariantMap{{"trackingId", ""}}, "c1", false, ""},
      {"no client yet", full, "", false, ""},
  };
  for (const auto& c : cases) {
    // A fresh object for each row, since a running session would be kept and hide the outcome of
    // the next one.
    GoogleAnalytics analytics;
    EXPECT_EQ(analytics.startFromConfiguration(c.analytics, c.client), c.starts) << c.what;
    EXPECT_EQ(analytics.active(), c.starts) << c.what;
    if (c.starts) {
      EXPECT_EQ(analytics.trackingId(), "UA-7") << c.what;
      EXPECT_EQ(analytics.clientId(), c.client) << c.what;
      EXPECT_EQ(analytics.appName(), c.appName) << c.what;
    }
  }
  // A running session is kept: a later configuration does not replace it.
  GoogleAnalytics analytics;
  ASSERT_TRUE(analytics.startFromConfiguration(full, "c1"));
  // True although nothing new begins: the result says that a session is running, not that this
  // call started it.
  EXPECT_TRUE(analytics.startFromConfiguration(QVariantMap{{"trackingId", "UA-8"}}, "c2"));
  EXPECT_EQ(analytics.trackingId(), "UA-7");
  EXPECT_EQ(analytics.clientId(), "c1");
  ASSERT_TRUE(hitsArrived(1));
  // Still one hit: the refused replacement sent no startup of its own, and the sessions of the
  // table were destroyed before the event loop ran.
  EXPECT_EQ(collector.hits().size(), 1u);
}

TEST_F(GoogleAnalyticsTest, StartedOfflineNoSessionStartsAndNothingIsSent) {
  testsupport::Restore offline(StartupOptions::instance()->state().offline, true);
  GoogleAnalytics analytics;
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.start("cid", "UA-1", "app");
  // The endpoint, tracking id and client are all present, so only offline mode can be the reason
  // for the refusal.
  EXPECT_FALSE(analytics.startFromConfiguration(QVariantMap{{"trackingId", "UA-1"}}, "cid"));
  analytics.postEvent("os", "Linux");
  analytics.stop();
  // Online again before the event loop runs, so a hit that had merely been held back would now
  // show up in the collector.
  offline.end();
  EXPECT_FALSE(analytics.active());
  EXPECT_EQ(stopped.count(), 1) << "closing need not wait";
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  EXPECT_TRUE(collector.hits().empty());
}

// The program configures no endpoint: the dataset's interface configuration
// names the collection's host, and without one no session starts.
TEST(GoogleAnalyticsFromTheConfiguration, TheHostComesFromTheConfigurationAndWithoutItNoSessionStarts) {
  fakes::AnalyticsCollector collector;
  collector.start();
  GoogleAnalytics::setCollectionEndpoint(QUrl());
  // authority() keeps the host and port and drops the scheme and path, which is the form the
  // configuration has to use.
  const QString host = QUrl(QString::fromStdString(collector.endpoint())).authority();
  {
    testsupport::LogCapture log;
    GoogleAnalytics analytics;
    const QVariantMap withoutHost{{"trackingId", "UA-7"}};
    EXPECT_FALSE(analytics.startFromConfiguration(withoutHost, "c1"));
    EXPECT_FALSE(analytics.startFromConfiguration(withoutHost, "c1"));
    EXPECT_FALSE(analytics.active());
    // Two refused attempts on the same object, yet a single message.
    EXPECT_EQ(log.count("analytics: the dataset's configuration names no collection host: no session"), 1u)
        << log.out();
  }
  // Only a host and a port: nothing the configuration writes chooses a
  // path, a scheme or credentials.
  for (const char* bad : {"collector.example/other", "user@collector.example", "collector.example?x=1",
                          "http://collector.example", "collector.example#x", "collector example", ":80"}) {
    // A new capture and a new object for each value, so every bad host has to produce its own
    // message.
    testsupport::LogCapture log;
    GoogleAnalytics analytics;
    EXPECT_FALSE(analytics.startFromConfiguration(QVariantMap{{"trackingId", "UA-7"}, {"host", bad}}, "c1")) << bad;
    EXPECT_EQ(log.count("is no host[:port]: no session"), 1u) << bad << log.out();
  }
  GoogleAnalytics analytics;
  ASSERT_TRUE(analytics.startFromConfiguration(QVariantMap{{"trackingId", "UA-7"}, {"host", host}}, "c1"));
  analytics.postEvent("os", "Linux");
  // The startup hit and the event make two, which shows that the host from the configuration is
  // the one really used.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return collector.hits().size() >= 2; }));
  EXPECT_EQ(collector.hits().size(), 2u);
  QSignalSpy stopped(&analytics, &GoogleAnalytics::stopped);
  analytics.stop();
  EXPECT_TRUE(bridgetest::processEventsUntil([&] { return stopped.count() == 1; }));
}
