/*
 * Builds the manager over a TrackFolderStorage and fills it on construction; the configuration is
 * copied because the storage needs it too.
 */
#include "engine/tracks/MultiFileTrackManager.h"

#include "engine/tracks/storage/TrackFolderStorage.h"

MultiFileTrackManager::MultiFileTrackManager(
    std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<KorvaneRendererAPI> renderer,
    std::shared_ptr<GeoProcessingAPI> geoprocessing, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
    std::shared_ptr<GeographyAPI> geography,
    std::shared_ptr<ServerCommunicationAPI> serverCommunication)
    : TrackManagerAPI(configuration, std::move(renderer), std::move(geoprocessing), std::move(shapeDatabase),
                      std::move(geography), std::move(serverCommunication),
                      std::make_unique<TrackFolderStorage>(configuration)) {
  // The folder is read first, since postInit adds photo icons only for tracks already in the
  // table.
  openStorageDirectory();
  postInit();
}
