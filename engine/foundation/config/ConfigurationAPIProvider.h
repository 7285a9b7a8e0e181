#pragma once
// The provider of ConfigurationAPI ("ConfigurationAPI", flavor "vanilla", no
// dependencies): it loads the dataset configuration named by the start
// parameters and makes the service over it, published to the settings
// store of its manager.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/SubsystemAPIProvider.h"

class ConfigurationAPIProvider : public SubsystemAPIProvider<ConfigurationAPI> {
public:
  ConfigurationAPIProvider();

protected:
  // Runs on the engine start-up thread. Every failure, a file that does not
  // load as much as a folder error, ends in false with the reason recorded
  // as the subsystem's last error, so the start-up reports what failed.
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<ConfigurationAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerConfigurationAPIProviders();
