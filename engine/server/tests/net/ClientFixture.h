#pragma once
// A community client configured against the loopback community service, in
// a private home folder.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/server/XLContentServerRequests.h"
#include "tests/fakes/CommunityServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace servertest {

using namespace server_communication;

class ClientFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.addUser({7, "ann", "a&b=c+d e", "ann@example.org", "Ann", "Lee", true});
    m_server.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
  }

  // Extra settings go into the dataset configuration before the client reads it.
  std::unique_ptr<XLContentServerRequests> makeClient(std::map<std::string, std::string> settings = {}) {
    if (!settings.count("SERVER_COMMUNICATION/COMMUNITY_HOST"))
      settings["SERVER_COMMUNICATION/COMMUNITY_HOST"] = m_server.baseUrl();
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.community");
    for (const auto& entry : settings)
      store->setString(entry.first, entry.second);
    m_configs.emplace_back(new ConfigurationAPI(store, (m_env.dir() / "dataset").string(), false));
    return std::unique_ptr<XLContentServerRequests>(new XLContentServerRequests(*m_configs.back()));
  }

  testsupport::TestEnvironment m_env;
  fakes::CommunityServer m_server;
  std::vector<std::unique_ptr<ConfigurationAPI>> m_configs;
};

// An address where nothing listens: a server started and stopped again.
inline std::string closedPortUrl() {
  testsupport::LoopbackServer gone;
  gone.start();
  const std::string url = gone.baseUrl();
  gone.stop();
  return url;
}

} // namespace servertest
