#pragma once
// The provider of ShapeDatabaseAPI ("ShapeDatabaseAPI", flavor "shapetoc"):
// a ShapeLibShapeDatabase over the configuration, network, geography,
// languages, renderer and server communication services, which start
// before it.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

class ShapeLibShapeDatabaseProvider : public SubsystemAPIProvider<ShapeDatabaseAPI> {
public:
  ShapeLibShapeDatabaseProvider();

protected:
  // Runs on the engine start-up thread. A std::runtime_error (a service that
  // cannot be leased, a renderer without shape stage, a malformed setting)
  // becomes a failed start with its message; other exceptions pass through.
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<ShapeDatabaseAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerShapeDatabaseAPIProviders();
