#pragma once
// The provider of InternationalizationAPI ("InternationalizationAPI", flavor
// "vanilla", no dependencies): it makes one DummyInternationalization. The
// configuration service starts before it and has published the dataset
// configuration into the process-wide store, which the service reads.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"

class DummyInternationalizationProvider : public SubsystemAPIProvider<InternationalizationAPI> {
public:
  DummyInternationalizationProvider();

protected:
  // Runs on the engine start-up thread. A std::runtime_error becomes a failed
  // start with its message; other exceptions pass through.
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<InternationalizationAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerInternationalizationAPIProviders();
