#pragma once
// The provider of LegacyCollisionAPI ("LegacyCollisionAPI", flavor
// "legacy"), over the configuration and geography services. When the
// renderer has started it loads configured iso files not yet loaded.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"

class LegacyCollisionAPIProvider : public SubsystemAPIProvider<LegacyCollisionAPI> {
public:
  LegacyCollisionAPIProvider();

  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& name,
                        Subsystem::SubsystemEvent event) override;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<LegacyCollisionAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerLegacyCollisionAPIProviders();
