#pragma once
// The partner's route and diary service and its web site's log-in on
// 127.0.0.1 for tests. Service requests ("/v2/...") without the account's
// Basic credentials are challenged with 401. Replies are set per method and
// path (decoded); unknown paths get 404. Replies can be scripted to fail a
// number of times first, and every request is checked against the others:
// two that are served at once count as an overlap.

#include "tests/fakes/DeepsearchDocuments.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct DeepsearchRequest {
  std::string method;
  std::string target;  // path and query as sent, still encoded
  std::string path;    // decoded path
  std::string query;   // as sent
  std::string body;
  std::string contentType;
  std::string authorization;
  int status = 0;
  std::chrono::steady_clock::time_point receivedAt;
};

class DeepsearchServer {
public:
  DeepsearchServer(std::string user, std::string password);
  ~DeepsearchServer();

  std::string baseUrl() const { return m_loopback.baseUrl(); }

  void setReply(const std::string& method, const std::string& path, int status, const std::string& body);
  // The next `times` requests for the path get `status` with `body`.
  void failNext(const std::string& method, const std::string& path, int times, int status = 503,
                const std::string& body = "unavailable");
  // A user of the partner site; the log-in answers loginReply(user).
  void addSiteUser(const std::string& name, const std::string& password, const std::string& reply);
  // Overrides the log-in's answer for everyone.
  void setLoginReply(int status, const std::string& body);
  // A user's diary: the list and each day's details.
  void serveDiary(int userId, const std::vector<DeepsearchDiaryDay>& days);
  // A user's favourites, and the folders' posts answered with `postReply`
  // (status 200; an empty text is the empty answer the service may give).
  void serveFavorites(int userId, const std::vector<DeepsearchFavoritesFolder>& folders,
                      const std::string& postReply = acceptedFavoritesReply());
  static std::string acceptedFavoritesReply();
  static std::string favoritesFolderPath(int userId, const std::string& region, const std::string& area);
  // Every request waits this long before its answer, so overlaps show.
  void setResponseDelay(int ms) { m_delayMs = ms; }
  // The next answered request for the path waits at the returned gate until
  // the test opens it (or the server goes).
  testsupport::Gate& holdNext(const std::string& method, const std::string& path);

  std::vector<DeepsearchRequest> requests() const;
  // Requests other than the challenged ones (status 401).
  std::vector<DeepsearchRequest> answeredRequests() const;
  std::size_t challenges() const { return m_challenges; }
  std::size_t overlaps() const { return m_overlaps; }

private:
  struct Reply {
    int status = 200;
    std::string body;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  Reply answer(const httplib::Request& req);

  testsupport::LoopbackServer m_loopback;
  std::string m_authorization;
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, Reply> m_replies;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> m_failures;
  std::map<std::string, std::pair<std::string, std::string>> m_siteUsers;
  bool m_loginOverride = false;
  Reply m_loginReply;
  std::vector<DeepsearchRequest> m_requests;
  std::atomic<int> m_inFlight{0};
  std::atomic<std::size_t> m_overlaps{0};
  std::atomic<std::size_t> m_challenges{0};
  std::atomic<int> m_delayMs{0};
  std::pair<std::string, std::string> m_held;
  std::vector<std::unique_ptr<testsupport::Gate>> m_gates;
};

std::string base64(const std::string& text);

} // namespace fakes
