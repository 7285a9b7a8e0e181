#pragma once
// The storage the track manager service runs with: its tracks are kept in
// a storage folder (TrackStore.h), one file per track, and new tracks get
// random version-4 uuids.
//
// Locks: the tracks' lock (the manager's) is held around every call into
// the store, whose own lock is the inner one.

#include "engine/tracks/storage/TrackStorage.h"
#include "engine/tracks/storage/TrackStore.h"

#include <boost/filesystem/path.hpp>
#include <boost/uuid/random_generator.hpp>

#include <memory>
#include <random>
#include <string>
#include <vector>

class ConfigurationAPI;

class TrackFolderStorage : public TrackStorage {
public:
  // The folder of "MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY"; throws
  // without a configuration.
  explicit TrackFolderStorage(const std::shared_ptr<ConfigurationAPI>& configuration);

  // AllTracks saves every track and the index, any other id that track
  // and the index. True on full success.
  bool store(int trackId) override;
  bool storeUnlisted(int trackId) override;
  void storeList() override;
  void onCreateTrack(TrackLog& track, const boost::optional<boost::uuids::uuid>& uuid) override;
  void onDeleteTrack(const TrackLog& track) override;

  // Loads the tracks of the storage folder into the table. True when every
  // one could be read.
  bool openStorageDirectory() override;
  std::string getStorageLocation() const override;
  std::string getBaseStorageLocation() const override;
  // Drops the tracks of the table (their files stay) and loads the tracks of
  // `path`. Always true.
  bool setStorageLocation(const std::string& path) override;
  // Each track's file is written into `path` before the old one goes, and
  // both folders' indexes are rewritten, so a stop halfway loses nothing.
  std::vector<int> setStorageLocationTakingTracks(const std::string& path, const std::vector<int>& ids) override;

private:
  // The tracks of the table, in table order; the caller holds the tracks' lock.
  std::vector<const TrackLog*> table() const;

  // Seeded once from the system's entropy, so that runs differ.
  std::mt19937 m_uuidEngine;
  boost::uuids::basic_random_generator<std::mt19937> m_uuidGenerator;
  const boost::filesystem::path m_baseStorageLocation;
  TrackStore m_store;
};
