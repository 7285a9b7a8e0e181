/*
 * Builds a new GeographyAPI for each creation request, leaving the subsystem argument unused;
 * repeated registration calls find the same static provider.
 */
#include "engine/geodata/geo/GeographyAPIProvider.h"

GeographyAPIProvider::GeographyAPIProvider()
    : SubsystemAPIProvider<GeographyAPI>("GeographyAPI", "vanilla") {}

bool GeographyAPIProvider::createAPIInstance(std::shared_ptr<Subsystem>,
                                             std::shared_ptr<GeographyAPI>& out) {
  out = std::make_shared<GeographyAPI>();
  return true;
}

void registerGeographyAPIProviders() { static GeographyAPIProvider theGeographyProvider; }
