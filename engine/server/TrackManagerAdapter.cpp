#include "engine/server/TrackManagerAdapter.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/ServerTrack.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace server_communication {

TrackManagerAdapter::TrackManagerAdapter(TrackManagerAPI& manager, fs::path imagesFolder)
    : m_manager(manager), m_imagesFolder(std::move(imagesFolder)) {}

std::vector<int> TrackManagerAdapter::getTrackIds(bool excludeRecording) const {
  return m_manager.getTrackIds(excludeRecording);
}
bool TrackManagerAdapter::trackExists(int trackId) const { return m_manager.trackExists(trackId); }
int TrackManagerAdapter::findTrackID(const boost::uuids::uuid& uuid) const { return m_manager.findTrackID(uuid); }
int TrackManagerAdapter::findTrackID(const std::uint64_t& nid) const {
  const unsigned long long value = nid;
  return m_manager.findTrackID(value);
}
boost::uuids::uuid TrackManagerAdapter::getUuid(int trackId) const { return m_manager.getUuid(trackId); }
std::uint64_t TrackManagerAdapter::getNID(int trackId) const { return m_manager.getNID(trackId); }
void TrackManagerAdapter::setNID(int trackId, const std::uint64_t& nid) { m_manager.setNID(trackId, nid); }

void TrackManagerAdapter::deleteTrack(int trackId) {
  {
    std::lock_guard<std::mutex> lock(m_imagesMutex);
    m_images.erase(trackId);
  }
  m_manager.deleteTrack(trackId);
}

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
  std::lock_guard<std::mutex> lock(m_imagesMutex);
  auto it = m_images.find(trackId);
  return it == m_images.end() ? std::vector<XLContentFile>() : it->second;
}

bool TrackManagerAdapter::addImage(int trackId, XLContentFile image, float, float, float) {
  boost::system::error_code ec;
  if (!fs::equivalent(image.basePath, m_imagesFolder, ec)) {
    // Kept next to the other images; the copy is named by the original's file name.
    const fs::path source = image.basePath / image.relativePath;
    fs::create_directories(m_imagesFolder, ec);
    const fs::path name = image.relativePath.filename();
    fs::copy_file(source, m_imagesFolder / name, fs::copy_option::overwrite_if_exists, ec);
    if (ec)
      return false;
    image.basePath = m_imagesFolder;
    image.relativePath = name;
  }
  image.removed = false;
  std::lock_guard<std::mutex> lock(m_imagesMutex);
  std::vector<XLContentFile>& list = m_images[trackId];
  for (const XLContentFile& record : list)
    if (record == image)
      return true;
  list.push_back(image);
  return true;
}

void TrackManagerAdapter::removeImage(int trackId, const XLContentFile& image, bool mark) {
  {
    std::lock_guard<std::mutex> lock(m_imagesMutex);
    std::vector<XLContentFile>& list = m_images[trackId];
    if (mark) {
      for (XLContentFile& record : list)
        if (record == image) {
          record.removed = true;
          break;
        }
    } else {
      std::vector<XLContentFile> kept;
      for (const XLContentFile& record : list)
        if (record != image)
          kept.push_back(record);
      list.swap(kept);
    }
  }
  boost::system::error_code ec;
  fs::remove(image.basePath / image.relativePath, ec);
  m_manager.store(trackId);
}

void TrackManagerAdapter::setImages(int trackId, const std::vector<XLContentFile>& images, bool mark) {
  const std::vector<XLContentFile> present = getImages(trackId);
  auto fullPath = [](const XLContentFile& f) { return (f.basePath / f.relativePath).string(); };
  for (const XLContentFile& record : present) {
    bool kept = false;
    for (const XLContentFile& wanted : images)
      kept = kept || fullPath(wanted) == fullPath(record);
    if (!kept)
      removeImage(trackId, record, mark);
  }
  for (const XLContentFile& wanted : images) {
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(m_imagesMutex);
      for (XLContentFile& record : m_images[trackId]) {
        if (fullPath(record) != fullPath(wanted))
          continue;
        known = true;
        if (record.fid == InvalidFID && wanted.fid != InvalidFID)
          record.fid = wanted.fid;
        if (wanted.removed)
          record.removed = true;
      }
    }
    if (!known)
      addImage(trackId, wanted, 91.0f, 181.0f, 0.0f);
  }
}

void TrackManagerAdapter::replaceImageList(int trackId, const std::vector<XLContentFile>& images) {
  std::lock_guard<std::mutex> lock(m_imagesMutex);
  m_images[trackId] = images;
}

std::vector<int> TrackManagerAdapter::getMultiLiveTrackingSession(const std::uint32_t& gid) const {
  return m_manager.getMultiLiveTrackingSession(gid);
}

std::map<std::uint32_t, std::vector<int>> TrackManagerAdapter::getMultiLiveTrackingSessionIds() const {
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
