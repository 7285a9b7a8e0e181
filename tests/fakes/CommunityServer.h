#pragma once
// A community web service on 127.0.0.1 for tests: users, sessions in a
// cookie checked on every call, the CSRF token, the user list, registration,
// password reset and files, all held in memory. Any route can be told to
// give a fixed answer instead.

#include "tests/fakes/CommunityReplies.h"
#include "tests/support/LoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class CommunityServer {
public:
  // Serves below "/" + module ("/xlrest" by default). Further routes (a
  // node store, say) are added by extraRoutes before the server starts.
  explicit CommunityServer(const std::string& module = "xlrest",
                           const std::function<void(CommunityServer&)>& extraRoutes = {});
  ~CommunityServer();

  testsupport::LoopbackServer& loopback() { return m_loopback; }
  std::string baseUrl() const { return m_loopback.baseUrl(); }
  std::vector<testsupport::RecordedRequest> requests() const { return m_loopback.requests(); }
  // Requests whose path is `path`.
  std::size_t hits(const std::string& path) const;

  void addUser(const CommunityUser& user);
  // A one-time log-in token for a user.
  void addLoginToken(const std::string& token, std::uint32_t uid);
  // A session as a browser would hold it; returns its id.
  std::string openSession(std::uint32_t uid, const std::string& sessionName);
  void putFile(std::uint32_t fid, const std::string& bytes);
  std::string file(std::uint32_t fid) const;
  void setMaxUploadSize(std::uint64_t bytes) { m_maxUploadSize = bytes; }
  // The answer every later request of that path (of any method) gets.
  void setReply(const std::string& path, int status, const std::string& body);
  void clearReply(const std::string& path);
  // The token request waits this long before it answers; a shorter delay
  // (or the server's end) releases the waiting ones.
  void setTokenDelayMs(int ms);

  const std::string& sessionName() const { return m_sessionName; }
  const std::string& module() const { return m_module; }
  // The uid of the session the request's cookie names; 0 for none.
  std::uint32_t sessionUid(const httplib::Request& req);
  // The uid of the session whose CSRF token this is; 0 for none.
  std::uint32_t tokenUid(const std::string& token) const;
  // Passwords the log-in route received, as it decoded them.
  std::vector<std::string> receivedPasswords() const;
  std::vector<std::string> receivedLoginTokens() const;
  // Users the registration route created (password included).
  std::vector<CommunityUser> users() const;

private:
  struct Session {
    std::uint32_t uid = 0;
    std::string token;
  };

  void install();
  bool answerFixed(const httplib::Request& req, httplib::Response& res);
  // The session the request's cookie names, or null.
  Session* sessionOf(const httplib::Request& req);
  std::string startSession(std::uint32_t uid, httplib::Response& res, Session*& session);
  const CommunityUser* userById(std::uint32_t uid) const;
  void answerSession(httplib::Response& res, const std::string& id, const Session* session);

  testsupport::LoopbackServer m_loopback;
  std::string m_module;
  std::string m_sessionName = "SESS7a0b";
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, CommunityUser> m_users;
  std::map<std::string, std::uint32_t> m_loginTokens;
  std::map<std::string, Session> m_sessions;
  std::map<std::uint32_t, std::string> m_files;
  std::map<std::string, std::pair<int, std::string>> m_fixed;
  std::vector<std::string> m_passwords;
  std::vector<std::string> m_tokensReceived;
  std::uint64_t m_maxUploadSize = 1 << 20;
  std::uint32_t m_nextUid = 100;
  std::uint32_t m_nextFid = 500;
  std::uint64_t m_counter = 0;
  std::atomic<int> m_tokenDelayMs{0};
  std::mutex m_delayMutex;
  std::condition_variable m_delayChanged;
  bool m_stopping = false;
};

} // namespace fakes
