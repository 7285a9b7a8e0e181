#pragma once
// The provider of GeoProcessingAPI ("GeoProcessingAPI", flavour "vanilla",
// needs "GeographyAPI" and "LegacyCollisionAPI").

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/interfaces/GeoProcessingAPI.h"

class GeoProcessingProvider : public SubsystemAPIProvider<GeoProcessingAPI> {
public:
  GeoProcessingProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<GeoProcessingAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerGeoProcessingAPIProviders();
