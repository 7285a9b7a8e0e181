/*
 * Builds the shape layer service from four leased services: configuration, shape database,
 * languages and renderer. The constructor names them as dependencies, and createAPIInstance leases
 * the same four from the subsystem's manager and hands them to the new layer object.
 */
#include "engine/shapes/layers/ShapeTreeShapeLayerProvider.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/layers/ShapeTreeShapeLayer.h"

ShapeTreeShapeLayerProvider::ShapeTreeShapeLayerProvider()
    : SubsystemAPIProvider<ShapeLayerAPI>("ShapeLayerAPI", "vanilla") {
  // The names match the interfaces leased in createAPIInstance; a further lease there needs its
  // name added here.
  addDependency("ConfigurationAPI");
  addDependency("ShapeDatabaseAPI");
  addDependency("InternationalizationAPI");
  addDependency("KorvaneRendererAPI");
}

bool ShapeTreeShapeLayerProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                    std::shared_ptr<ShapeLayerAPI>& out) {
  return createCatching(subsystem, true, [&subsystem, &out]() {
    SubsystemManager* manager = subsystem->getManager();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto shapeDatabase = manager->leaseAPI<ShapeDatabaseAPI>();
    auto internationalization = manager->leaseAPI<InternationalizationAPI>();
    auto renderer = manager->leaseAPI<KorvaneRendererAPI>();
    out = std::make_shared<ShapeTreeShapeLayer>(configuration, shapeDatabase, internationalization, renderer);
    return true;
  });
}

// A function-local static is initialised once, so repeated calls register no second provider.
void registerShapeLayerAPIProviders() { static ShapeTreeShapeLayerProvider theShapeLayerProvider; }
