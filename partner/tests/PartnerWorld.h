#pragma once
// The partner module over the shape bridge's test world: fake shape
// services behind a test viewer, the loopback partner service with the
// sample regions, and a manager over both with short pauses.

#include "partner/DeepsearchManager.h"
#include "partner/tests/ManagerFixture.h"

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include <map>
#include <memory>
#include <string>

namespace partnertest {

class PartnerWorld : public shapetest::ShapeBridgeTest {
protected:
  static constexpr const char* kPassword = "svc pass!";
  static constexpr int kUserId = 5;

  // A shape of the sample region's area tirol/stubai unless said otherwise.
  void addShape(int id, const std::string& name, const std::string& category, const std::string& xmlid,
                std::map<std::string, std::string> more = {}, const std::string& area = "stubai") {
    more["xmlregion"] = "tirol";
    more["xmlarea"] = area;
    more["xmlid"] = xmlid;
    more["category"] = category;
    shapes().add(id, "c", name, category, std::move(more));
  }

  // Attaches the viewer and makes the manager over it and the fake service.
  void startManager() {
    attach();
    manager = std::make_unique<pistora::DeepsearchManager>(&viewer, accountFor(server, kPassword));
    manager->setMetaDataDelay(10);
    manager->setRetryDelay(300);
    manager->attachTo(database);
  }

  // The sample regions, without topic routes.
  void loadRegions() {
    server.setReply("GET", "/v2/customers/pistora/regions/", 200, fakes::regionsDocument(fakes::sampleRegions()));
    for (const auto& region : fakes::sampleRegions())
      for (const auto& area : region.areas)
        server.setReply("GET", topicRoutesPath(region.id, area.id), 200, fakes::topicRoutesDocument({}));
    manager->retrieveMetaData();
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->getRegionCount() == 2; }, 10000));
    ASSERT_TRUE(waitIdle());
  }

  void logIn() {
    fakes::PartnerUser user;
    user.id = kUserId;
    server.addSiteUser("eva", "pw", fakes::loginReply(user));
    manager->logIn("eva", "pw");
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return manager->isLoggedIn(); }, 10000));
  }

  bool waitIdle(int ms = 10000) {
    return bridgetest::processEventsUntil(
        [&] { return !manager->isBusy() && manager->queuedTaskCount() == 0; }, ms);
  }

  std::vector<fakes::DeepsearchRequest> requestsTo(const std::string& method, const std::string& pathPart) const {
    std::vector<fakes::DeepsearchRequest> found;
    for (const auto& request : server.answeredRequests())
      if (request.method == method && request.path.find(pathPart) != std::string::npos)
        found.push_back(request);
    return found;
  }

  fakes::DeepsearchServer server{"svcuser1", kPassword};
  std::unique_ptr<pistora::DeepsearchManager> manager;
};

} // namespace partnertest
