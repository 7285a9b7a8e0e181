#pragma once
// The storage folder of the track table: every stored track lives in a file
// of its own ("<uuid>.track"), listed in table order by "index.dat"
// ("index.bak" keeps the index of the save before).
//
// Saving never leaves a track without a complete file: the old file becomes
// "<uuid>.trackbak", the new one is written to a temporary name and renamed
// into place, and only then is the backup dropped. Loading falls back to the
// backup when the track file is unusable, and to "index.bak" when the index
// is.
//
// Locks: m_mutex guards the folder, the set of tracks that have a file, and
// every file operation. It is taken inside the manager's lock (which keeps
// the tracks being written still) and calls nothing outside while held.

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TrackLog;

class TrackStore {
public:
  // `imagesFolder` confines the photo records of loaded tracks.
  TrackStore(boost::filesystem::path folder, boost::filesystem::path imagesFolder);

  boost::filesystem::path folder() const;
  // Another folder, none of whose tracks has been loaded yet.
  void setFolder(const boost::filesystem::path& folder);

  // Makes the folder when missing and appends its tracks to `loaded`: those
  // the index names, in its order, then the others. A track that cannot be
  // read is logged and left out. True when none was left out. File-system
  // errors leave, with the tracks read so far in `loaded`.
  bool loadAll(std::vector<std::unique_ptr<TrackLog>>& loaded);

  // Writes every stored track of `table` (temporary ones have no file) and
  // the index of those written. True on full success.
  bool saveAll(const std::vector<const TrackLog*>& table);
  // Writes `track` and the index of `table`'s tracks that have a file. True
  // when the track's file was written.
  bool save(const TrackLog& track, const std::vector<const TrackLog*>& table);
  // Writes `track`'s file alone; the index follows with writeIndex. True
  // when the file was written.
  bool saveFile(const TrackLog& track);
  // Removes the track's files (a missing one is no error). The index keeps
  // naming the track until the next save rewrites it; a load before that
  // reports the track as one that could not be read.
  void remove(const boost::uuids::uuid& id);
  // Writes each of `tracks` into `target` and then drops its file here,
  // unless `target` already holds that track. Rewrites this folder's index
  // of `table` when any went. Answers the uuids that went.
  std::vector<boost::uuids::uuid> copyInto(const boost::filesystem::path& target,
                                           const std::vector<const TrackLog*>& tracks,
                                           const std::vector<const TrackLog*>& table);
  // Rewrites the index of `table`'s tracks that have a file; a failure is
  // logged, not thrown.
  void writeIndex(const std::vector<const TrackLog*>& table);

private:
  // Names in the folder; the caller holds m_mutex.
  boost::filesystem::path indexFile() const;
  boost::filesystem::path indexBackup() const;
  boost::filesystem::path trackFile(const boost::uuids::uuid& id) const;
  boost::filesystem::path backupFile(const boost::uuids::uuid& id) const;
  std::unique_ptr<TrackLog> loadTrack(const boost::uuids::uuid& id, std::string& buffer);
  std::unique_ptr<TrackLog> loadFile(const boost::filesystem::path& path, std::string& buffer);
  bool loadIndex(const boost::filesystem::path& path, std::vector<boost::uuids::uuid>& list);
  bool writeTrackFile(const TrackLog& track);
  void writeIndexFile(const std::vector<boost::uuids::uuid>& uuids);
  std::vector<boost::uuids::uuid> storedUuids(const std::vector<const TrackLog*>& table) const;
  void writeStoredIndex(const std::vector<const TrackLog*>& table);

  mutable std::mutex m_mutex;
  boost::filesystem::path m_folder;
  const boost::filesystem::path m_imagesFolder;
  // Tracks that have a file (or its backup) in the folder.
  std::set<boost::uuids::uuid> m_onDisk;
};
