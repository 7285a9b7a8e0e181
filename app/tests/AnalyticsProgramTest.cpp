// The real program's usage analytics, sent to a loopback collector: the
// viewer page opens a session when the dataset's interface configuration
// names an analytics property, the viewer reports the operating system, the
// start region and every OpenGL attach and detach, a region change renames
// the screen without a second start region, and closing ends the session.

#include "ProgramFixture.h"

#include "tests/fakes/AnalyticsCollector.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::kSample;
using testsupport::readFile;

namespace {

struct Hit {
  QUrlQuery query;
  std::string body;
  QString value(const char* key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
  bool isEvent(const char* category, const QString& action = QString()) const {
    return value("t") == "event" && value("ec") == category && (action.isNull() || value("ea") == action);
  }
};

class AnalyticsProgramTest : public programrun::ProgramFixture {
protected:

  // The sample's files beside an interface configuration of the test's.
  fs::path dataset(const std::string& settings) {
    const fs::path folder = m_env.dir() / "dataset";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(kSample))
      if (entry.path().extension() != ".ui")
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    m_env.dir().write("dataset/korvane-sample.ui",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui>\n  <settings>\n" + settings +
                          "    <community nagscreen=\"false\"/>\n  </settings>\n</ui>\n");
    return folder / "korvane-sample.ini";
  }

  // Runs the program on the configuration through the steps, then closes it.
  // With `hooked`, the test hook names the collector; otherwise only the
  // configuration can.
  void run(const fs::path& configuration, const std::string& steps, bool hooked = true) {
    if (hooked)
      m_env.setVariable("KORVANE_TEST_ANALYTICS_URL", m_collector.endpoint());
    m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", steps);
    m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
    serveUpdateStatus();
    Process korvane(KORVANE_PROGRAM, {"--configuration-file", configuration.string()}, start());
    ASSERT_EQ(korvane.wait(120000), 0) << log();
  }

  std::vector<Hit> hits() const {
    std::vector<Hit> all;
    for (const fakes::AnalyticsCollector::Hit& hit : m_collector.hits())
      all.push_back({QUrlQuery(QString::fromStdString(hit.body)), hit.body});
    return all;
  }

  // Every hit the program logged as sent, in order.
  std::vector<Hit> sent() const {
    const std::string marker = "sending analytics: ";
    const std::string text = log();
    std::vector<Hit> all;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      const std::size_t begin = at + marker.size();
      const std::string body = text.substr(begin, text.find('\n', begin) - begin);
      all.push_back({QUrlQuery(QString::fromStdString(body)), body});
    }
    return all;
  }

  fakes::AnalyticsCollector m_collector;
};

TEST_F(AnalyticsProgramTest, TheViewerReportsItsStartRegionChangesAndCloseToTheCollector) {
  m_collector.start();
  run(dataset("    <analytics trackingId=\"UA-TEST-1\" appName=\"Korvane Test\"/>\n"), "wait:1500,region:summit");

  // The collector sees the hits in the order their connections delivered
  // them; the log has the order they were sent in.
  const std::vector<Hit> received = hits();
  const std::vector<Hit> all = sent();
  ASSERT_FALSE(all.empty()) << log();
  std::string bodies;
  for (const Hit& hit : all)
    bodies += hit.body + "\n";
  ASSERT_EQ(received.size(), all.size()) << bodies << log();
  for (const fakes::AnalyticsCollector::Hit& hit : m_collector.hits())
    EXPECT_EQ(hit.contentType, "application/x-www-form-urlencoded");
  for (const Hit& hit : all) {
    int same = 0;
    for (const Hit& got : received)
      same += got.body == hit.body ? 1 : 0;
    EXPECT_GE(same, 1) << "sent, never received: " << hit.body;
  }

  // One session: opened with the first hit, closed with the last.
  EXPECT_EQ(all.front().value("t"), "screenview");
  EXPECT_EQ(all.front().value("cd"), "startup");
  EXPECT_EQ(all.front().value("sc"), "start");
  EXPECT_EQ(all.back().value("cd"), "shutdown");
  EXPECT_EQ(all.back().value("sc"), "end");
  const QString client = all.front().value("cid");
  EXPECT_EQ(client.size(), 38) << client.toStdString();
  for (const Hit& hit : all) {
    EXPECT_EQ(hit.value("tid"), "UA-TEST-1") << hit.body;
    EXPECT_EQ(hit.value("an"), "Korvane Test") << hit.body;
    EXPECT_EQ(hit.value("cid"), client) << hit.body;
  }

  const auto find = [&](auto&& matches) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (matches(all[i]))
        return int(i);
    return -1;
  };
  const auto count = [&](auto&& matches) {
    int n = 0;
    for (const Hit& hit : all)
      n += matches(hit) ? 1 : 0;
    return n;
  };
  const int os = find([](const Hit& h) { return h.isEvent("os") && !h.value("ea").isEmpty(); });
  // The start jumps to the sample's first place, its overview.
  const int start = find([](const Hit& h) { return h.isEvent("starting region", "Overview"); });
  ASSERT_GE(os, 0) << bodies;
  ASSERT_GE(start, 0) << bodies;
  EXPECT_LT(os, start);
  for (const Hit& h : {all[std::size_t(os)], all[std::size_t(start)]}) {
    EXPECT_FALSE(h.query.hasQueryItem("el")) << h.body;
    EXPECT_FALSE(h.query.hasQueryItem("ev")) << h.body;
  }
  // The region change reattaches, but the dataset started only once.
  EXPECT_EQ(count([](const Hit& h) { return h.isEvent("starting region"); }), 1) << bodies;
  EXPECT_EQ(count([](const Hit& h) { return h.isEvent("os"); }), 1) << bodies;
  EXPECT_EQ(count([](const Hit& h) { return h.isEvent("technical", "OpenGL attach"); }), 2) << bodies;
  EXPECT_GE(count([](const Hit& h) { return h.isEvent("technical", "OpenGL detach"); }), 1) << bodies;
  // The screen follows the current region.
  const int summit = find([](const Hit& h) { return h.value("t") == "screenview" && h.value("cd") == "region summit"; });
  EXPECT_GT(summit, start) << bodies;
}

TEST_F(AnalyticsProgramTest, WithoutAnAnalyticsPropertyNothingIsSent) {
  m_collector.start();
  run(dataset(""), "wait:1500");
  EXPECT_TRUE(hits().empty());
  EXPECT_EQ(log().find("sending analytics"), std::string::npos);
}

// The program itself knows no collector: the dataset's interface
// configuration names its host, and without one no session starts.
TEST_F(AnalyticsProgramTest, TheCollectionHostComesFromTheDatasetsConfiguration) {
  m_collector.start();
  const std::string host = QUrl(QString::fromStdString(m_collector.endpoint())).authority().toStdString();
  run(dataset("    <analytics trackingId=\"UA-TEST-1\" appName=\"Korvane Test\" host=\"" + host + "\"/>\n"),
      "wait:1500", false);
  const std::vector<Hit> received = hits();
  ASSERT_FALSE(received.empty()) << log();
  EXPECT_EQ(received.size(), sent().size()) << log();
  EXPECT_EQ(sent().front().value("cd"), "startup");
  EXPECT_EQ(sent().back().value("sc"), "end");
}

TEST_F(AnalyticsProgramTest, WithoutACollectionHostNoSessionStartsAndOneLineSaysSo) {
  m_collector.start();
  run(dataset("    <analytics trackingId=\"UA-TEST-1\" appName=\"Korvane Test\"/>\n"), "wait:1500", false);
  EXPECT_TRUE(hits().empty());
  EXPECT_EQ(log().find("sending analytics"), std::string::npos) << log();
  const std::string line = "analytics: the dataset's configuration names no collection host: no session";
  const std::size_t first = log().find(line);
  ASSERT_NE(first, std::string::npos) << log();
  EXPECT_EQ(log().find(line, first + 1), std::string::npos) << log();
}

} // namespace
