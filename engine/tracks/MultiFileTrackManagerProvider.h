#pragma once
// The provider of TrackManagerAPI ("TrackManagerAPI", flavour "vanilla"):
// leases the services the track manager works with and builds a
// MultiFileTrackManager, which loads the stored tracks before the service is
// handed out.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/tracks/TrackManagerAPI.h"

class MultiFileTrackManagerProvider : public SubsystemAPIProvider<TrackManagerAPI> {
public:
  MultiFileTrackManagerProvider();
  ~MultiFileTrackManagerProvider() override;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<TrackManagerAPI>& out) override;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerTrackManagerAPIProviders();
