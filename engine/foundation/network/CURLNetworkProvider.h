#pragma once
// The provider of NetworkAPI ("NetworkAPI", flavor "vanilla", no
// dependencies): it makes one CURLNetwork.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/network/NetworkAPI.h"

class CURLNetworkProvider : public SubsystemAPIProvider<NetworkAPI> {
public:
  CURLNetworkProvider();

protected:
  // Runs on the engine start-up thread. Every exception becomes a failed
  // start with its message as the subsystem's last error.
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<NetworkAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerNetworkAPIProviders();
