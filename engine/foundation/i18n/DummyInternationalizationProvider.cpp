/*
 * Makes the languages service for the framework: the constructor passes name and flavor to the
 * base class, createAPIInstance fills `out` from the manager's settings inside createCatching, and
 * a function-local static holds the one provider registered here.
 */
#include "engine/foundation/i18n/DummyInternationalizationProvider.h"

DummyInternationalizationProvider::DummyInternationalizationProvider()
    : SubsystemAPIProvider<InternationalizationAPI>("InternationalizationAPI", "vanilla") {}

bool DummyInternationalizationProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                          std::shared_ptr<InternationalizationAPI>& out) {
  return createCatching(subsystem, false, [&out, &subsystem] {
    out = std::make_shared<DummyInternationalization>(subsystem->getManager()->settings());
    return true;
  });
}

void registerInternationalizationAPIProviders() {
  static DummyInternationalizationProvider theInternationalizationProvider;
}
