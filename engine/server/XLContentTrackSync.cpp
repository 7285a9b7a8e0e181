// Track nodes of the community service and the two-way synchronisation of
// the user's tracks with them.

#include "engine/server/XLContentTrackSync.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/TrackManagerAccess.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/XLContentFileTransfers.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentTransport.h"
#include "engine/tracks/model/TrackKeys.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace server_communication {

using detail::httpStatus;
using detail::setBody;

namespace {

const char* const kUntitled = "userTrack";

// Node creation, update and comparison all take the title from here. An unnamed track sent as
// "userTrack" therefore equals its node later, instead of looking renamed.
std::string titleOf(TrackManagerAccess& manager, int trackId) {
  const std::string name = manager.getName(trackId);
  return name.empty() ? std::string(kUntitled) : name;
}

// The one node of a create or update reply, or none.
bool singleNode(const Json::Value& data, ServerTrack& node) {
  // JsonCpp doesn't allow indexing an array or a string by name, so a reply of that kind is passed
  // on as a null value.
  const std::vector<ServerTrack> nodes = parseTracksNode(data.isObject() ? data["nodes"] : Json::Value());
  // Several nodes are as little use as none, since nothing tells which of them belongs to the
  // track.
  if (nodes.size() != 1)
    return false;
  node = nodes.front();
  return true;
}

// An empty track's figures may be infinite, which JSON can't carry.
double figure(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

// Compares the joined paths, so "/a" with "b/c" equals "/a/b" with "c". The fid plays no part,
// because uploadImages() looks for a record whose fid is still to be set.
bool samePath(const XLContentFile& a, const XLContentFile& b) {
  return (a.basePath / a.relativePath) == (b.basePath / b.relativePath);
}

} // namespace

XLContentTrackSync::XLContentTrackSync(XLContentTransport& transport, XLContentFileTransfers& files,
                                       fs::path trackImagesPath, Hooks hooks)
    : m_transport(transport), m_files(files), m_trackImagesPath(std::move(trackImagesPath)),
      m_hooks(std::move(hooks)) {}

// Refills m_serverTracks, from which the other operations work. The list is cleared first, so it
// is empty after a failure, and an empty list is what makes the others fetch it again. The
// synchronisation's lock is taken before the transport's, as everywhere here where both are held.
ActionResponse XLContentTrackSync::getServerNodeList() {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  m_serverTracks.clear();
  try {
    Json::Value data;
    if (!m_transport.getJson("/nodes.json", response, data))
      return response;
    // A reply without a node list is no list: taken as an empty one, it
    // would make every linked track look deleted on the server.
    if (!data.isObject() || !data["nodes"].isArray()) {
      response.result = ActionInvalid;
      return response;
    }
    m_serverTracks = server_communication::parseTracksNode(data["nodes"]);
  } catch (const std::exception&) {
    m_serverTracks.clear();
    response.result = ActionInvalid;
  }
  return response;
}

// An undefined type is sent and compared as an empty text. In the other direction, importTracks()
// turns an empty node type into the default type.
std::string XLContentTrackSync::getTrackType(TrackManagerAccess& trackManager, int trackId) const {
  const std::string type = trackManager.getType(trackId);
  return type == trackKeys::TypeUndefined ? std::string() : type;
}

// Creates a node for a GPX file that is already on the server and links the track to it. The nid
// is set only after a reply with exactly one node; when the request fails or the reply is
// unusable, the track keeps the nid it had.
ServerTrackActionResponse XLContentTrackSync::createServerNode(TrackManagerAccess& trackManager, int trackId,
                                                               std::uint32_t gpxFid) {
  ServerTrackActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    const StaticTrackStatistics statistics = trackManager.getTrackStatistics(trackId);
    Json::Value node(Json::objectValue);
    node["type"] = "track";
    node["title"] = titleOf(trackManager, trackId);
    node["field_type"] = getTrackType(trackManager, trackId);
    node["field_ascent"] = figure(statistics.getElevationUp(false));
    node["field_descent"] = figure(statistics.getElevationDown(false));
    node["field_length"] = figure(statistics.getLength(false));
    node["field_height_max"] = figure(statistics.getElevationMax(false));
    node["field_height_min"] = figure(statistics.getElevationMin(false));
    node["field_speed_max"] = figure(statistics.getMaxSpeed(false));
    node["field_speed_avg"] = figure(statistics.getAverageSpeed(false));
    node["field_duration"] = figure(statistics.getDuration(false));
    node["body"] = trackManager.getComment(trackId);
    node["gpx_fid"] = Json::UInt(gpxFid);
    node["field_track_hash"] = uuidText(trackManager.getUuid(trackId));
    node["status"] = 0;
    const std::string body = node.toStyledString();

    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/nodes.json").c_str());
    m_transport.appendHeader("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    setBody(curl, body);
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK) {
      response.result = ActionNoConnection;
      return response;
    }
    Json::Value data;
    if (!checkForNoErrorJFM(response, data, parseResponse(reply))) {
      response.result = ActionFailed;
      return response;
    }
    if (!singleNode(data, response.track)) {
      response.result = ActionInvalid;
      return response;
    }
    trackManager.setNID(trackId, response.track.nid);
    // The link is stored right away, because uploadTracks() treats a track without a nid as new
    // and would create another node for it.
    trackManager.store(trackId);
  } catch (const std::exception& e) {
    LOG_ERROR("Node creation failed with exception: " << e.what());
    response.result = ActionInvalid;
  }
  return response;
}

// More than a comparison: it may upload the GPX of a planned track, and it copies title, text and
// type from a newer node into the track. The result tells whether the node has to be updated.
// gpxFid stays unset when no GPX was sent and is InvalidFID when sending failed; imageFids
// receives the fids for the update.
bool XLContentTrackSync::tracksDiffer(TrackManagerAccess& trackManager, int trackId, const ServerTrack& node,
                                      boost::optional<std::uint32_t>& gpxFid,
                                      std::set<std::uint32_t>& imageFids) {
  imageFids.clear();
  std::set<std::uint32_t> server(node.imageFids.begin(), node.imageFids.end());
  const std::vector<XLContentFile> images = trackManager.getImages(trackId);
  for (const XLContentFile& image : images)
    if (image.removed)
      server.erase(image.fid);
  for (const XLContentFile& image : images)
    imageFids.insert(image.fid);
  // Images not sent yet all carry InvalidFID, which can't be listed in a node.
  imageFids.erase(InvalidFID);
  const bool imagesDiffer = imageFids != server;
  // The update carries the union, so it doesn't drop an image that only the server lists: local
  // {1, 2} and server {2, 3} give {1, 2, 3}.
  if (imagesDiffer)
    imageFids.insert(server.begin(), server.end());

  const std::string type = getTrackType(trackManager, trackId);
  const bool metaDiffer = node.title != titleOf(trackManager, trackId) ||
                          node.text != trackManager.getComment(trackId) || node.type != type;
  // Only planned tracks are edited after they were made; their GPX is sent again.
  const bool gpxSelected = type == trackKeys::OriginPlanned;
  // With nothing different and no planned route to send, the modification times don't matter.
  if (!metaDiffer && !imagesDiffer && !gpxSelected)
    return false;

  const pt::ptime local = trackManager.getModificationTime(trackId);
  // not-a-date-time sorts after every real time.
  auto earlier = [](const pt::ptime& a, const pt::ptime& b) {
    // Tested first, so two missing times are not earlier than each other. A missing local time
    // counts as later than a real node time, so the track is sent and not overwritten.
    if (a.is_not_a_date_time())
      return false;
    if (b.is_not_a_date_time())
      return true;
    return a < b;
  };
  if (gpxSelected && earlier(node.changed, local)) {
    trackManager.setAuthor(trackId, m_hooks.loggedInUserName());
    const std::string gpx = trackManager.exportGPXTrack(trackId, false);
    const boost::optional<std::uint32_t> fid = m_files.upload(gpx);
    // InvalidFID keeps a failed upload apart from no upload at all; updateServerNode() stops on it
    // before it changes the node.
    gpxFid = fid ? *fid : InvalidFID;
  }
  if (earlier(trackManager.getModificationTime(trackId), node.changed)) {
    // The old time is put back after the setters, in case they move it. importTracks() compares
    // this time with the node's, and a later one would make it skip the track, along with its
    // store and its callbacks.
    const pt::ptime remembered = trackManager.getModificationTime(trackId);
    trackManager.setName(trackId, node.title);
    trackManager.setComment(trackId, node.text);
    trackManager.setType(trackId, node.type);
    trackManager.setModificationTime(trackId, remembered);
  }
  // Judged by the time read at the start. With the track at 10:00, the node at 11:00 and equal
  // images, the node's values were taken over above and nothing has to be sent.
  return earlier(node.changed, local) || imagesDiffer;
}

// Sends the node only when tracksDiffer() asks for it; otherwise the node passed in is handed back
// as the current one. The comparison runs before the transport's lock is taken here, and its side
// effects on the track remain even if the request then fails.
ServerTrackActionResponse XLContentTrackSync::updateServerNode(TrackManagerAccess& trackManager, int trackId,
                                                               const ServerTrack& node) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  ServerTrackActionResponse response;
  boost::optional<std::uint32_t> gpxFid;
  std::set<std::uint32_t> imageFids;
  if (!tracksDiffer(trackManager, trackId, node, gpxFid, imageFids)) {
    response.track = node;
    return response;
  }
  if (gpxFid && *gpxFid == InvalidFID) {
    response.result = ActionNoConnection;
    return response;
  }
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value update(Json::objectValue);
    update["type"] = "track";
    update["title"] = titleOf(trackManager, trackId);
    update["field_type"] = getTrackType(trackManager, trackId);
    update["body"] = trackManager.getComment(trackId);
    // The field is written only when a new file went up; an update of the texts or images alone
    // doesn't name a GPX file.
    if (gpxFid)
      update["gpx_fid"] = Json::UInt(*gpxFid);
    Json::Value fids(Json::arrayValue);
    for (std::uint32_t fid : imageFids)
      fids.append(Json::UInt(fid));
    update["images_fids"] = fids;
    const std::string body = update.toStyledString();

    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL,
                     (m_transport.host() + m_transport.module() + "/nodes/" + std::to_string(node.nid) + ".json").c_str());
    m_transport.appendHeader("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    setBody(curl, body);
    m_transport.collectInto(curl, reply);
    Json::Value data;
    if (m_transport.perform(curl) != CURLE_OK)
      response.result = ActionNoConnection;
    else if (!checkForNoErrorJFM(response, data, parseResponse(reply)))
      response.result = ActionFailed;
    else if (!singleNode(data, response.track))
      response.result = ActionInvalid;
  } catch (const std::exception&) {
    response.result = ActionInvalid;
  }
  // Remembered only once the node has accepted the file. uploadTrack() looks here first and takes
  // this fid instead of sending the GPX again.
  if (response.result == ActionOk && gpxFid)
    m_uploadedGpxFids[trackId] = *gpxFid;
  return response;
}

// The node goes first and the local track only after that has worked, so a failed request leaves
// both in place. A track without a nid has no node and is deleted without a request.
ActionResult XLContentTrackSync::deleteTrack(TrackManagerAccess& trackManager, int trackId,
                                             SyncTracksProgressCallback* callback) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  const std::uint64_t nid = trackManager.getNID(trackId);
  if (nid != InvalidNID) {
    if (m_serverTracks.empty() && getServerNodeList().result != ActionOk)
      return ActionNoConnection;
    ActionResult result = ActionOk;
    {
      std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
      try {
        CURL* curl = m_transport.handle();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/node/" + std::to_string(nid) + ".json").c_str());
        m_transport.appendHeader("Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        m_transport.collectInto(curl, reply);
        if (m_transport.perform(curl) != CURLE_OK) {
          result = ActionNoConnection;
        } else {
          LOG_ERROR(reply);
          // Judged by the body alone: anything but exactly "[true]" is a failure, and the local
          // track then stays.
          result = reply == "[true]" ? ActionOk : ActionFailed;
        }
        // A custom request method stays on a libcurl handle until it is changed or reset.
        // curl_easy_reset() clears such options but keeps live connections and the cookies held.
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
        curl_easy_reset(curl);
      } catch (const std::exception&) {
        result = ActionInvalid;
      }
    }
    if (result != ActionOk)
      return result;
  }
  // Told before the deletion, while the id still stands for an existing track that the receiver
  // can look up.
  if (callback)
    callback->onSyncTrackRemoved(trackId);
  trackManager.deleteTrack(trackId);
  return ActionOk;
}

// Two requests make one upload: the GPX file, then the node that names it. Returns the new nid, or
// InvalidNID if either one fails.
std::uint64_t XLContentTrackSync::uploadTrack(TrackManagerAccess& trackManager, int trackId) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  trackManager.setAuthor(trackId, m_hooks.loggedInUserName());
  const std::string gpx = trackManager.exportGPXTrack(trackId, false);
  std::uint32_t fid = InvalidFID;
  auto known = m_uploadedGpxFids.find(trackId);
  if (known != m_uploadedGpxFids.end()) {
    fid = known->second;
  } else {
    const boost::optional<std::uint32_t> uploaded = m_files.upload(gpx);
    if (!uploaded) {
      LOG_ERROR("Uploading the gpxTrack for track " << trackId << " failed!!!");
      return InvalidNID;
    }
    fid = *uploaded;
    // Remembered before the node is created, so that a retry after a failed creation reuses the
    // file instead of sending it a second time.
    m_uploadedGpxFids[trackId] = fid;
  }
  const std::uint64_t nid = createServerNode(trackManager, trackId, fid).track.nid;
  if (nid != InvalidNID)
    m_hooks.refreshUserData();
  return nid;
}

// One GPX file may give several tracks; all of them are linked to the same node. An empty result
// means that nothing was imported, and importTracks() then removes the downloaded file.
std::vector<int> XLContentTrackSync::importTrack(const ServerTrack& node,
                                                 const std::vector<boost::uuids::uuid>& uuids,
                                                 TrackManagerAccess& trackManager) {
  const std::string gpx = m_files.download(node.gpxFid, fs::path());
  const std::vector<int> ids = trackManager.importGPXTrack(gpx, uuids);
  for (int id : ids) {
    trackManager.setNID(id, node.nid);
    // A sharer's uid marks a track that came from another user, who is then entered as its author.
    if (node.sharerUid != InvalidUID) {
      trackManager.setOrigin(id, trackKeys::OriginShared);
      trackManager.setAuthor(id, m_hooks.userName(node.sharerUid));
      // 1970 lies before any real change of the node, so importTracks() finds the node newer
      // straight after the import and takes over its title, text and type.
      trackManager.setModificationTime(id, pt::ptime(boost::gregorian::date(1970, 1, 1)));
    }
    trackManager.store(id);
  }
  return ids;
}

// Only a completed transfer with status 404 counts as gone. No connection, another status or an
// exception gives false, because uploadTracks() deletes the local track when the answer is true.
bool XLContentTrackSync::nodeGone(std::uint64_t nid) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/node/" + std::to_string(nid) + ".json").c_str());
    m_transport.collectInto(curl, reply);
    return m_transport.perform(curl) == CURLE_OK && httpStatus(curl) == 404;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- synchronisation

namespace {

// The tracks of every live-tracking session, by ascending group id.
std::vector<int> sessionTracks(TrackManagerAccess& manager) {
  std::vector<int> ids;
  for (const auto& session : manager.getMultiLiveTrackingSessionIds()) {
    const std::vector<int> tracks = manager.getMultiLiveTrackingSession(session.first);
    ids.insert(ids.end(), tracks.begin(), tracks.end());
  }
  return ids;
}

} // namespace

// Works in two passes: the first deals with linked tracks whose node isn't listed, the second
// updates the listed ones and creates nodes for the rest. The result holds only tracks that got a
// new node; syncTracks() counts the updated ones through importTracks().
std::vector<int> XLContentTrackSync::uploadTracks(TrackManagerAccess& trackManager,
                                                  const std::vector<int>& trackIds,
                                                  SyncTracksProgressCallback* callback) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  std::vector<int> created;
  if (m_serverTracks.empty() && getServerNodeList().result != ActionOk)
    return created;
  std::map<std::uint64_t, std::size_t> listed;
  for (std::size_t i = 0; i < m_serverTracks.size(); ++i)
    listed[m_serverTracks[i].nid] = i;

  std::vector<int> kept;
  for (int id : trackIds) {
    const std::uint64_t nid = trackManager.getNID(id);
    if (nid == InvalidNID || listed.count(nid)) {
      kept.push_back(id);
      continue;
    }
    // Not listed is not gone: the list may be another account's. Only a
    // node the server reports missing takes its track with it.
    if (!nodeGone(nid)) {
      // Such a track isn't put into kept, so it is neither updated nor uploaded as a second node.
      LOG_ERROR("Node " << nid << " of track " << id << " is not in the node list; the track is kept");
      continue;
    }
    if (callback)
      callback->onSyncTrackRemoved(id);
    trackManager.deleteTrack(id);
  }

  for (int id : kept) {
    const std::uint64_t nid = trackManager.getNID(id);
    auto node = listed.find(nid);
    if (node != listed.end()) {
      updateServerNode(trackManager, id, m_serverTracks[node->second]);
      continue;
    }
    if (uploadTrack(trackManager, id) != InvalidNID) {
      created.push_back(id);
      if (callback)
        callback->onSyncTrackUploaded(id);
    } else {
      LOG_ERROR("Node creation for track " << id << " failed!");
    }
  }
  // The list no longer shows the nodes as they are after the uploads and updates. Emptied, it
  // makes importTracks() fetch a new one even when called without refresh, as syncTracks() does
  // next.
  m_serverTracks.clear();
  return created;
}

// Returns the tracks matched with a node, whether they changed or not. With no ids given, it looks
// at the local tracks and imports nodes that none of them is linked to. With ids, it only brings
// those tracks up to date, and ids that don't exist or have no nid are passed over.
std::vector<int> XLContentTrackSync::importTracks(TrackManagerAccess& trackManager,
                                                  const std::vector<int>& trackIds,
                                                  SyncTracksProgressCallback* callback, bool refresh) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  std::vector<int> matched;
  if ((refresh || m_serverTracks.empty()) && getServerNodeList().result != ActionOk)
    return matched;
  if (m_serverTracks.empty())
    return matched;

  std::map<std::uint64_t, int> known;
  std::set<std::uint64_t> unknown;
  if (trackIds.empty()) {
    std::vector<int> local = trackManager.getTrackIds(false);
    const std::vector<int> sessions = sessionTracks(trackManager);
    local.insert(local.end(), sessions.begin(), sessions.end());
    // Ordered by the nid alone, so a search for (7, 0) finds (7, 3). If tracks 3 and 5 both have
    // nid 7, the one inserted first stays; the tracks of live-tracking sessions come last and so
    // give way to the others.
    std::set<std::pair<std::uint64_t, int>, lessPairOnlyFirst> linked;
    for (int id : local) {
      const std::uint64_t nid = trackManager.getNID(id);
      if (nid != InvalidNID)
        linked.insert(std::make_pair(nid, id));
    }
    for (const ServerTrack& node : m_serverTracks) {
      auto it = linked.find(std::make_pair(node.nid, 0));
      if (it != linked.end())
        known[node.nid] = it->second;
      else
        unknown.insert(node.nid);
    }
    if (unknown.empty())
      LOG_INFO(10, "No unknown tracks on server. Just updating metadata...");
  } else {
    for (int id : trackIds) {
      if (trackManager.trackExists(id) && trackManager.getNID(id) != InvalidNID)
        known[trackManager.getNID(id)] = id;
    }
  }

  // The list may change below (a nested list request); walk a copy.
  const std::vector<ServerTrack> nodes = m_serverTracks;
  for (const ServerTrack& node : nodes) {
    if (unknown.count(node.nid)) {
      LOG_ERROR("Importing the track " << uuidText(node.uuid));
      const std::vector<int> made = importTrack(node, {node.uuid}, trackManager);
      // Without a track the downloaded file is removed, and the node gets no entry in known, so it
      // is skipped just below. If the file gave several tracks, the first one stands for the node.
      if (made.empty())
        m_files.removeDownloaded(node.gpxFid);
      else
        known[node.nid] = made.front();
    }
    auto entry = known.find(node.nid);
    if (entry == known.end() || entry->second == TrackManagerAccess::InvalidTrackId)
      continue;
    const int t = entry->second;
    matched.push_back(t);
    // Only a newer node changes the track. Local edits that are newer stay untouched here; sending
    // them is the work of uploadTracks().
    if (trackManager.getModificationTime(t) < node.changed) {
      const std::string type = node.type.empty() ? trackManager.getDefaultTrackType() : node.type;
      if (trackManager.getName(t) != node.title)
        trackManager.setName(t, node.title);
      if (trackManager.getComment(t) != node.text)
        trackManager.setComment(t, node.text);
      if (trackManager.getType(t) != type)
        trackManager.setType(t, type);
      // Comes after the setters and takes the node's own time. Both sides then show the same time,
      // and the next run sees neither as newer.
      trackManager.setModificationTime(t, node.changed);
      if (trackManager.getNID(t) == InvalidNID)
        trackManager.setNID(t, node.nid);
      trackManager.store(t);
      if (callback) {
        callback->onSyncTrackImported(t);
        callback->onSyncTrackChanged(t);
      }
    }
    // If the block above has run, the nid is already set, so the import isn't reported twice.
    if (trackManager.getNID(t) == InvalidNID) {
      trackManager.setNID(t, node.nid);
      trackManager.store(t);
      if (callback)
        callback->onSyncTrackImported(t);
    }
  }
  return matched;
}

namespace {

// The tracks a full synchronisation covers: the user's own and those of
// every live-tracking session.
std::vector<int> syncedTracks(TrackManagerAccess& manager) {
  std::vector<int> ids = manager.getTrackIds(true);
  const std::vector<int> sessions = sessionTracks(manager);
  ids.insert(ids.end(), sessions.begin(), sessions.end());
  return ids;
}

// The images of the tracks that the server has not got yet, by track.
std::multimap<int, XLContentFile> unsentImages(TrackManagerAccess& manager, const std::vector<int>& trackIds) {
  // InvalidFID marks an image as unsent. There is one entry for each image, so a track with three
  // of them appears three times.
  std::multimap<int, XLContentFile> images;
  for (int id : trackIds)
    for (const XLContentFile& image : manager.getImages(id))
      if (image.fid == InvalidFID && image.isValid())
        images.emplace(id, image);
  return images;
}

// Deletes an image's file when it lies inside our own images folder: only
// there is the file ours to delete.
void removeOwnImageFile(const XLContentFile& record, const fs::path& imagesFolder) {
  const fs::path file = record.basePath / record.relativePath;
  boost::system::error_code ec;
  // Walks upwards from the file's folder: for "images/a/1.jpg" it tries "images/a" and then
  // "images". fs::equivalent compares the folders themselves and not their spelling, so a symbolic
  // link or a ".." still matches.
  for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (fs::equivalent(folder, imagesFolder, ec)) {
      fs::remove(file, ec);
      return;
    }
    // Ends the walk where a folder is its own parent, as a root can be; the loop would not end
    // otherwise.
    if (folder == folder.parent_path())
      return;
  }
}

} // namespace

// Compares images both ways for the nodes in m_serverTracks, which has to be filled before.
// Records that are not valid, or whose fid the node no longer lists, leave the track; fids that
// the node lists and the track lacks are returned for download.
std::multimap<std::uint64_t, std::uint32_t>
XLContentTrackSync::reconcileTrackImages(TrackManagerAccess& trackManager, const std::vector<int>& trackIds,
                                         SyncTracksProgressCallback* callback) {
  // The first track of each uuid, as findTrackID would find it, looked up
  // once instead of once per node.
  std::map<boost::uuids::uuid, int> byUuid;
  for (int id : trackManager.getTrackIds(false))
    byUuid.emplace(trackManager.getUuid(id), id);
  // Keyed by nid and not by track id, because a node not imported yet has no local track.
  // downloadMissingImages() looks the track up by nid, after importTracks() has linked it.
  std::multimap<std::uint64_t, std::uint32_t> missingImages;
  for (const ServerTrack& node : m_serverTracks) {
    auto found = byUuid.find(node.uuid);
    const int t = found == byUuid.end() ? TrackManagerAccess::InvalidTrackId : found->second;
    // The binary search needs ascending ids, which syncTracks() provides by sorting them. With ids
    // given, a node without a local track is passed over.
    if (!trackIds.empty() && !std::binary_search(trackIds.begin(), trackIds.end(), t))
      continue;
    const std::set<std::uint32_t> server(node.imageFids.begin(), node.imageFids.end());
    std::set<std::uint32_t> present;
    if (t != TrackManagerAccess::InvalidTrackId) {
      bool changed = false;
      for (const XLContentFile& record : trackManager.getImages(t)) {
        const bool valid = record.isValid();
        // A valid image without a fid stays: it hasn't been sent yet, so the server can't list it.
        if ((record.fid != InvalidFID && !server.count(record.fid)) || !valid) {
          trackManager.removeImage(t, record, false);
          if (record.isValid())
            removeOwnImageFile(record, m_trackImagesPath);
          trackManager.store(t);
          changed = true;
        }
        // An invalid record not marked as removed is entered as InvalidFID, so its real fid counts
        // as missing and is downloaded again. With server {4, 5}, record 4 invalid and record 5
        // valid, 4 is fetched. A record marked as removed keeps its fid here, so its image doesn't
        // come back.
        present.insert(!valid && !record.removed ? InvalidFID : record.fid);
      }
      if (changed && callback)
        callback->onSyncTrackChanged(t);
    }
    for (std::uint32_t fid : server)
      if (!present.count(fid))
        missingImages.emplace(node.nid, fid);
  }
  return missingImages;
}

// Has to run after importTracks(), since a track is found by the nid set there. A missing track or
// a failed download makes the result false, but the other images are still fetched.
bool XLContentTrackSync::downloadMissingImages(TrackManagerAccess& trackManager,
                                               const std::multimap<std::uint64_t, std::uint32_t>& missingImages,
                                               SyncTracksProgressCallback* callback) {
  bool complete = true;
  std::set<int> stored;
  if (!missingImages.empty()) {
    // Photos land in their own folder, made by the first one stored.
    boost::system::error_code ec;
    fs::create_directories(m_trackImagesPath, ec);
  }
  for (const auto& missing : missingImages) {
    const int t = trackManager.findTrackID(missing.first);
    if (t == TrackManagerAccess::InvalidTrackId) {
      complete = false;
      continue;
    }
    if (m_files.download(missing.second, m_trackImagesPath).empty()) {
      complete = false;
      continue;
    }
    // The record expects the file under its fid as the name: fid 42 lies at "42" in the images
    // folder.
    trackManager.addImage(t, XLContentFile(missing.second, m_trackImagesPath, std::to_string(missing.second), false),
                          91.0f, 181.0f, 0.0f);
    stored.insert(t);
  }
  // The set names each track once, so a track with three new images is stored and reported a
  // single time.
  for (int t : stored)
    trackManager.store(t);
  if (callback)
    for (int t : stored)
      callback->onSyncTrackChanged(t);
  return complete;
}

// For each image, sends the file, enters the new fid in the track's record and then updates the
// node. A failed upload makes the result false without stopping the rest.
bool XLContentTrackSync::uploadImages(TrackManagerAccess& trackManager,
                                      const std::multimap<int, XLContentFile>& images) {
  bool complete = true;
  for (const auto& pending : images) {
    const int t = pending.first;
    const XLContentFile& image = pending.second;
    // Checked again, because the list was made before the tracks were exchanged, and
    // uploadTracks() may have deleted a track since.
    if (!image.isValid() || !trackManager.trackExists(t))
      continue;
    std::ifstream in((image.basePath / image.relativePath).string(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const boost::optional<std::uint32_t> fid = in.bad() ? boost::none : m_files.upload(bytes);
    if (!fid) {
      complete = false;
      continue;
    }
    // Read after the upload, as the track's images may have changed meanwhile. The untouched copy
    // serves to take the fid back if the node can't be updated.
    std::vector<XLContentFile> current = trackManager.getImages(t);
    const std::vector<XLContentFile> before = current;
    auto record = std::find_if(current.begin(), current.end(),
                               [&](const XLContentFile& r) { return samePath(r, image); });
    if (record == current.end()) {
      // The image left the track while it was sent; nothing links to the file.
      LOG_ERROR("An uploaded image is no longer attached to track " << t);
      complete = false;
      continue;
    }
    if (record->fid != InvalidFID)
      throw std::runtime_error("You mustn't change an images FID!!!");
    record->fid = *fid;
    // Has to come before updateServerNode(), which builds the node's image list from the track's
    // records and would not see the new fid otherwise.
    trackManager.setImages(t, current, true);
    const boost::uuids::uuid uuid = trackManager.getUuid(t);
    auto node = std::find_if(m_serverTracks.begin(), m_serverTracks.end(),
                             [&](const ServerTrack& n) { return n.uuid == uuid; });
    if (node == m_serverTracks.end())
      continue;
    // Each image brings an update of its own, against the node as it was listed. If fids 10 and 11
    // are new on one track, the first update names 10 and the second both, since 10 is in the
    // track's records by then.
    if (updateServerNode(trackManager, t, *node).result != ActionOk) {
      // Without the fid the image counts as unsent again, so the next synchronisation tries it
      // once more.
      trackManager.replaceImageList(t, before);
      complete = false;
    } else {
      trackManager.store(t);
    }
  }
  return complete;
}

// With no ids given it covers the user's tracks and those of the live-tracking sessions and also
// imports new nodes; otherwise only the tracks asked for. The synchronisation's lock is held
// throughout, callbacks included. True means that all expected tracks were matched or uploaded and
// that no image step failed.
bool XLContentTrackSync::syncTracks(TrackManagerAccess& trackManager, SyncTracksProgressCallback* callback,
                                    std::vector<int> trackIds) {
  std::lock_guard<std::recursive_mutex> state(m_mutex);
  LOG_INFO(0, "[syncTracks] starting track synchronization");
  // The early returns below go through here, so that the callback hears of the failure as well as
  // the caller.
  auto fail = [&](const char* line) {
    LOG_ERROR(line);
    LOG_INFO(0, line);
    if (callback)
      callback->onSyncFinished(false);
    return false;
  };
  if (!m_hooks.loggedIn())
    return fail("[syncTracks] you are currently not logged in");
  // The users are fetched too, because importTrack() needs the sharer's name for the author of a
  // shared track.
  if (getServerNodeList().result != ActionOk || m_hooks.fetchUsers().result != ActionOk)
    return fail("[syncTracks] failed to retrieve trackList from server");

  std::sort(trackIds.begin(), trackIds.end());
  const std::vector<int> localIds = trackIds.empty() ? syncedTracks(trackManager) : trackIds;
  const std::multimap<int, XLContentFile> imagesToUpload = unsentImages(trackManager, localIds);
  // Has to come before uploadTracks(), which empties the node list that is walked here.
  const std::multimap<std::uint64_t, std::uint32_t> missingImages =
      reconcileTrackImages(trackManager, trackIds, callback);

  // Uploading comes first, so that newer local edits reach their nodes before importTracks()
  // compares the times against a new list.
  const std::vector<int> uploaded = uploadTracks(trackManager, localIds, callback);
  const std::vector<int> imported = importTracks(trackManager, trackIds, callback, false);

  // Every track asked for, or every synchronised one as it stands now, must
  // have gone up or come down.
  std::set<int> expected(trackIds.begin(), trackIds.end());
  if (trackIds.empty()) {
    const std::vector<int> all = syncedTracks(trackManager);
    expected.insert(all.begin(), all.end());
  }
  std::set<int> done(imported.begin(), imported.end());
  done.insert(uploaded.begin(), uploaded.end());

  bool complete = downloadMissingImages(trackManager, missingImages, callback);

  // uploadImages() compares the tracks' fids with this list, so it is fetched anew, but only when
  // there are images to send.
  if (!imagesToUpload.empty() && getServerNodeList().result != ActionOk)
    return fail("[syncTracks] failed to retrieve trackList from server");
  // The call stands first in the expression; after a failed download, the other order would skip
  // the uploads altogether.
  complete = uploadImages(trackManager, imagesToUpload) && complete;

  // The sets have to be equal: expected {1, 2, 3} with imported {1, 2} and uploaded {3} passes. If
  // the upload of 3 failed, done is {1, 2} and the result is false.
  const bool result = complete && expected == done;
  if (!result) {
    LOG_ERROR("[syncTracks] synchronization not complete");
    LOG_INFO(0, "[syncTracks] synchronization not complete");
  }
  if (callback)
    callback->onSyncFinished(result);
  LOG_INFO(0, "[syncTracks] synchronization ended with result " << (result ? 1 : 0));
  return result;
}

} // namespace server_communication
