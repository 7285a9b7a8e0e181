#pragma once
// Serves synchronisation and live tracking from the engine's track manager:
// GPX texts, received positions, session tracks and the tracks' photos go
// through the manager, so photos are stored with their tracks.

#include "engine/server/TrackManagerAccess.h"


class TrackManagerAPI;

namespace server_communication {

class TrackManagerAdapter : public TrackManagerAccess {
public:
  explicit TrackManagerAdapter(TrackManagerAPI& manager);

  std::vector<int> getTrackIds(bool excludeRecording) const override;
  bool trackExists(int trackId) const override;
  int findTrackID(const boost::uuids::uuid& uuid) const override;
  int findTrackID(const std::uint64_t& nid) const override;
  boost::uuids::uuid getUuid(int trackId) const override;
  std::uint64_t getNID(int trackId) const override;
  void setNID(int trackId, const std::uint64_t& nid) override;
  void deleteTrack(int trackId) override;

  std::string getName(int trackId) const override;
  std::string getComment(int trackId) const override;
  std::string getType(int trackId) const override;
  void setName(int trackId, const std::string& name) override;
  void setComment(int trackId, const std::string& comment) override;
  void setType(int trackId, const std::string& type) override;
  void setAuthor(int trackId, const std::string& author) override;
  void setOrigin(int trackId, const std::string& origin) override;
  boost::posix_time::ptime getModificationTime(int trackId) const override;
  void setModificationTime(int trackId, const boost::posix_time::ptime& time) override;
  std::string getDefaultTrackType() const override;
  StaticTrackStatistics getTrackStatistics(int trackId) const override;

  std::string exportGPXTrack(int trackId, bool challenge) const override;
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids) override;
  bool store(int trackId) override;

  std::vector<XLContentFile> getImages(int trackId) const override;
  bool addImage(int trackId, XLContentFile image, float latitude, float longitude, float height) override;
  void removeImage(int trackId, const XLContentFile& image, bool mark) override;
  void setImages(int trackId, const std::vector<XLContentFile>& images, bool mark) override;
  void replaceImageList(int trackId, const std::vector<XLContentFile>& images) override;

  std::vector<int> getMultiLiveTrackingSession(const std::uint32_t& gid) const override;
  std::map<std::uint32_t, std::vector<int>> getMultiLiveTrackingSessionIds() const override;
  int createMultiLiveTrackingSessionTrack(const std::uint32_t& gid, const std::uint32_t& uid) override;
  bool addSample(int trackId, float latitude, float longitude, float height, float accuracy,
                 const boost::posix_time::ptime& time, bool newSegment, bool allowOlder, bool mayStore,
                 bool filter) override;
  void addMultiLiveTrackingSample(const std::uint32_t& uid, float latitude, float longitude, float height,
                                  float accuracy, const boost::posix_time::ptime& time, bool own) override;
  void addedMultiLiveTrackingSamples() override;

private:
  // A file from elsewhere as a record inside the manager's images folder:
  // copied there unchanged (a downloaded photo is already reduced) under
  // its own name, or the first free numbered one when another file has it.
  bool placeInImagesFolder(XLContentFile& image) const;

  TrackManagerAPI& m_manager;
};

} // namespace server_communication
