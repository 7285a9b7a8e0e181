#pragma once
// The provider of GeographyAPI ("GeographyAPI", flavour "vanilla", no
// dependencies).

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/geodata/geo/GeographyAPI.h"

class GeographyAPIProvider : public SubsystemAPIProvider<GeographyAPI> {
public:
  GeographyAPIProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<GeographyAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerGeographyAPIProviders();
