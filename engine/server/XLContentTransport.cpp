/*
 * Runs the HTTP requests to the community server and the live-tracking server over one reused
 * libcurl handle. A request starts with handle(), which wipes the previous request's options and
 * sets the common ones. The caller then adds its address, headers and reply target, and perform()
 * carries it out. The handle, header list and reply collector are shared by all requests, so one
 * request must be finished before the next handle() call. Closing the handle goes together with
 * keeping the cookie file readable by its owner only.
 */
#include "engine/server/XLContentTransport.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/LiveTracking.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/XLContentReplies.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace fs = boost::filesystem;

namespace server_communication {

namespace {

// Lets paths be appended directly to the stored hosts: "a" becomes "a/", while "a/" stays as it
// is.
std::string withTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/')
    text += '/';
  return text;
}

} // namespace

// A non-zero return makes libcurl abort the transfer. Only the lowest bit of the flag counts: 1 or
// 3 aborts, 2 lets the transfer go on.
int CommunityServerRequestsHelper_progress_callback(void* data, std::int64_t, std::int64_t, std::int64_t,
                                                    std::int64_t) {
  return static_cast<std::atomic<unsigned char>*>(data)->load() & 1;
}

XLContentTransport::XLContentTransport(const INIFile& ini, fs::path cookiePath)
    : m_cookiePath(std::move(cookiePath)) {
  m_host = withTrailingSlash(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST));
  m_authUser = ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_USER);
  m_authPassword = ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_PASSWORD);
  m_module = ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_MODULE);
  // The live-tracking address may carry its scheme; without one it takes
  // the community host's, so it is never plainer than the community's.
  std::string mlt = ini.get(SETTING_SERVER_COMMUNICATION_MLT_HOST);
  if (mlt.find("://") == std::string::npos) {
    const std::size_t scheme = m_host.find("://");
    mlt = (scheme == std::string::npos ? std::string("https") : m_host.substr(0, scheme)) + "://" + mlt;
  }
  m_mltHost = withTrailingSlash(mlt);
  m_userAgent = std::string("libCurl: ") + curl_version();
}

XLContentTransport::~XLContentTransport() {
  if (m_curl) {
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    restrictCookieFile();
  }
  curl_slist_free_all(m_headers);
  m_headers = nullptr;
}

// Options set before this call are lost, so it must come first in each request. The returned
// handle stays owned by this object.
CURL* XLContentTransport::handle() {
  if (!m_curl)
    m_curl = curl_easy_init();
  if (!m_curl)
    throw std::runtime_error("cannot create a transfer handle");
  // libcurl 7.88's reset drops, without freeing, the cookie files set for a
  // transfer that never ran: clear that list first.
  curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_reset(m_curl);
  // libcurl keeps only a pointer to the header list, so the old list is freed after the reset has
  // dropped that pointer.
  curl_slist_free_all(m_headers);
  m_headers = nullptr;

  // A request that collects nothing still has a bounded place for its reply.
  applyReplyLimits(m_curl, s_replyLimits);
  m_unclaimedReply.clear();
  collectInto(m_curl, m_unclaimedReply);
  curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, m_cookiePath.c_str());
  curl_easy_setopt(m_curl, CURLOPT_USERAGENT, m_userAgent.c_str());
  // An empty user would still make libcurl send an authorisation header.
  if (!m_authUser.empty() || !m_authPassword.empty()) {
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_authUser.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_authPassword.c_str());
  }
  // libcurl calls the progress function only when NOPROGRESS is off; without this line the abort
  // flag would have no effect.
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CommunityServerRequestsHelper_progress_callback);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, &m_abortFlag);
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");

  if (!m_token.empty())
    m_headers = curl_slist_append(m_headers, ("X-CSRF-Token: " + m_token).c_str());
  m_headers = curl_slist_append(m_headers, ("User-Agent: " + m_userAgent).c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
  return m_curl;
}

// The cookie file is prepared before the cleanup because that is when libcurl writes out a cookie
// jar, if one is set. Its mode is set again afterwards, since the write may have replaced the
// file. The next handle() creates a new handle.
void XLContentTransport::closeHandle() {
  protectCookieFile();
  curl_easy_cleanup(m_curl);
  m_curl = nullptr;
  restrictCookieFile();
  curl_slist_free_all(m_headers);
  m_headers = nullptr;
}

// A limit of 0 selects the general reply limit. The target is held by reference and must live
// until the transfer ends.
void XLContentTransport::collectInto(CURL* curl, std::string& target, std::uint64_t limit) {
  m_reply.attach(curl, target, limit ? limit : s_replyLimits.maxReplyBytes);
}

// While requests are refused, this returns the code of a failed connection, so callers take their
// usual offline path. An oversized reply is only logged here; its error code still goes back to
// the caller.
int XLContentTransport::perform(CURL* curl) {
  if (m_refuseRequests) {
    LOG_INFO(10, "offline: no request to the community server");
    return CURLE_COULDNT_CONNECT;
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK && m_reply.exceeded(code)) {
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    LOG_ERROR(replyFailure(url ? url : "", code, m_reply));
  }
  return code;
}

void XLContentTransport::appendHeader(const std::string& header) {
  m_headers = curl_slist_append(m_headers, header.c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
}

std::string XLContentTransport::escape(const std::string& text) const {
  char* escaped = curl_easy_escape(m_curl, text.data(), static_cast<int>(text.size()));
  if (!escaped)
    throw std::runtime_error("cannot escape a request value");
  // The escaped text belongs to libcurl, so it is copied before curl_free releases it.
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

// Any transfer error, an abort included, is reported as ActionNoConnection; a reply that arrived
// but fails the check gives ActionFailed.
bool XLContentTransport::getJson(const std::string& path, ActionResponse& response, Json::Value& data) {
  CURL* curl = handle();
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + path).c_str());
  collectInto(curl, reply);
  if (perform(curl) != CURLE_OK) {
    response.result = ActionNoConnection;
    return false;
  }
  if (!checkForNoErrorJFM(response, data, parseResponse(reply))) {
    response.result = ActionFailed;
    return false;
  }
  return true;
}

// True means only that the transfer completed: the HTTP status is passed on, not judged. On false,
// status is left untouched.
bool XLContentTransport::postMlt(const std::string& procedure, Json::Value body, std::string& reply,
                                 long* status) {
  CURL* curl = handle();
  curl_easy_setopt(curl, CURLOPT_URL, (m_mltHost + "rpc/" + procedure).c_str());
  appendHeader("Content-Type: application/json");
  // The body is taken by value, so the token goes into this copy and not into the caller's object.
  body["token"] = m_token;
  const std::string text = body.toStyledString();
  detail::setBody(curl, text);
  collectInto(curl, reply, s_liveTrackingReplyBytes);
  if (perform(curl) != CURLE_OK)
    return false;
  if (status)
    *status = detail::httpStatus(curl);
  return true;
}

void XLContentTransport::protectCookieFile() const {
  boost::system::error_code ec;
  if (!fs::is_directory(m_cookiePath.parent_path(), ec)) {
    fs::create_directories(m_cookiePath.parent_path(), ec);
    // The cookie folder holds the session: the owner's only.
    ::chmod(m_cookiePath.parent_path().c_str(), 0700);
  }
  // libcurl replaces an existing file by one with the same mode (plus the
  // owner's bits); a file it makes itself would follow the umask.
  const int fd = ::open(m_cookiePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // The mode given to open applies only to a file it creates, so fchmod also narrows an existing
  // one. Without O_TRUNC, the stored cookies survive.
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

void XLContentTransport::restrictCookieFile() const {
  boost::system::error_code ec;
  if (fs::exists(m_cookiePath, ec))
    ::chmod(m_cookiePath.c_str(), 0600);
}

std::string XLContentTransport::hostName() const {
  std::string host = m_host;
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  const std::size_t scheme = host.find("://");
  return scheme == std::string::npos ? host : host.substr(scheme + 3);
}

void XLContentTransport::setEncryptedHost(bool encrypted) {
  std::string host = m_host;
  const std::size_t scheme = host.find("://");
  if (scheme != std::string::npos)
    host = host.substr(scheme + 3);
  m_host = (encrypted ? "https://" : "http://") + host;
}

} // namespace server_communication
