#pragma once
// The provider of RoutingAPI ("RoutingAPI", flavor "vanilla") over the
// geography, geo-processing, configuration and shape database services.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/shapes/routing/RoutingAPI.h"

class RoutingAPIProvider : public SubsystemAPIProvider<RoutingAPI> {
public:
  RoutingAPIProvider();

protected:
  // A std::runtime_error becomes a failed start with its message; any other
  // exception one with "Unknown exception occured.".
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<RoutingAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerRoutingAPIProviders();
