/*
 * Answers a small group-and-position API over HTTP POST, with its whole state in the object's maps
 * and vectors. The constructor registers the routes and then starts the loopback server. A request
 * has its body recorded and is checked for a scripted answer, then it is parsed, its token is
 * turned into a uid, and the procedure runs with m_mutex held. The setters and getters used by
 * tests take the same mutex, so state can be changed or read between requests. Times are texts in
 * one fixed format, so plain string comparison orders them.
 */
#include "tests/fakes/LiveTrackingServer.h"

#include <json/reader.h>
#include <json/value.h>

#include <cstdio>

namespace fakes {

namespace {

// No status is set here, so a client has to recognise the refusal by the body.
void notLoggedIn(httplib::Response& res) {
  res.set_content(mltRefusal("NOT_LOGGED_IN", "Who are you?"), "application/json");
}

// "20160312T143005[.250000]" to "2016-03-12 14:30:05[.250000]".
std::string delimited(const std::string& iso) {
  // Date, separator and time to the second take 15 characters; a shorter text gives an empty one,
  // since substr would throw past the end.
  if (iso.size() < 15)
    return std::string();
  // Index 8, the separator, is skipped whatever it holds. With exactly 15 characters substr(15) is
  // empty, which makes the fraction optional.
  return iso.substr(0, 4) + "-" + iso.substr(4, 2) + "-" + iso.substr(6, 2) + " " + iso.substr(9, 2) + ":" +
         iso.substr(11, 2) + ":" + iso.substr(13, 2) + iso.substr(15);
}

} // namespace

// The tokenUid function is called from request handlers before m_mutex is taken; a result of 0
// means that nobody is logged in.
LiveTrackingServer::LiveTrackingServer(std::function<std::uint32_t(const std::string&)> tokenUid)
    : m_tokenUid(std::move(tokenUid)) {
  install();
  m_loopback.start();
}

// m_loopback is the first member and so is destroyed last; without this stop a late request could
// reach maps that are already gone.
LiveTrackingServer::~LiveTrackingServer() { m_loopback.stop(); }

std::string LiveTrackingServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(m_loopback.port()); }

// Counts from the loopback's own record and not from m_bodies, so m_mutex is not needed; the path
// must match in full.
std::size_t LiveTrackingServer::hits(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : m_loopback.requests())
    n += request.path == path;
  return n;
}

// Replaces a group of the same gid, members included. m_nextGid stays as it is: the service hands
// out 40, 41 and so on, and overwrites a group put under such a number when its turn comes.
void LiveTrackingServer::putGroup(const FakeGroup& group) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_groups[group.gid] = group;
}

// Positions stored under the gid stay; an unknown gid changes nothing.
void LiveTrackingServer::eraseGroup(std::uint32_t gid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_groups.erase(gid);
}

std::map<std::uint32_t, FakeGroup> LiveTrackingServer::groups() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_groups;
}

void LiveTrackingServer::refuseInvitationsOf(std::uint32_t uid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refused.insert(uid);
}

void LiveTrackingServer::addPosition(std::uint32_t gid, FakePosition position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A given time is later compared as text, so it needs the form that nextTime writes.
  if (position.addedAt.empty())
    position.addedAt = nextTime();
  m_positions.emplace_back(gid, position);
}

std::vector<FakePosition> LiveTrackingServer::positions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<FakePosition> all;
  for (const auto& entry : m_positions)
    all.push_back(entry.second);
  return all;
}

void LiveTrackingServer::setReply(const std::string& path, int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed[path] = {status, body};
}

void LiveTrackingServer::clearReply(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed.erase(path);
}

std::vector<std::string> LiveTrackingServer::bodies(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_bodies.find(path);
  return it == m_bodies.end() ? std::vector<std::string>() : it->second;
}

// Each route calls this once, before anything else, so bodies() also holds requests that are
// refused later. The lock is released on return, which lets the route take it again.
bool LiveTrackingServer::answerFixed(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bodies[req.path].push_back(req.body);
  auto it = m_fixed.find(req.path);
  if (it == m_fixed.end())
    return false;
  res.status = it->second.first;
  res.set_content(it->second.second, "application/json");
  return true;
}

// The caller holds m_mutex. The clock moves one second per call: call 1 gives 00:00:01 and call
// 3661 gives 01:01:01, so the texts rise up to call 86399.
std::string LiveTrackingServer::nextTime() {
  const int t = ++m_clock;
  char text[32];
  std::snprintf(text, sizeof text, "2026-01-01 %02d:%02d:%02d", (t / 3600) % 24, (t / 60) % 60, t % 60);
  return text;
}

void LiveTrackingServer::install() {
  httplib::Server& s = m_loopback.server();
  // Every procedure: the caller from the token, then the procedure's work
  // under the lock.
  auto route = [this, &s](const std::string& name,
                          std::function<void(std::uint32_t, const Json::Value&, httplib::Response&)> work) {
    // The handler copies work, because route and its arguments are gone once install returns.
    s.Post("/rpc/" + name, [this, work](const httplib::Request& req, httplib::Response& res) {
      if (answerFixed(req, res))
        return;
      Json::Value body;
      // Procedures index the body by name, which only works on an object, so arrays and plain
      // values are turned away here.
      if (!Json::Reader().parse(req.body, body) || !body.isObject()) {
        res.set_content(mltRefusal("BAD_REQUEST", "no body"), "application/json");
        return;
      }
      const std::uint32_t uid = m_tokenUid(body["token"].asString());
      if (!uid)
        return notLoggedIn(res);
      // Held for the whole procedure. The mutex does not nest, so a procedure must not call
      // putGroup, groups or another method that locks.
      std::lock_guard<std::mutex> lock(m_mutex);
      work(uid, body, res);
    });
  };
  auto rowsOf = [this](std::uint32_t gid) {
    auto it = m_groups.find(gid);
    return it == m_groups.end() ? std::string("[]") : groupRows({it->second});
  };

  route("groups", [this](std::uint32_t uid, const Json::Value&, httplib::Response& res) {
    std::vector<FakeGroup> mine;
    for (const auto& entry : m_groups)
      if (entry.second.members.count(uid))
        mine.push_back(entry.second);
    res.set_content(groupRows(mine), "application/json");
  });

  route("group", [this, rowsOf](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    if (body.isMember("query_name")) {
      FakeGroup group;
      group.gid = m_nextGid++;
      group.name = body["query_name"].asString();
      group.members[uid] = FakeMembership{true, true, false, "2016-03-12 14:30:05"};
      m_groups[group.gid] = group;
      res.set_content(groupRows({group}), "application/json");
      return;
    }
    const std::uint32_t gid = body["query_gid"].asUInt();
    auto it = m_groups.find(gid);
    // An unknown group and a group without the caller get the same empty list.
    if (it == m_groups.end() || !it->second.members.count(uid)) {
      res.set_content("[]", "application/json");
      return;
    }
    if (body.isMember("activate"))
      it->second.members[uid].active = body["activate"].asBool();
    res.set_content(rowsOf(gid), "application/json");
  });

  route("group_invite", [this, rowsOf](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    const std::uint32_t gid = body["query_gid"].asUInt();
    const std::uint32_t invited = body["query_uid"].asUInt();
    auto it = m_groups.find(gid);
    if (it == m_groups.end() || !it->second.members.count(uid) || !it->second.members[uid].owner) {
      res.set_content(mltRefusal("NOT_OWNER", "Only the owner invites"), "application/json");
      return;
    }
    // A uid that is already a member keeps its entry, as a fresh one would reset its flags.
    if (!m_refused.count(invited) && !it->second.members.count(invited))
      it->second.members[invited] = FakeMembership{};
    res.set_content(rowsOf(gid), "application/json");
  });

  route("group_accept", [this, rowsOf](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    const std::uint32_t gid = body["query_gid"].asUInt();
    auto it = m_groups.find(gid);
    if (it != m_groups.end() && it->second.members.count(uid))
      it->second.members[uid].accepted = true;
    res.set_content(rowsOf(gid), "application/json");
  });

  route("group_leave", [this](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    auto it = m_groups.find(body["query_gid"].asUInt());
    // erase returns the number removed, so one call both takes the caller out and detects a
    // non-member. The group itself stays, even without members.
    if (it == m_groups.end() || !it->second.members.erase(uid)) {
      res.set_content("[]", "application/json");
      return;
    }
    res.set_content("[{\"group_leave\":true}]", "application/json");
  });

  route("group_delete", [this](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    auto it = m_groups.find(body["query_gid"].asUInt());
    if (it == m_groups.end() || !it->second.members[uid].owner) {
      res.set_content(mltRefusal("NOT_OWNER", "Only the owner deletes"), "application/json");
      return;
    }
    m_groups.erase(it);
    res.set_content("[{\"group_delete\":true}]", "application/json");
  });

  route("positions", [this](std::uint32_t uid, const Json::Value& body, httplib::Response& res) {
    if (body.isMember("ts")) {
      const std::string when = delimited(body["ts"].asString());
      // One user cannot store the same time twice. The texts must be equal, so a time with a
      // fraction ".0" differs from one without.
      for (const auto& entry : m_positions)
        if (entry.second.uid == uid && entry.second.timestamp == when) {
          res.status = 409;
          res.set_content(mltRefusal("CONFLICT", "known"), "application/json");
          return;
        }
      FakePosition position{uid, when, nextTime(), body["lat"].asDouble(), body["lon"].asDouble(),
                            body["ele"].asDouble()};
      // Uploads go under gid 0: a read that names another group skips them, a read without
      // query_gid returns them.
      m_positions.emplace_back(0, position);
      res.set_content("[]", "application/json");
      return;
    }
    // The bound is exclusive: "2026-01-01 00:00:05" leaves out a position added at :05 and returns
    // one added at :06. A missing added_at becomes an empty text, which sorts before every stored
    // time.
    const std::string since = delimited(body["added_at"].asString());
    const bool one = body.isMember("query_gid");
    const std::uint32_t gid = body["query_gid"].asUInt();
    std::vector<FakePosition> rows;
    for (const auto& entry : m_positions) {
      if (one && entry.first != gid)
        continue;
      if (entry.second.addedAt > since)
        rows.push_back(entry.second);
    }
    res.set_content(positionRows(rows), "application/json");
  });
}

} // namespace fakes
