/*
 * Keeps nodes in a map by nid and answers HTTP requests to list, create, change, delete and read
 * them for their owner. install puts the handlers on another server; they capture this store and
 * that server by pointer, so both must live as long as requests are handled. A handler looks for a
 * scripted answer first, then asks the server for the session's uid, then works on m_nodes under
 * m_mutex. Tests reach the same map through the public methods, which lock for themselves and so
 * must not be called with the mutex held.
 */
#include "tests/fakes/NodeStore.h"

#include <json/reader.h>
#include <json/value.h>

#include <ctime>

namespace fakes {

namespace {

// The message goes out as a JSON array with one string, such as ["No node"].
void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("[" + jsonQuote(message) + "]", "application/json");
}

// Values that are not strings are written as JSON instead of throwing, with a line break at the
// end: 7 gives "7" and a missing member gives "null", each with that break.
std::string text(const Json::Value& value) { return value.isString() ? value.asString() : value.toStyledString(); }

} // namespace

// A nid of 0 asks for the next free number, from 1000 up; any other nid is kept and replaces a
// node stored under it.
std::uint64_t NodeStore::add(FakeNode node) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (node.nid == 0)
    node.nid = m_nextNid++;
  m_nodes[node.nid] = node;
  return node.nid;
}

std::vector<FakeNode> NodeStore::nodes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<FakeNode> all;
  for (const auto& entry : m_nodes)
    all.push_back(entry.second);
  return all;
}

bool NodeStore::has(std::uint64_t nid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nodes.count(nid) != 0;
}

// An unknown nid gives a default node, so use has() to tell the two apart.
FakeNode NodeStore::node(std::uint64_t nid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_nodes.find(nid);
  return it == m_nodes.end() ? FakeNode() : it->second;
}

void NodeStore::erase(std::uint64_t nid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nodes.erase(nid);
}

// Add the node first: operator[] makes a blank one for an unknown nid.
void NodeStore::setChanged(std::uint64_t nid, std::int64_t seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nodes[nid].changed = seconds;
}

void NodeStore::setReply(const std::string& method, const std::string& path, int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed[method + " " + path] = {status, body};
}

void NodeStore::clearReply(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed.erase(method + " " + path);
}

std::vector<std::string> NodeStore::posts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_posts;
}

std::map<std::uint64_t, std::vector<std::string>> NodeStore::puts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_puts;
}

// The key joins method and path with a space and leaves the query out. This takes m_mutex itself,
// so handlers call it before they lock.
bool NodeStore::answerFixed(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_fixed.find(req.method + " " + req.path);
  if (it == m_fixed.end())
    return false;
  res.status = it->second.first;
  res.set_content(it->second.second, "application/json");
  return true;
}

void NodeStore::install(CommunityServer& server) {
  httplib::Server& s = server.loopback().server();
  const std::string m = server.module();
  CommunityServer* community = &server;

  s.Get(m + "/nodes.json", [this, community](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    const std::uint32_t uid = community->sessionUid(req);
    if (!uid)
      return refuse(res, 403, "Access denied for user anonymous");
    // The nodes are copied under the lock and the reply is built after its release.
    std::vector<FakeNode> mine;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& entry : m_nodes)
        if (entry.second.owner == uid)
          mine.push_back(entry.second);
    }
    res.set_content(nodeListReply(mine), "application/json");
  });

  s.Post(m + "/nodes.json", [this, community](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Recorded before any check, so posts() also holds creations that were refused or got a
      // scripted answer.
      m_posts.push_back(req.body);
    }
    if (answerFixed(req, res))
      return;
    const std::uint32_t uid = community->sessionUid(req);
    Json::Value body;
    if (!uid)
      return refuse(res, 403, "Access denied for user anonymous");
    // The type must match exactly; "application/json; charset=utf-8" is refused as well.
    if (req.get_header_value("Content-Type") != "application/json" || !Json::Reader().parse(req.body, body))
      return refuse(res, 406, "Not a node");
    FakeNode node;
    node.owner = uid;
    node.type = text(body["type"]);
    node.title = text(body["title"]);
    node.fieldType = text(body["field_type"]);
    node.text = text(body["body"]);
    node.gpxFid = body["gpx_fid"].asUInt();
    node.uuid = text(body["field_track_hash"]);
    node.status = body["status"].asInt();
    node.changed = static_cast<std::int64_t>(std::time(nullptr));
    // add and node both lock, so no lock is held here. Reading the node back puts the assigned nid
    // in the reply, and this-> is needed because the local variable hides the method.
    const std::uint64_t nid = add(node);
    res.set_content(nodeListReply({this->node(nid)}), "application/json");
  });

  // Changes go to "/nodes/", while deleting and reading use "/node/".
  s.Put(m + R"(/nodes/(\d+)\.json)", [this, community](const httplib::Request& req, httplib::Response& res) {
    const std::uint64_t nid = std::stoull(req.matches[1]);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_puts[nid].push_back(req.body);
    }
    if (answerFixed(req, res))
      return;
    const std::uint32_t uid = community->sessionUid(req);
    Json::Value body;
    if (!Json::Reader().parse(req.body, body) || !body.isObject())
      return refuse(res, 406, "Not a node");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_nodes.find(nid);
    if (it == m_nodes.end())
      return refuse(res, 404, "No node");
    // A caller without a session has uid 0 and is refused here, unless the node's owner is 0 too.
    if (it->second.owner != uid)
      return refuse(res, 403, "Access denied");
    FakeNode& node = it->second;
    node.title = text(body["title"]);
    node.fieldType = text(body["field_type"]);
    node.text = text(body["body"]);
    // A missing gpx_fid keeps the old file, but the images are replaced as a whole, so a body
    // without images_fids removes them. Type, uuid and status are not changed by a PUT.
    if (body.isMember("gpx_fid"))
      node.gpxFid = body["gpx_fid"].asUInt();
    node.images.clear();
    for (const Json::Value& fid : body["images_fids"])
      node.images.push_back(fid.asUInt());
    node.changed = static_cast<std::int64_t>(std::time(nullptr));
    res.set_content(nodeListReply({node}), "application/json");
  });

  s.Delete(m + R"(/node/(\d+)\.json)", [this, community](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    const std::uint32_t uid = community->sessionUid(req);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_nodes.find(std::stoull(req.matches[1]));
    // Another user's node gets the same answer as an unknown one, whereas reading tells them apart
    // with 403 and 404.
    if (it == m_nodes.end() || it->second.owner != uid) {
      res.status = 404;
      res.set_content("[false]", "application/json");
      return;
    }
    m_nodes.erase(it);
    res.set_content("[true]", "application/json");
  });

  s.Get(m + R"(/node/(\d+)\.json)", [this, community](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    const std::uint32_t uid = community->sessionUid(req);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_nodes.find(std::stoull(req.matches[1]));
    if (it == m_nodes.end())
      return refuse(res, 404, "No node");
    if (it->second.owner != uid)
      return refuse(res, 403, "Access denied");
    res.set_content(nodeJson(it->second), "application/json");
  });
}

} // namespace fakes
