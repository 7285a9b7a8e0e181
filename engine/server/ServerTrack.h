#pragma once
// A track node as the community service lists it, the readers of node
// lists and the receiver of synchronisation progress. The readers stand
// apart from the transfers so that they can be checked and fuzzed alone.

#include "engine/server/XLContentTypes.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace server_communication {

struct ServerTrack {
  boost::uuids::uuid uuid{};
  std::uint64_t nid = InvalidNID; // InvalidNID: the node could not be read
  std::uint32_t gpxFid = InvalidFID;
  std::string title;
  std::string text;
  std::string type;
  bool published = false;
  std::uint32_t sharerUid = InvalidUID;
  boost::posix_time::ptime changed;
  std::vector<std::uint32_t> imageFids;
};

struct ServerTrackActionResponse : ActionResponse {
  ServerTrack track;
};

class SyncTracksProgressCallback {
public:
  virtual ~SyncTracksProgressCallback() = default;
  virtual void onSyncTrackImported(int trackId) = 0;
  virtual void onSyncTrackUploaded(int trackId) = 0;
  virtual void onSyncTrackRemoved(int trackId) = 0;
  virtual void onSyncTrackChanged(int trackId) = 0;
  virtual void onSyncFinished(bool result) = 0;
};

// Undoes a step when it goes out of scope, unless the step was dismissed.
struct Rollback {
  std::function<void()> action;
  bool dismissed = false;

  explicit Rollback(std::function<void()> undo = {}) : action(std::move(undo)) {}
  ~Rollback() {
    if (!dismissed && action)
      action();
  }
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
};

// Orders (node id, track id) pairs by the node id alone.
struct lessPairOnlyFirst {
  bool operator()(const std::pair<std::uint64_t, int>& a, const std::pair<std::uint64_t, int>& b) const {
    return a.first < b.first;
  }
};

// One node; a node that is not a track (or tour) comes back with InvalidNID.
// A value that can't be converted throws std::invalid_argument.
ServerTrack parseTrackNode(const Json::Value& node);
// The readable nodes of an array, in order; anything else gives none. A bad
// value in any node throws.
std::vector<ServerTrack> parseTracksNode(const Json::Value& nodes);

// The 36-character form of a uuid, lower case.
std::string uuidText(const boost::uuids::uuid& uuid);
// Reads the 36-character form (either case); throws std::invalid_argument.
boost::uuids::uuid uuidFromText(const std::string& text);

} // namespace server_communication
