#pragma once
// The client of the community web service: session, users and files. One
// libcurl handle serves every request of an instance, under one recursive
// mutex; asynchronous variants run on a private message queue.
//
// Secrets (the password, the session cookie, the CSRF token and the host's
// authentication) are never written to a log line.

#include "engine/server/XLContentFile.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentTypes.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConfigurationAPI;
typedef void CURL;
struct curl_slist;

namespace tmq {
class ThreadedMessageQueue;
}

namespace server_communication {

class XLContentServerRequests {
public:
  explicit XLContentServerRequests(const ConfigurationAPI& configuration);
  ~XLContentServerRequests();
  XLContentServerRequests(const XLContentServerRequests&) = delete;
  XLContentServerRequests& operator=(const XLContentServerRequests&) = delete;

  std::string getHost() const;
  // The host without scheme and trailing slashes (the port stays).
  std::string getHostName() const;
  void setEncryptedHost(bool encrypted);

  // A fresh token, empty on failure.
  std::string getCSRFToken();
  // Aborts the running transfers and waits until the queue is idle.
  void abortAllTransfers();

  // ---- log-in and session ----
  LoginResult login(const std::string& userName, const std::string& password);
  LoginResult loginViaToken(const std::string& token);
  LoginResult loginViaSession(const std::string& sessionId, const std::string& sessionName);
  ActionResult logout(bool withRequest);
  LoggedInState loggedIn(bool refresh);
  void loggedInAsync(XLContentRequestCallback& callback);
  void resetLoggedInState();
  std::uint32_t getLoggedInUID() const;
  std::string getLoggedInUsername() const;
  bool getLoggedInPremium() const;
  bool loggedInAs(const std::string& sessionId, const std::string& sessionName) const;

  // ---- users ----
  ActionResponse getUsers();
  void requestUserNames();
  void registerUsersRetrievedCallback(UsersRetrievedCallback* callback);
  std::string getUsername(const std::uint32_t& uid) const;
  std::vector<std::string> getUsernames() const;
  std::uint32_t getUID(const std::string& userName) const;
  RegistrationResult registerUser(const std::string& userName, const std::string& password,
                                  const std::string& mail, const std::string& firstName,
                                  const std::string& lastName);
  ResetResult resetPasswordWithUsername(const std::string& text);
  ResetResult resetPasswordWithMailAddress(const std::string& text);

  // ---- files ----
  std::string downloadFile(std::uint32_t fid, const boost::filesystem::path& folder);
  boost::optional<std::uint32_t> uploadFile(const std::string& bytes) const;
  ActionResponse retrieveMaxUploadSize() const;
  void removeDownloadedFile(std::uint32_t fid) const;

  // Pause of the user-name thread between failed fetches; tests shorten it.
  void setUserNamesRetryPause(std::chrono::milliseconds pause) { m_userNamesRetryPause = pause; }

  const boost::filesystem::path& cookiePath() const { return m_cookiePath; }

private:
  CURL* getCURLHandle() const;
  // GETs the JSON reply at path under the module into data; false, with the
  // response's result set, when the transfer or the reply's error check
  // fails. Under m_requestMutex.
  bool getJson(const std::string& path, ActionResponse& response, Json::Value& data) const;
  // Adds a header to the current request's list and sets the list again.
  void appendHeader(const std::string& header) const;
  // The cookie file exists, readable by its owner only, before libcurl writes it.
  void protectCookieFile() const;
  // And stays so after libcurl has replaced it.
  void restrictCookieFile() const;

  LoginResult loginImpl(std::string path, const std::string& body);
  LoginResult updateUserData();
  LoginResult parseSessionObjectJson(const Json::Value& value);
  std::string escape(const std::string& text) const;

  mutable CURL* m_curl = nullptr;
  std::string m_host;
  std::string m_authUser;
  std::string m_authPassword;
  std::string m_module;
  std::string m_userAgent;
  std::string m_mltHost;
  mutable std::recursive_mutex m_requestMutex;
  mutable curl_slist* m_headers = nullptr;
  boost::filesystem::path m_gpxTrackPath;
  boost::filesystem::path m_cookiePath;
  boost::filesystem::path m_trackImagesPath;
  std::string m_csrfToken;
  std::string m_sessionId;
  std::string m_sessionName;
  std::uint32_t m_uid = InvalidUID;
  std::string m_userName;
  std::string m_firstName;
  std::string m_lastName;
  bool m_premium = false;
  std::atomic<LoggedInState> m_loginState{NotLoggedIn};

  std::map<std::uint32_t, std::string> m_userNames;
  mutable std::mutex m_userNamesMutex;
  std::atomic<bool> m_userNamesThreadRunning{false};
  std::thread m_userNamesThread;
  UsersRetrievedCallback* m_usersRetrievedCallback = nullptr;
  std::chrono::milliseconds m_userNamesRetryPause{15000};
  // Wakes the user-name thread from its pause when it is to end.
  std::mutex m_userNamesWaitMutex;
  std::condition_variable m_userNamesWake;

  std::unique_ptr<tmq::ThreadedMessageQueue> m_messageQueue;
  mutable std::uint64_t m_maxUploadSize = 0;
  std::unique_ptr<std::atomic<unsigned char>> m_abortFlag;
};

// libcurl's transfer-info callback: non-zero (abort) while the flag is set.
int CommunityServerRequestsHelper_progress_callback(void* data, std::int64_t, std::int64_t, std::int64_t,
                                                    std::int64_t);

} // namespace server_communication
