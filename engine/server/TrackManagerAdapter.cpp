/*
 * Passes track calls on to TrackManagerAPI and converts where the two sides differ. Most methods
 * are plain forwards; the photo methods do more, since XLContentFile records have to become
 * TrackImageFile records and back. addImage and setImages first run placeInImagesFolder, which
 * copies a file into the manager's images folder and rewrites the record to match, and only then
 * call the manager. The adapter keeps nothing but the reference to the manager, so what it returns
 * is what the manager says at the time of the call.
 */
#include "engine/server/TrackManagerAdapter.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/ServerTrack.h"
#include "engine/server/TrackImageRecords.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace server_communication {

// Only a reference is kept, so the manager has to outlive the adapter.
TrackManagerAdapter::TrackManagerAdapter(TrackManagerAPI& manager) : m_manager(manager) {}

std::vector<int> TrackManagerAdapter::getTrackIds(bool excludeRecording) const {
  return m_manager.getTrackIds(excludeRecording);
}
bool TrackManagerAdapter::trackExists(int trackId) const { return m_manager.trackExists(trackId); }
int TrackManagerAdapter::findTrackID(const boost::uuids::uuid& uuid) const { return m_manager.findTrackID(uuid); }
int TrackManagerAdapter::findTrackID(const std::uint64_t& nid) const {
  // std::uint64_t is unsigned long on some platforms and unsigned long long on others. The local
  // copy fixes the type, so the manager's overload is chosen the same way on each.
  const unsigned long long value = nid;
  return m_manager.findTrackID(value);
}
boost::uuids::uuid TrackManagerAdapter::getUuid(int trackId) const { return m_manager.getUuid(trackId); }
std::uint64_t TrackManagerAdapter::getNID(int trackId) const { return m_manager.getNID(trackId); }
void TrackManagerAdapter::setNID(int trackId, const std::uint64_t& nid) { m_manager.setNID(trackId, nid); }

void TrackManagerAdapter::deleteTrack(int trackId) { m_manager.deleteTrack(trackId); }

std::string TrackManagerAdapter::getName(int trackId) const { return m_manager.getName(trackId); }
std::string TrackManagerAdapter::getComment(int trackId) const { return m_manager.getComment(trackId); }
std::string TrackManagerAdapter::getType(int trackId) const { return m_manager.getType(trackId); }
void TrackManagerAdapter::setName(int trackId, const std::string& name) { m_manager.setName(trackId, name); }
void TrackManagerAdapter::setComment(int trackId, const std::string& comment) {
  m_manager.setComment(trackId, comment);
}
void TrackManagerAdapter::setType(int trackId, const std::string& type) { m_manager.setType(trackId, type); }
void TrackManagerAdapter::setAuthor(int trackId, const std::string& author) { m_manager.setAuthor(trackId, author); }
void TrackManagerAdapter::setOrigin(int trackId, const std::string& origin) { m_manager.setOrigin(trackId, origin); }
pt::ptime TrackManagerAdapter::getModificationTime(int trackId) const {
  return m_manager.getModificationTime(trackId);
}
void TrackManagerAdapter::setModificationTime(int trackId, const pt::ptime& time) {
  m_manager.setModificationTime(trackId, time);
}
std::string TrackManagerAdapter::getDefaultTrackType() const { return m_manager.getDefaultTrackType(); }
StaticTrackStatistics TrackManagerAdapter::getTrackStatistics(int trackId) const {
  return m_manager.getTrackStatisticsCopy(trackId);
}

std::string TrackManagerAdapter::exportGPXTrack(int trackId, bool challenge) const {
  return m_manager.exportGPXTrack(trackId, challenge);
}

std::vector<int> TrackManagerAdapter::importGPXTrack(const std::string& text,
                                                     const std::vector<boost::uuids::uuid>& uuids) {
  return m_manager.importGPXTrack(text, uuids);
}

bool TrackManagerAdapter::store(int trackId) { return m_manager.store(trackId); }

std::vector<XLContentFile> TrackManagerAdapter::getImages(int trackId) const {
  // A track that went meanwhile has no photos left.
  if (!m_manager.trackExists(trackId))
    return {};
  // The check above and this read are separate calls, so the track can go in between. An
  // std::invalid_argument from the read then gives the same empty list as the failed check.
  try {
    return toContentFiles(m_manager.getImageList(trackId));
  } catch (const std::invalid_argument&) {
    return {};
  }
}

// Returns true once the record names a file under the images folder. The record is changed only on
// success; on false it still has the paths it came with. Without an images folder nothing can be
// placed.
bool TrackManagerAdapter::placeInImagesFolder(XLContentFile& image) const {
  const fs::path folder = m_manager.trackImagesFolder();
  if (folder.empty())
    return false;
  boost::system::error_code ec;
  // Compares the directories themselves rather than their spelling, so a link or a relative path
  // to the folder counts as the folder. Nothing is copied then, and only basePath takes the
  // manager's spelling. A basePath that doesn't exist sets ec instead of throwing and fails the
  // file check below.
  if (fs::equivalent(image.basePath, folder, ec)) {
    image.basePath = folder;
    return true;
  }
  const fs::path source = image.basePath / image.relativePath;
  if (!fs::is_regular_file(source, ec))
    return false;
  // Only the last part of the path is kept, so a file from a subfolder lands directly in the
  // images folder.
  const std::string name = image.relativePath.filename().string();
  const fs::path stem = fs::path(name).stem();
  const std::string extension = fs::path(name).extension().string();
  // For photo.jpg the names tried are photo.jpg, photo-1.jpg, photo-2.jpg and so on up to
  // photo-9999.jpg; the bound keeps the search finite.
  for (unsigned k = 0; k < 10000; ++k) {
    const fs::path candidate = k == 0 ? fs::path(name) : fs::path(stem.string() + "-" + std::to_string(k) + extension);
    const fs::path target = folder / candidate;
    if (fs::exists(target, ec)) {
      // The same bytes again: that copy serves.
      if (fs::file_size(target, ec) != fs::file_size(source, ec))
        continue;
      // Reached only when the sizes match, so files are read in full only when they may be equal.
      // Reusing an equal file keeps a photo that is placed repeatedly from piling up numbered
      // copies.
      std::ifstream a(target.string(), std::ios::binary), b(source.string(), std::ios::binary);
      if (!std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
        continue;
    } else {
      // A failed copy ends the search instead of trying the next number, as the name was free and
      // the cause lies elsewhere.
      fs::copy_file(source, target, ec);
      if (ec) {
        LOG_ERROR("Failed to copy the photo " << source.string() << " to " << target.string() << ": "
                                                 << ec.message());
        return false;
      }
    }
    image.basePath = folder;
    image.relativePath = candidate;
    return true;
  }
  return false;
}

// The image is a copy, so the paths rewritten while placing it don't reach the caller. The manager
// is not called at all when placing fails.
bool TrackManagerAdapter::addImage(int trackId, XLContentFile image, float latitude, float longitude,
                                   float height) {
  if (!placeInImagesFolder(image))
    return false;
  return m_manager.addImage(trackId, toTrackImageFile(image), GeodCoordHT<float>(latitude, longitude, height));
}

// The record goes on as given, with no placing: removing a photo must not copy a file in first. It
// should therefore carry the paths that getImages reports.
void TrackManagerAdapter::removeImage(int trackId, const XLContentFile& image, bool mark) {
  m_manager.removeImage(trackId, toTrackImageFile(image), mark);
}

void TrackManagerAdapter::setImages(int trackId, const std::vector<XLContentFile>& images, bool mark) {
  // Records of files from elsewhere enter the folder as addImage would
  // place them, so the manager attaches them as they are.
  std::vector<XLContentFile> placed = images;
  // Records marked removed are passed on without touching their files, so a deleted photo is not
  // copied back in. A record whose file can't be placed stays in the list with its paths
  // unchanged.
  for (XLContentFile& image : placed)
    if (!image.removed)
      placeInImagesFolder(image);
  m_manager.setImages(trackId, toTrackImageFiles(placed), mark);
}

// Skips placeInImagesFolder on purpose of the interface's promise that no file is touched; use
// setImages when files may have to be brought in.
void TrackManagerAdapter::replaceImageList(int trackId, const std::vector<XLContentFile>& images) {
  m_manager.replaceImageRecords(trackId, toTrackImageFiles(images));
}

std::vector<int> TrackManagerAdapter::getMultiLiveTrackingSession(const std::uint32_t& gid) const {
  return m_manager.getMultiLiveTrackingSession(gid);
}

std::map<std::uint32_t, std::vector<int>> TrackManagerAdapter::getMultiLiveTrackingSessionIds() const {
  // The manager lists only the group ids, so the tracks are fetched with one more call per group.
  // The map is thus put together from several calls, not taken in one step.
  std::map<std::uint32_t, std::vector<int>> sessions;
  for (unsigned gid : m_manager.getMultiLiveTrackingSessionIds())
    sessions[gid] = m_manager.getMultiLiveTrackingSession(gid);
  return sessions;
}

int TrackManagerAdapter::createMultiLiveTrackingSessionTrack(const std::uint32_t& gid, const std::uint32_t& uid) {
  return m_manager.createMultiLiveTrackingSessionTrack(static_cast<unsigned>(gid), static_cast<unsigned>(uid));
}

bool TrackManagerAdapter::addSample(int trackId, float latitude, float longitude, float height, float accuracy,
                                    const pt::ptime& time, bool newSegment, bool allowOlder, bool mayStore,
                                    bool filter) {
  // The manager's flag has the opposite sense, hence the negation: allowOlder true arrives as
  // false. Dropping it would swap the treatment of late samples.
  return m_manager.addSample(trackId, latitude, longitude, height, accuracy, time, newSegment, !allowOlder, mayStore,
                             filter);
}

void TrackManagerAdapter::addMultiLiveTrackingSample(const std::uint32_t& uid, float latitude, float longitude,
                                                     float height, float accuracy, const pt::ptime& time, bool own) {
  const unsigned user = uid;
  m_manager.addMultiLiveTrackingSample(user, latitude, longitude, height, accuracy, time, own);
}

void TrackManagerAdapter::addedMultiLiveTrackingSamples() { m_manager.addedMultiLiveTrackingSamples(); }

} // namespace server_communication
