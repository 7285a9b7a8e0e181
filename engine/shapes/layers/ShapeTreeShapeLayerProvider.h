#pragma once
// The provider of ShapeLayerAPI ("ShapeLayerAPI", flavor "vanilla") over the
// configuration, shape database, languages and renderer services.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/shapes/layers/ShapeLayerAPI.h"

class ShapeTreeShapeLayerProvider : public SubsystemAPIProvider<ShapeLayerAPI> {
public:
  ShapeTreeShapeLayerProvider();

protected:
  // A std::runtime_error becomes a failed start with its message; any other
  // exception one with "Unknown exception occured.".
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<ShapeLayerAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerShapeLayerAPIProviders();
