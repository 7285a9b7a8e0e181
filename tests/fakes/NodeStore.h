#pragma once
// Track nodes of the community service, held in memory per owner, served
// through a CommunityServer's routes (install them with its extraRoutes).

#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/TrackNodeReplies.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class NodeStore {
public:
  void install(CommunityServer& server);

  // A node as another client would have made it; returns its nid.
  std::uint64_t add(FakeNode node);
  std::vector<FakeNode> nodes() const;
  bool has(std::uint64_t nid) const;
  FakeNode node(std::uint64_t nid) const;
  void erase(std::uint64_t nid);
  void setChanged(std::uint64_t nid, std::int64_t seconds);
  // The answer every later request of this method and path gets.
  void setReply(const std::string& method, const std::string& path, int status, const std::string& body);
  void clearReply(const std::string& method, const std::string& path);
  // Bodies of the PUT requests received, by nid.
  std::map<std::uint64_t, std::vector<std::string>> puts() const;
  // Bodies of the node creations received, in order.
  std::vector<std::string> posts() const;

private:
  bool answerFixed(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex m_mutex;
  std::map<std::uint64_t, FakeNode> m_nodes;
  std::map<std::string, std::pair<int, std::string>> m_fixed;
  std::map<std::uint64_t, std::vector<std::string>> m_puts;
  std::vector<std::string> m_posts;
  std::uint64_t m_nextNid = 1000;
};

} // namespace fakes
