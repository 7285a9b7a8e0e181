#pragma once
// The live-tracking service on 127.0.0.1: groups and stored positions in
// memory, callers known by the CSRF token in each body (the community fake
// maps tokens to users).

#include "tests/fakes/TrackNodeReplies.h"
#include "tests/support/LoopbackServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fakes {

class LiveTrackingServer {
public:
  explicit LiveTrackingServer(std::function<std::uint32_t(const std::string&)> tokenUid);
  ~LiveTrackingServer();

  testsupport::LoopbackServer& loopback() { return m_loopback; }
  // "127.0.0.1:<port>", without a scheme, as the setting holds it.
  std::string hostAndPort() const;
  std::vector<testsupport::RecordedRequest> requests() const { return m_loopback.requests(); }
  std::size_t hits(const std::string& path) const;

  void putGroup(const FakeGroup& group);
  void eraseGroup(std::uint32_t gid);
  std::map<std::uint32_t, FakeGroup> groups() const;
  // Invitations of this uid are ignored (the group comes back without it).
  void refuseInvitationsOf(std::uint32_t uid);
  // A stored position; addedAt empty: the server's next time.
  void addPosition(std::uint32_t gid, FakePosition position);
  std::vector<FakePosition> positions() const;
  // The answer every later request of this path gets.
  void setReply(const std::string& path, int status, const std::string& body);
  void clearReply(const std::string& path);
  // The bodies received on a path, in order.
  std::vector<std::string> bodies(const std::string& path) const;

private:
  void install();
  bool answerFixed(const httplib::Request& req, httplib::Response& res);
  std::string nextTime();

  testsupport::LoopbackServer m_loopback;
  std::function<std::uint32_t(const std::string&)> m_tokenUid;
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, FakeGroup> m_groups;
  std::set<std::uint32_t> m_refused;
  std::vector<std::pair<std::uint32_t, FakePosition>> m_positions; // (gid, position)
  std::map<std::string, std::pair<int, std::string>> m_fixed;
  std::map<std::string, std::vector<std::string>> m_bodies;
  std::uint32_t m_nextGid = 40;
  int m_clock = 0;
};

} // namespace fakes
