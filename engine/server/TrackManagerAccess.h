/*
 * Declares pure virtual calls and one constant, with no state of its own. The calls name a track
 * by its int id; the findTrackID overloads lead from a uuid or a node id to that id. Photos cross
 * the interface as XLContentFile records, so callers need not know the track manager's own photo
 * type.
 */
#pragma once
// What track synchronisation and live tracking need of the track manager,
// as one abstract seam: TrackManagerAdapter serves it from TrackManagerAPI,
// tests may serve it from a recording double.

#include "engine/server/XLContentFile.h"
#include "engine/tracks/model/TrackStatistics.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace server_communication {

class TrackManagerAccess {
public:
  static constexpr int InvalidTrackId = -1;

  virtual ~TrackManagerAccess() = default;

  // ---- ids ----
  virtual std::vector<int> getTrackIds(bool excludeRecording) const = 0;
  virtual bool trackExists(int trackId) const = 0;
  virtual int findTrackID(const boost::uuids::uuid& uuid) const = 0;
  // The argument's type alone chooses between the uuid and the node id search. An int track id
  // passed by mistake would compile and be taken as a node id.
  virtual int findTrackID(const std::uint64_t& nid) const = 0;
  virtual boost::uuids::uuid getUuid(int trackId) const = 0;
  // InvalidNID for a track without a node, and for an unknown id.
  virtual std::uint64_t getNID(int trackId) const = 0;
  virtual void setNID(int trackId, const std::uint64_t& nid) = 0;
  virtual void deleteTrack(int trackId) = 0;

  // ---- attributes ----
  virtual std::string getName(int trackId) const = 0;
  virtual std::string getComment(int trackId) const = 0;
  virtual std::string getType(int trackId) const = 0;
  virtual void setName(int trackId, const std::string& name) = 0;
  virtual void setComment(int trackId, const std::string& comment) = 0;
  virtual void setType(int trackId, const std::string& type) = 0;
  virtual void setAuthor(int trackId, const std::string& author) = 0;
  virtual void setOrigin(int trackId, const std::string& origin) = 0;
  virtual boost::posix_time::ptime getModificationTime(int trackId) const = 0;
  virtual void setModificationTime(int trackId, const boost::posix_time::ptime& time) = 0;
  virtual std::string getDefaultTrackType() const = 0;
  // Returned by value, so the caller's figures stay as they were whatever happens to the track
  // later.
  virtual StaticTrackStatistics getTrackStatistics(int trackId) const = 0;

  // ---- GPX and storage ----
  virtual std::string exportGPXTrack(int trackId, bool challenge) const = 0;
  // The result is a list, so callers have to cope with no id, one or several.
  virtual std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids) = 0;
  virtual bool store(int trackId) = 0;

  // ---- images ----
  virtual std::vector<XLContentFile> getImages(int trackId) const = 0;
  // The image comes by value because an implementation may rewrite its paths: TrackManagerAdapter
  // points it at the images folder, and returns false when the file can't be brought there.
  virtual bool addImage(int trackId, XLContentFile image, float latitude, float longitude, float height) = 0;
  virtual void removeImage(int trackId, const XLContentFile& image, bool mark) = 0;
  // Unlike replaceImageList this may bring files in: the adapter first copies photos from
  // elsewhere into the images folder.
  virtual void setImages(int trackId, const std::vector<XLContentFile>& images, bool mark) = 0;
  // Puts a list back as it was, records only: no file is touched.
  virtual void replaceImageList(int trackId, const std::vector<XLContentFile>& images) = 0;

  // ---- live tracking ----
  virtual std::vector<int> getMultiLiveTrackingSession(const std::uint32_t& gid) const = 0;
  // Keyed by gid, with the track ids of that session as the value.
  virtual std::map<std::uint32_t, std::vector<int>> getMultiLiveTrackingSessionIds() const = 0;
  virtual int createMultiLiveTrackingSessionTrack(const std::uint32_t& gid, const std::uint32_t& uid) = 0;
  // The bools at the end convert into one another silently, so mind their order at each call.
  // allowOlder is inverted by the adapter on its way to the manager.
  virtual bool addSample(int trackId, float latitude, float longitude, float height, float accuracy,
                         const boost::posix_time::ptime& time, bool newSegment, bool allowOlder, bool mayStore,
                         bool filter) = 0;
  virtual void addMultiLiveTrackingSample(const std::uint32_t& uid, float latitude, float longitude, float height,
                                          float accuracy, const boost::posix_time::ptime& time, bool own) = 0;
  virtual void addedMultiLiveTrackingSamples() = 0;
};

} // namespace server_communication
