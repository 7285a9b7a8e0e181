#pragma once
// The track manager the service runs with: its tracks are kept in a
// storage folder (TrackStore.h), one file per track.
//
// Locks: the manager lock (m_mutex) is held around every call into the
// store, whose own lock is the inner one.

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/TrackStore.h"

#include <boost/filesystem/path.hpp>
#include <boost/uuid/random_generator.hpp>

#include <memory>
#include <random>
#include <string>
#include <vector>

class MultiFileTrackManager : public TrackManagerAPI {
public:
  MultiFileTrackManager(std::shared_ptr<ConfigurationAPI> configuration,
                        std::shared_ptr<KorvaneRendererAPI> renderer,
                        std::shared_ptr<GeoProcessingAPI> geoprocessing,
                        std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                        std::shared_ptr<GeographyAPI> geography,
                        std::shared_ptr<ServerCommunicationAPI> serverCommunication);
  ~MultiFileTrackManager() override;

  // InvalidTrackId saves every track and the index, any other id that track
  // and the index. True on full success.
  bool store(int trackId) override;
  std::string getStorageLocation() const override;
  std::string getBaseStorageLocation() const override;
  // Drops the tracks of the table (their files stay) and loads the tracks of
  // `path`. Always true.
  bool setStorageLocation(const std::string& path) override;
  // Each track's file is written into `path` before the old one goes, and
  // both folders' indexes are rewritten, so a stop halfway loses nothing.
  std::vector<int> setStorageLocationTakingTracks(const std::string& path, const std::vector<int>& ids) override;

  // Loads the tracks of the storage folder into the table. True when every
  // one could be read.
  bool openStorageDirectory();

protected:
  void onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) override;
  void onAddTrack(TrackLog* track) override;
  void onDeleteTrack(TrackLog* track) override;

private:
  // The tracks of the table, in table order; the caller holds m_mutex.
  std::vector<const TrackLog*> table() const;

  std::shared_ptr<ConfigurationAPI> m_configurationService;
  // Seeded once from the system's entropy, so that runs differ.
  std::mt19937 m_uuidEngine;
  boost::uuids::basic_random_generator<std::mt19937> m_uuidGenerator;
  boost::filesystem::path m_baseStorageLocation;
  TrackStore m_store;
};
