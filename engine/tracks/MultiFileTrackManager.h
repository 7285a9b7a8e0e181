#pragma once
// The track manager the service runs with: the manager over a storage
// folder (TrackFolderStorage.h), one file per track, whose tracks it loads
// when made.

#include "engine/tracks/TrackManagerAPI.h"

#include <memory>

class MultiFileTrackManager : public TrackManagerAPI {
public:
  MultiFileTrackManager(std::shared_ptr<ConfigurationAPI> configuration,
                        std::shared_ptr<KorvaneRendererAPI> renderer,
                        std::shared_ptr<GeoProcessingAPI> geoprocessing,
                        std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                        std::shared_ptr<GeographyAPI> geography,
                        std::shared_ptr<ServerCommunicationAPI> serverCommunication);

  // Loads the tracks of the storage folder into the table. True when every
  // one could be read.
  bool openStorageDirectory() { return storage().openStorageDirectory(); }
};
