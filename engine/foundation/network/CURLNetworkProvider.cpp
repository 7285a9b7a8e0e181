/*
 * Creates the network service from the start-up parameters and settings held by the subsystem's
 * manager, and registers the provider that does so.
 */
#include "engine/foundation/network/CURLNetworkProvider.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/network/CURLNetwork.h"

CURLNetworkProvider::CURLNetworkProvider() : SubsystemAPIProvider<NetworkAPI>("NetworkAPI", "vanilla") {}

bool CURLNetworkProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                            std::shared_ptr<NetworkAPI>& out) {
  return createCatching(subsystem, true, [&out, &subsystem] {
    // CURLNetwork keeps the address of these settings and its transfer thread reads them, so they
    // must outlive it.
    out = std::make_shared<CURLNetwork>(subsystem->getManager()->settings(),
                                        subsystem->getManager()->getParameters().offline);
    return true;
  });
}

void registerNetworkAPIProviders() {
  static CURLNetworkProvider theCURLProvider;
}
