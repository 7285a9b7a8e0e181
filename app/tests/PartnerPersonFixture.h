#pragma once
// What the tests that drive the partner tool as a person does stand on:
// the partner copy of the sample against the loopback partner service and
// log-in site, the program started on it online, what the service was
// asked, what the interface driver says (for tests whose program has the
// test hooks), and the partner's lift in a grab.

#include "PartnerSample.h"
#include "PersonFixture.h"

#include "tests/fakes/DeepsearchServer.h"
#include "tests/support/XSession.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace programrun {

// The service's account, which the sample copy's configuration names.
inline const std::string kServiceUser = "svcuser1";
inline const std::string kServicePassword = "svc pass!";
// The site's user Eva.
inline constexpr int kUserId = 5;
inline const std::string kRegionsPath = "/v2/customers/pistora/regions/";
inline const std::string kTopicRoutesPath = kRegionsPath + "tirol/areas/stubai/topic-routes/";

// The partner's lift, blue.
inline bool liftColour(const QColor& c) { return c.blue() > 150 && c.red() < 90 && c.green() < 140; }

class PartnerPersonFixture : public PersonFixture {
protected:
  // Sets the service up and writes the sample copy that names it.
  void SetUp() override {
    PersonFixture::SetUp();
    if (!ready())
      return;
    serveService();
    bool built = false;
    m_configuration = writePartnerSample(m_env.dir(), "sample", kSample, KORVANE_SHAPE_BUILDER, m_server->baseUrl(),
                                         kServiceUser, kServicePassword, built);
    ASSERT_TRUE(built);
    // Online: the partner module sends nothing in a program run offline.
    serveUpdateStatus();
  }

  // One region with one area, which holds the partner's summits and lift;
  // the topic routes of m_topicRoutes, each over the lift from Blanca Peak
  // to Ellingwood Point; the user Eva, with the days of m_diary and a
  // stored favourite of the lift.
  void serveService() {
    m_server = std::make_unique<fakes::DeepsearchServer>(kServiceUser, kServicePassword);
    m_server->setReply("GET", kRegionsPath, 200,
                       fakes::regionsDocument({{"tirol", "Tirol", {{"stubai", "Stubai", {}}}}}));
    m_server->setReply("GET", kTopicRoutesPath, 200, fakes::topicRoutesDocument(m_topicRoutes));
    fakes::DeepsearchRoute route;
    route.lifts = 1;
    route.liftsDuration = 6;
    route.totalDuration = 6;
    route.steps = {{"L1", "P1", "P2", 6.0, 1200}};
    for (const fakes::DeepsearchTopicRoute& topic : m_topicRoutes)
      m_server->setReply("GET", kTopicRoutesPath + topic.id + "/", 200,
                         fakes::topicRouteDetailDocument(topic.id, topic.description, route));
    fakes::PartnerUser eva;
    eva.id = kUserId;
    m_server->addSiteUser("eva", "schnee", fakes::loginReply(eva));
    m_server->serveDiary(kUserId, m_diary);
    m_server->serveFavorites(kUserId, {{"tirol", "stubai", {fakes::favorite("snow:liftFavorite", "L1")}}});
  }

  // Starts the program on the sample copy, at its summit place, and waits
  // for its window.
  void openPartnerSample() {
    m_korvane = std::make_unique<Process>(
        KORVANE_PROGRAM,
        std::vector<std::string>{"--configuration-file", m_configuration.string(), "--region-index", "1"}, start(),
        m_stderr);
    ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  }

  // Requests of the method for paths that hold `part`, answered by the
  // service.
  std::size_t answered(const std::string& part, const std::string& method = "GET") const {
    if (!m_server)
      return 0;
    std::size_t n = 0;
    for (const auto& request : m_server->answeredRequests())
      n += request.method == method && request.path.find(part) != std::string::npos;
    return n;
  }
  // GET requests for exactly this path, answered by the service.
  std::size_t answeredAt(const std::string& path) const {
    if (!m_server)
      return 0;
    std::size_t n = 0;
    for (const auto& request : m_server->answeredRequests())
      n += request.method == "GET" && request.path == path;
    return n;
  }

  // Pixels of the colour inside an area of the window.
  long pixels(const QImage& picture, const QRect& area, bool (*colour)(const QColor&)) const {
    const QRect inside = at(area).intersected(picture.rect());
    long n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        n += colour(QColor(picture.pixel(x, y)));
    return n;
  }
  // The partner's lift in the view.
  long liftPixels(const QImage& picture) const { return pixels(picture, kView, liftColour); }

  // Where the driver saw the item the `nth` time it was asked, on the
  // screen; fails the test when the driver never said.
  QPoint where(const std::string& name, std::size_t nth = 1) {
    const std::string key = "ui test: where " + name + " ";
    if (!waitForScript(key, 180.0, nth)) {
      ADD_FAILURE() << "the driver never saw " << name << "\n" << log();
      return QPoint(-1, -1);
    }
    const std::string all = log();
    std::size_t at = std::string::npos;
    for (std::size_t i = 0, from = 0; i < nth; ++i, from = at + 1)
      at = all.find(key, from);
    const std::regex numbers("(-?\\d+),(-?\\d+)");
    std::smatch m;
    const std::string rest = all.substr(at + key.size(), 32);
    if (!std::regex_search(rest, m, numbers))
      return QPoint(-1, -1);
    return QPoint(m_originX + std::stoi(m[1]), m_originY + std::stoi(m[2]));
  }
  void clickAt(const QPoint& at) const { m_x->click(at.x(), at.y()); }
  // The texts the driver logged for its step `texts NAME` (each as a line
  // "ui test: text: ..." before the step's own "texts of NAME").
  std::vector<std::string> textsOf(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream all(log());
    for (std::string line; std::getline(all, line);) {
      if (line.find("ui test: texts of " + name) != std::string::npos)
        break;
      const std::size_t text = line.find("ui test: text: ");
      if (text != std::string::npos)
        lines.push_back(line.substr(text + 15));
      else if (line.find("ui test: ") != std::string::npos)
        lines.clear();
    }
    return lines;
  }

  // What the service offers, set by the test before SetUp.
  std::vector<fakes::DeepsearchTopicRoute> m_topicRoutes;
  std::vector<fakes::DeepsearchDiaryDay> m_diary;
  std::unique_ptr<fakes::DeepsearchServer> m_server;
  boost::filesystem::path m_configuration;
};

} // namespace programrun
