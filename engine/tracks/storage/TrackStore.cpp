/*
 * Keeps tracks on disk and brings them back, with one mutex held by every public call for its
 * whole length. Loading gathers uuids from file names, orders them by the index and decodes each
 * track through a shared buffer, falling back to backups on the way. Saving encodes tracks, swaps
 * files in and then rewrites the index. The set m_onDisk ties the two together: loads and
 * successful writes add to it, removals and moves take from it, and it decides which tracks an
 * index may name. The private helpers lock nothing and rely on their caller's lock, which is not
 * recursive.
 */
#include "engine/tracks/storage/TrackStore.h"

#include "engine/foundation/util/Log.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/storage/TrackFiles.h"

#include <boost/filesystem/operations.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <stdexcept>

namespace fs = boost::filesystem;
using boost::uuids::uuid;

using trackFiles::quoted;
using trackFiles::readWholeFile;
using trackFiles::writeFileAtomically;

TrackStore::TrackStore(fs::path folder, fs::path imagesFolder)
    : m_folder(std::move(folder)), m_imagesFolder(std::move(imagesFolder)) {}

fs::path TrackStore::folder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_folder;
}

// The recorded uuids belong to the old folder. With the set emptied, an index written here names
// no track until loadAll or a save has put it back.
void TrackStore::setFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_folder = folder;
  m_onDisk.clear();
}

// ---- names ----

fs::path TrackStore::indexFile() const { return m_folder / "index.dat"; }
fs::path TrackStore::indexBackup() const { return m_folder / "index.bak"; }

fs::path TrackStore::trackFile(const uuid& id) const {
  return m_folder / (boost::uuids::to_string(id) + ".track");
}

// Swaps the ending alone, so both names carry the same uuid and trackFileUuid can read it from
// either.
fs::path TrackStore::backupFile(const uuid& id) const {
  return fs::path(trackFile(id)).replace_extension(".trackbak");
}

// ---- loading ----

bool TrackStore::loadAll(std::vector<std::unique_ptr<TrackLog>>& loaded) {
  std::lock_guard<std::mutex> lock(m_mutex);
  boost::system::error_code ec;
  // A failure here is only logged; if the folder is really absent, the directory_iterator below
  // throws and the call ends there.
  fs::create_directories(m_folder, ec);
  if (ec) LOG_ERROR("Error creating directory " << quoted(m_folder) << ": " << ec.message());

  // A set, so a track present both as file and as backup counts once.
  std::set<uuid> found;
  for (fs::directory_iterator it(m_folder), end; it != end; ++it) {
    const fs::path& path = it->path();
    if ((TrackFileFormat::isTrackFile(path) || TrackFileFormat::isTrackBackup(path)) &&
        TrackFileFormat::isValidTrackFilename(path)) {
      found.insert(TrackFileFormat::trackFileUuid(path));
    } else if (path.extension() == trackFiles::TemporarySuffix) {
      // Left by a save that was stopped; the file it was meant to replace
      // (or its backup) is still complete.
      const fs::path target = path.stem();
      // stem() drops just the last ending, so the temporary file of "index.dat" gives "index.dat"
      // again. Temporary files with any other target are left alone.
      if (target == "index.dat" ||
          (TrackFileFormat::isTrackFile(target) && TrackFileFormat::isValidTrackFilename(target))) {
        boost::system::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  }

  std::vector<uuid> listed;
  // loadIndex empties the list when it fails. With both indexes unusable nothing is listed, and
  // every track comes in through `found`, in uuid order.
  if (!loadIndex(indexFile(), listed)) loadIndex(indexBackup(), listed);

  unsigned failures = 0;
  std::set<uuid> seen;
  // One buffer for every file: a fresh one per track cost more in mapping
  // its pages than the read itself.
  std::string buffer;
  auto load = [&](const uuid& id) {
    // One track, one table entry, however often the index names it.
    if (!seen.insert(id).second) return;
    std::unique_ptr<TrackLog> track = loadTrack(id, buffer);
    if (!track) {
      LOG_ERROR("error loading track with the UUID " << boost::uuids::to_string(id));
      ++failures;
      return;
    }
    // Recorded only after a successful read, so an unreadable track is also missing from the next
    // index built by storedUuids.
    m_onDisk.insert(id);
    loaded.push_back(std::move(track));
  };
  // With an index of B, A, B and files for A, B and C, this loads B, then A, skips the second B,
  // and leaves C for the loop below.
  for (const uuid& id : listed) {
    found.erase(id);
    load(id);
  }
  for (const uuid& id : found) load(id);
  return failures == 0;
}

bool TrackStore::loadIndex(const fs::path& path, std::vector<uuid>& list) {
  try {
    const std::string bytes = readWholeFile(path);
    list = TrackFileFormat::decodeIndex(bytes.data(), bytes.size());
    return true;
  } catch (const std::exception& e) {
    boost::system::error_code ec;
    // No index yet is a folder nothing was ever saved in, as on a first
    // start: nothing is wrong. A broken one is.
    if (!fs::exists(path, ec))
      LOG_INFO(10, "loading the index file " << quoted(path) << " failed: " << e.what());
    else
      LOG_ERROR("loading the index file " << quoted(path) << " failed: " << e.what());
  }
  list.clear();
  return false;
}

std::unique_ptr<TrackLog> TrackStore::loadTrack(const uuid& id, std::string& buffer) {
  const fs::path file = trackFile(id);
  std::unique_ptr<TrackLog> track = loadFile(file, buffer);
  if (track) return track;
  const fs::path backup = backupFile(id);
  track = loadFile(backup, buffer);
  if (track) {
    // The good backup takes the place of the unusable file. Otherwise the next writeTrackFile
    // would rename the broken file over the backup and lose the last complete copy. Errors from
    // these calls are not caught here and leave loadAll.
    if (fs::exists(file)) fs::remove(file);
    fs::rename(backup, file);
  }
  return track;
}

std::unique_ptr<TrackLog> TrackStore::loadFile(const fs::path& path, std::string& buffer) {
  try {
    // The uuid comes from the file name and is handed to the decoder. Any exception, from a
    // missing file to a broken one, ends as null, which loadTrack takes as the signal to try the
    // backup.
    const uuid id = TrackFileFormat::trackFileUuid(path);
    readWholeFile(path, buffer);
    return TrackFileFormat::decodeTrack(buffer.data(), buffer.size(), id, m_imagesFolder);
  } catch (const std::exception& e) {
    LOG_ERROR("Error reading track file " << quoted(path) << ": " << e.what());
  }
  return nullptr;
}

// ---- saving ----

bool TrackStore::writeTrackFile(const TrackLog& track) {
  const uuid id = track.getUuid();
  const fs::path file = trackFile(id);
  const fs::path backup = backupFile(id);
  // A backup without its track file is the only copy: it stays until the
  // new file is in place.
  if (fs::exists(file)) fs::rename(file, backup);
  if (track.m_temporary) return false;
  try {
    // If this throws, the previous version remains under the backup name, where loadTrack finds
    // it, and m_onDisk is left as it was.
    writeFileAtomically(file, TrackFileFormat::encodeTrack(track));
  } catch (const std::exception& e) {
    LOG_ERROR("Error writing track file " << quoted(file) << ": " << e.what());
    return false;
  }
  m_onDisk.insert(id);
  fs::remove(backup);
  return true;
}

void TrackStore::writeIndexFile(const std::vector<uuid>& uuids) {
  const fs::path index = indexFile();
  const fs::path backup = indexBackup();
  // Until the new index is in place, the one just renamed is what loadAll falls back to. Errors go
  // on to the caller.
  if (fs::exists(index)) fs::rename(index, backup);
  writeFileAtomically(index, TrackFileFormat::encodeIndex(uuids));
}

// Keeps the table's order and passes over tracks not yet written, so the index never names a track
// this store has no record of.
std::vector<uuid> TrackStore::storedUuids(const std::vector<const TrackLog*>& table) const {
  std::vector<uuid> listed;
  for (const TrackLog* track : table)
    if (!track->m_temporary && m_onDisk.count(track->getUuid())) listed.push_back(track->getUuid());
  return listed;
}

// For callers already holding m_mutex, such as copyInto; calling writeIndex from there would lock
// the mutex twice.
void TrackStore::writeStoredIndex(const std::vector<const TrackLog*>& table) {
  try {
    writeIndexFile(storedUuids(table));
  } catch (const std::exception& e) {
    LOG_ERROR("error saving the index of " << quoted(m_folder) << ": " << e.what());
  }
}

void TrackStore::writeIndex(const std::vector<const TrackLog*>& table) {
  std::lock_guard<std::mutex> lock(m_mutex);
  writeStoredIndex(table);
}

bool TrackStore::saveAll(const std::vector<const TrackLog*>& table) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    std::vector<uuid> listed;
    unsigned failures = 0;
    for (const TrackLog* track : table) {
      // Temporary tracks never get a file, so the index leaves them out.
      if (track->m_temporary) continue;
      if (writeTrackFile(*track))
        listed.push_back(track->getUuid());
      else
        ++failures;
    }
    // Of five tracks, one temporary and one failing to write, three are listed and the result is
    // false. An exception from writeTrackFile skips this line, so the old index stays.
    writeIndexFile(listed);
    return failures == 0;
  } catch (const std::exception& e) {
    LOG_ERROR("error saving track files: " << e.what());
  }
  return false;
}

bool TrackStore::save(const TrackLog& track, const std::vector<const TrackLog*>& table) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    const bool written = writeTrackFile(track);
    std::vector<uuid> listed = storedUuids(table);
    // A track whose file could not be written is left out of the index, even
    // while an older copy of it is still on disk.
    if (!written)
      listed.erase(std::remove(listed.begin(), listed.end(), track.getUuid()), listed.end());
    writeIndexFile(listed);
    return written;
  } catch (const std::exception&) {
  }
  return false;
}

bool TrackStore::saveFile(const TrackLog& track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    // The index is not touched, so a long import does not rewrite it per track; loadAll finds the
    // file by its name meanwhile.
    return writeTrackFile(track);
  } catch (const std::exception& e) {
    LOG_ERROR("error saving track files: " << e.what());
  }
  return false;
}

void TrackStore::remove(const uuid& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  fs::remove(trackFile(id));
  fs::remove(backupFile(id));
  // The index is left as it is: the next save rewrites it from the table.
  m_onDisk.erase(id);
}

std::vector<uuid> TrackStore::copyInto(const fs::path& target, const std::vector<const TrackLog*>& tracks,
                                       const std::vector<const TrackLog*>& table) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<uuid> moved;
  boost::system::error_code ec;
  fs::create_directories(target, ec);
  if (ec) LOG_ERROR("Error creating directory " << quoted(target) << ": " << ec.message());
  for (const TrackLog* track : tracks) {
    if (track->m_temporary) continue;
    const uuid key = track->getUuid();
    // trackFile answers a path in the current folder; only its last part is reused under `target`.
    const fs::path file = target / trackFile(key).filename();
    const fs::path backup = target / backupFile(key).filename();
    // The folder's own copy wins; this one stays where it was.
    if (fs::exists(file, ec) || fs::exists(backup, ec)) continue;
    try {
      // Encoded from the track in memory rather than copied from its file, so changes not yet
      // saved go along. No index is written in `target`; a load there picks the track up as an
      // unlisted one.
      writeFileAtomically(file, TrackFileFormat::encodeTrack(*track));
    } catch (const std::exception& e) {
      LOG_ERROR("Error writing track file " << quoted(file) << ": " << e.what());
      continue;
    }
    // Dropped only after the new file is complete, so a failed write leaves the track here
    // untouched.
    fs::remove(trackFile(key), ec);
    fs::remove(backupFile(key), ec);
    // The track may still be in `table`; taking it out of the set is what keeps it out of the
    // index written below.
    m_onDisk.erase(key);
    moved.push_back(key);
  }
  if (!moved.empty()) writeStoredIndex(table);
  return moved;
}
