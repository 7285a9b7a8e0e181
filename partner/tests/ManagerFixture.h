/*
 * Gives each test a DeepsearchManager whose service and site addresses both point at a fake server
 * owned by the same fixture. SetUp builds the manager with the password the server was created
 * with, and a test can call makeManager again with another one. Replies have to be registered on
 * the server before the manager asks for them. Requests run on the event loop, so a test waits
 * with waitIdle and then reads what the server answered.
 */
#pragma once
// A manager wired to the loopback partner service, with short pauses.

#include "partner/DeepsearchManager.h"

#include "tests/fakes/DeepsearchDocuments.h"
#include "tests/fakes/DeepsearchServer.h"
#include "tests/support/bridge/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace partnertest {

inline pistora::DeepsearchAccount accountFor(const fakes::DeepsearchServer& server, const std::string& password) {
  pistora::DeepsearchAccount account;
  account.serviceUrl = QUrl(QString::fromStdString(server.baseUrl()));
  account.serviceUser = QStringLiteral("svcuser1");
  account.servicePassword = QString::fromStdString(password);
  account.siteUrl = QUrl(QString::fromStdString(server.baseUrl()));
  return account;
}

inline std::string topicRoutesPath(const std::string& region, const std::string& area) {
  return "/v2/customers/pistora/regions/" + region + "/areas/" + area + "/topic-routes/";
}

struct ManagerFixture : ::testing::Test {
  static constexpr const char* kPassword = "svc pass!";
  fakes::DeepsearchServer server{"svcuser1", kPassword};
  // Declared after server so that it is destroyed first and does not outlive the service it talks
  // to.
  std::unique_ptr<pistora::DeepsearchManager> manager;

  void SetUp() override { makeManager(kPassword); }

  void makeManager(const std::string& password) {
    // The old manager goes before the new one is built; assignment alone would construct the
    // second while the first still existed.
    manager.reset();
    manager = std::make_unique<pistora::DeepsearchManager>(nullptr, accountFor(server, password));
    manager->setMetaDataDelay(10);
    manager->setRetryDelay(300);
  }

  // The sample regions, two routes per area, and each route's details.
  void serveMetaData() {
    server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(fakes::sampleRegions()));
    for (const auto& region : fakes::sampleRegions())
      for (const auto& area : region.areas) {
        // An area with id a gets a-route1 and a-route2. The list says "Listed" and the detail
        // document "Detailed", so a test can tell which reply a text came from.
        std::vector<fakes::DeepsearchTopicRoute> routes;
        for (const char* suffix : {"1", "2"}) {
          const std::string id = area.id + "-route" + suffix;
          routes.push_back({id, "Route " + id, "Listed " + id});
          server.setReply("GET", topicRoutesPath(region.id, area.id) + id + "/", 200,
                          fakes::topicRouteDetailDocument(id, "Detailed " + id, fakes::sampleRoute()));
        }
        server.setReply("GET", topicRoutesPath(region.id, area.id), 200, fakes::topicRoutesDocument(routes));
      }
  }

  bool waitIdle(int ms = 10000) {
    return bridgetest::processEventsUntil([&] { return !manager->isBusy() && manager->queuedTaskCount() == 0; }, ms);
  }

  std::vector<std::string> answeredTargets() const {
    std::vector<std::string> targets;
    for (const auto& request : server.answeredRequests())
      targets.push_back(request.method + " " + request.target);
    return targets;
  }
};

} // namespace partnertest
