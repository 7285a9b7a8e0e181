#pragma once
// The track manager the service runs with: every stored track lives in a
// file of its own ("<uuid>.track") in one storage folder, listed in table
// order by "index.dat" ("index.bak" keeps the index of the save before).
//
// Saving never leaves a track without a complete file: the old file becomes
// "<uuid>.trackbak", the new one is written to a temporary name and renamed
// into place, and only then is the backup dropped. Loading falls back to the
// backup when the track file is unusable, and to "index.bak" when the index
// is.
//
// Locks: a save takes the manager lock (m_mutex) first and keeps it for the
// whole save, then m_storageMutex; nothing takes them the other way round.

#include "engine/tracks/TrackManagerAPI.h"

#include <boost/filesystem/path.hpp>
#include <boost/uuid/random_generator.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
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

  bool openStorageDirectory();
  bool loadAllTracks();
  bool loadIndexFile(const boost::filesystem::path& path, std::vector<boost::uuids::uuid>& list);
  std::unique_ptr<TrackLog> loadTrack(const boost::uuids::uuid& uuid);
  std::unique_ptr<TrackLog> loadTrack(const boost::filesystem::path& path);
  bool saveTracks();
  bool saveTrack(unsigned index);
  bool saveTrack(const TrackLog& track, const boost::filesystem::path& path);

  boost::filesystem::path getIndexFilePath() const;
  boost::filesystem::path getIndexBackupPath() const;
  boost::filesystem::path getTrackFilePath(const boost::uuids::uuid& uuid) const;
  boost::filesystem::path getBackupFilePath(const TrackLog& track) const;
  boost::filesystem::path getBackupFilePath(const boost::uuids::uuid& uuid) const;

protected:
  void onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) override;
  void onAddTrack(TrackLog* track) override;
  void onDeleteTrack(TrackLog* track) override;

private:
  // Writes one track safely (backup, temporary file, rename); false when the
  // file could not be written. File-system errors of the renames leave.
  bool writeTrackFile(const TrackLog& track);
  // Rotates "index.dat" to "index.bak" and writes the new index in its place.
  void writeIndexFile(const std::vector<boost::uuids::uuid>& uuids);
  bool saveTrackLocked(unsigned index);
  // loadTrack reading through `buffer`, which keeps its capacity between files.
  std::unique_ptr<TrackLog> loadTrack(const boost::uuids::uuid& uuid, std::string& buffer);
  std::unique_ptr<TrackLog> loadTrack(const boost::filesystem::path& path, std::string& buffer);
  // The stored tracks of the table, in table order.
  std::vector<boost::uuids::uuid> storedUuids() const;
  // Writes the index of storedUuids(); a failure is logged, not thrown.
  void writeStoredIndex();

  std::shared_ptr<ConfigurationAPI> m_configurationService;
  // Seeded once from the system's entropy, so that runs differ.
  std::mt19937 m_uuidEngine;
  boost::uuids::basic_random_generator<std::mt19937> m_uuidGenerator;
  boost::filesystem::path m_storageLocation;
  boost::filesystem::path m_baseStorageLocation;
  boost::filesystem::path m_imagesFolder;
  std::mutex m_storageMutex;
  // Tracks of the table that have a file (or its backup) in the folder.
  std::set<boost::uuids::uuid> m_onDisk;
};
