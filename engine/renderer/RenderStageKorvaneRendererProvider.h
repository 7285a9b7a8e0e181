#pragma once
// The provider of the renderer service ("KorvaneRendererAPI", flavour
// "vanilla"). It attaches the track manager once that optional service has
// started: the track manager needs the renderer, so the renderer starts
// without it.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

class RenderStageKorvaneRendererProvider : public SubsystemAPIProvider<KorvaneRendererAPI> {
public:
  RenderStageKorvaneRendererProvider();
  ~RenderStageKorvaneRendererProvider() override;

  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& dependencyName,
                        Subsystem::SubsystemEvent event) override;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<KorvaneRendererAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerKorvaneRendererAPIProviders();
