// The NetworkAPI provider: registration once per process, its table entry,
// and a service that starts and can be leased. Each test case runs in its
// own process, so the process-wide registry starts empty.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/network/CURLNetworkProvider.h"

#include <gtest/gtest.h>

namespace {

std::vector<SubsystemProvider*> networkProviders() {
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "NetworkAPI")
      found.push_back(p);
  return found;
}

} // namespace

TEST(NetworkProvider, RegistersOneProviderWithoutDependencies) {
  registerNetworkAPIProviders();
  registerNetworkAPIProviders();
  const auto providers = networkProviders();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0]->getSubsystemFlavor(), "vanilla");
  EXPECT_TRUE(providers[0]->getDependencies().empty());
  EXPECT_TRUE(providers[0]->getOptionalDependencies().empty());
}

TEST(NetworkProvider, StartsTheCurlServiceOnce) {
  registerNetworkAPIProviders();
  auto manager = SubsystemProvider::createSubsystemManager();
  ASSERT_TRUE(manager->startupSubsystem("NetworkAPI"));
  std::shared_ptr<NetworkAPI> network = manager->leaseAPI<NetworkAPI>();
  ASSERT_TRUE(network);
  EXPECT_NE(dynamic_cast<CURLNetwork*>(network.get()), nullptr);
  EXPECT_FALSE(network->isProxyEnabled());

  // The provider keeps its service: a second manager can't make another.
  auto second = SubsystemProvider::createSubsystemManager();
  EXPECT_FALSE(second->startupSubsystem("NetworkAPI"));
}
