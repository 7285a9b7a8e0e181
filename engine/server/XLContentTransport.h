#pragma once
// The community client's way to the server: one libcurl handle for every
// request, the session cookie file beside it, the CSRF token each request
// carries, and the addresses of the community and live-tracking services.
//
// Threads: any thread that holds mutex(); the requests of a client run on
// the caller's thread, on its message queue and on its polling threads.
// Locking: mutex() (recursive: a request may make another) guards the handle,
// its header list, the reply capture and the token; the client holds it for
// a whole request, from handle() to the reading of the reply. The abort and
// refusal flags are atomics and may be set from any thread, under no lock.
//
// Secrets (the password, the cookie, the token and the host's
// authentication) are never written to a log line.

#include "engine/foundation/network/ReplyLimits.h"
#include "engine/server/XLContentTypes.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class INIFile;
typedef void CURL;
struct curl_slist;

namespace Json {
class Value;
}

namespace server_communication {

class XLContentTransport {
public:
  // Replies are JSON documents and the files of tracks and photos; a peer
  // that answers forever or announces more fails the request, not the
  // process. The live-tracking service's replies have a smaller cap.
  static constexpr ReplyLimits s_replyLimits{15, 64, 60, 64ull << 20};
  static constexpr std::uint64_t s_liveTrackingReplyBytes = 16ull << 20;

  XLContentTransport(const INIFile& settings, boost::filesystem::path cookiePath);
  // Writes the cookies the handle holds into the cookie file.
  ~XLContentTransport();
  XLContentTransport(const XLContentTransport&) = delete;
  XLContentTransport& operator=(const XLContentTransport&) = delete;

  std::recursive_mutex& mutex() const { return m_mutex; }

  // The handle, reset for a new request: cookie file, authentication,
  // token, abort check and a bounded place for an unclaimed reply.
  CURL* handle();
  // Ends the handle, which writes its cookies to the cookie file; the next
  // request makes a new one that reads them back.
  void closeHandle();
  // The next transfer's reply goes into target, refused past limit bytes
  // (the community cap when 0).
  void collectInto(CURL* curl, std::string& target, std::uint64_t limit = 0);
  // curl_easy_perform, with an error line when the reply was over its cap;
  // fails as without a connection, sending nothing, once refused.
  int perform(CURL* curl);
  // Adds a header to the current request's list and sets the list again.
  void appendHeader(const std::string& header);
  // A form or path value, escaped; after handle().
  std::string escape(const std::string& text) const;
  // GETs the JSON reply at path under the module into data; false, with the
  // response's result set, when the transfer or the reply's error check
  // fails.
  bool getJson(const std::string& path, ActionResponse& response, Json::Value& data);
  // POSTs body (with the token) to the live-tracking procedure; false on a
  // transfer failure.
  bool postMlt(const std::string& procedure, Json::Value body, std::string& reply, long* status = nullptr);

  // The cookie file exists, readable by its owner only, before libcurl
  // writes it; restrictCookieFile() keeps it so after libcurl replaced it.
  void protectCookieFile() const;
  void restrictCookieFile() const;
  const boost::filesystem::path& cookiePath() const { return m_cookiePath; }

  std::string token() const { return m_token; }
  void setToken(const std::string& token) { m_token = token; }

  // Started offline: every request fails as without a connection.
  void refuseRequests() { m_refuseRequests = true; }
  // While set, running transfers end at their next progress report.
  void setAborting(bool aborting) { m_abortFlag = aborting ? 1 : 0; }

  std::string host() const { return m_host; }
  // The host without scheme and trailing slashes (the port stays).
  std::string hostName() const;
  void setEncryptedHost(bool encrypted);
  const std::string& module() const { return m_module; }
  // The live-tracking service's base address, ending in "/".
  const std::string& mltHost() const { return m_mltHost; }

private:
  mutable std::recursive_mutex m_mutex;
  CURL* m_curl = nullptr;
  curl_slist* m_headers = nullptr;
  CappedReply m_reply;
  std::string m_unclaimedReply;
  std::string m_token;
  std::atomic<bool> m_refuseRequests{false};
  // Read by libcurl's progress callback on the transferring thread.
  std::atomic<unsigned char> m_abortFlag{0};

  std::string m_host;
  std::string m_authUser;
  std::string m_authPassword;
  std::string m_module;
  std::string m_userAgent;
  std::string m_mltHost;
  const boost::filesystem::path m_cookiePath;
};

// libcurl's transfer-info callback: non-zero (abort) while the flag is set.
int CommunityServerRequestsHelper_progress_callback(void* data, std::int64_t, std::int64_t, std::int64_t,
                                                    std::int64_t);

} // namespace server_communication
