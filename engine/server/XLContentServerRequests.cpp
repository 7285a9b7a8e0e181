#include "engine/server/XLContentServerRequests.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/WebHelpers.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>
#include <json/writer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = boost::filesystem;

namespace server_communication {

using detail::httpStatus;

namespace {

std::string withSlash(std::string text) {
  if (text.empty() || text.back() != '/')
    text += '/';
  return text;
}

} // namespace

// Replies are JSON documents and the files of tracks and photos; a peer that
// answers forever or announces more fails the request, not the process.
const ReplyLimits XLContentServerRequests::s_replyLimits = {15, 64, 60, 64ull << 20};
const std::uint64_t XLContentServerRequests::s_liveTrackingReplyBytes = 16ull << 20;

int CommunityServerRequestsHelper_progress_callback(void* data, std::int64_t, std::int64_t, std::int64_t,
                                                    std::int64_t) {
  return static_cast<std::atomic<unsigned char>*>(data)->load() & 1;
}

XLContentServerRequests::XLContentServerRequests(const ConfigurationAPI& configuration) {
  const PathConfig& paths = configuration.getPaths();
  // The folders are made when first written, not here.
  m_gpxTrackPath = temporary_data::folder(paths) / "gpxTracks";
  m_cookiePath = temporary_data::folder(paths) / "Cookies" / "cookies.txt";
  m_trackImagesPath = paths.getTrackImagesPath();
  m_messageQueue.reset(new tmq::ThreadedMessageQueue);
  m_abortFlag.reset(new std::atomic<unsigned char>(0));

  const INIFile& ini = configuration.getConfiguration();
  m_host = withSlash(ini.get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST));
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
  m_mltHost = withSlash(mlt);
  m_positionsSince = boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
  m_userAgent = std::string("libCurl: ") + curl_version();
  m_premium = false;
  process_exit::stopAtExit(this, [this] { stopThreads(); });
}

XLContentServerRequests::~XLContentServerRequests() {
  // Waits for the stop at exit should it be running on another thread.
  process_exit::cancel(this);
  stopThreads();
  m_trackManager = nullptr;
  m_messageQueue.reset();
  if (m_curl) {
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    restrictCookieFile();
  }
  curl_slist_free_all(m_headers);
  m_headers = nullptr;
}

void XLContentServerRequests::stopThreads() {
  // The user-name thread and a queued job use this object: their transfers
  // end at the next progress report, and both are waited for. A start that
  // comes later is refused; one under way now is waited for below (the
  // polling's through its registration lock).
  m_abortFlag->exchange(1);
  m_userNames.stop();
  // Woken, not left to finish its pause: the client waits for it.
  m_liveGroups.stop(true);
  m_messageQueue->waitForIdle();
}

std::string XLContentServerRequests::getHost() const { return m_host; }

std::string XLContentServerRequests::getHostName() const {
  std::string host = m_host;
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  const std::size_t scheme = host.find("://");
  return scheme == std::string::npos ? host : host.substr(scheme + 3);
}

void XLContentServerRequests::setEncryptedHost(bool encrypted) {
  std::string host = m_host;
  const std::size_t scheme = host.find("://");
  if (scheme != std::string::npos)
    host = host.substr(scheme + 3);
  m_host = (encrypted ? "https://" : "http://") + host;
}

bool XLContentServerRequests::getJson(const std::string& path, ActionResponse& response,
                                     Json::Value& data) const {
  CURL* curl = getCURLHandle();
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

CURL* XLContentServerRequests::getCURLHandle() const {
  if (!m_curl)
    m_curl = curl_easy_init();
  if (!m_curl)
    throw std::runtime_error("cannot create a transfer handle");
  // libcurl 7.88's reset drops, without freeing, the cookie files set for a
  // transfer that never ran: clear that list first.
  curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_reset(m_curl);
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
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CommunityServerRequestsHelper_progress_callback);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, m_abortFlag.get());
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");

  if (!m_csrfToken.empty())
    m_headers = curl_slist_append(m_headers, ("X-CSRF-Token: " + m_csrfToken).c_str());
  m_headers = curl_slist_append(m_headers, ("User-Agent: " + m_userAgent).c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
  return m_curl;
}

void XLContentServerRequests::collectInto(CURL* curl, std::string& target, std::uint64_t limit) const {
  m_reply.attach(curl, target, limit ? limit : s_replyLimits.maxReplyBytes);
}

int XLContentServerRequests::perform(CURL* curl) const {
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

void XLContentServerRequests::appendHeader(const std::string& header) const {
  m_headers = curl_slist_append(m_headers, header.c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
}

void XLContentServerRequests::protectCookieFile() const {
  boost::system::error_code ec;
  if (!fs::is_directory(m_cookiePath.parent_path(), ec)) {
    fs::create_directories(m_cookiePath.parent_path(), ec);
    // The cookie folder holds the session: the owner's only.
    ::chmod(m_cookiePath.parent_path().c_str(), 0700);
  }
  // libcurl replaces an existing file by one with the same mode (plus the
  // owner's bits); a file it makes itself would follow the umask.
  const int fd = ::open(m_cookiePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

void XLContentServerRequests::restrictCookieFile() const {
  boost::system::error_code ec;
  if (fs::exists(m_cookiePath, ec))
    ::chmod(m_cookiePath.c_str(), 0600);
}

std::string XLContentServerRequests::escape(const std::string& text) const {
  char* escaped = curl_easy_escape(m_curl, text.data(), static_cast<int>(text.size()));
  if (!escaped)
    throw std::runtime_error("cannot escape a request value");
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string XLContentServerRequests::getCSRFToken() {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    CURL* curl = getCURLHandle();
    std::string token;
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + "services/session/token").c_str());
    collectInto(curl, token);
    // No verbose trace here: it would write the cookie and the token to the log.
    const int code = perform(curl);
    if (code != CURLE_OK) {
      LOG_ERROR("Curl operation failed with code: " << static_cast<int>(code));
      LOG_ERROR("Couldn't get CSRF-Token!");
      return std::string();
    }
    return token;
  } catch (...) {
    return std::string();
  }
}

void XLContentServerRequests::abortAllTransfers() {
  m_abortFlag->exchange(1);
  m_messageQueue->waitForIdle();
  m_abortFlag->exchange(0);
}

// ---------------------------------------------------------------- session

LoginResult XLContentServerRequests::login(const std::string& userName, const std::string& password) {
  logout(true);
  const std::string token = getCSRFToken();
  std::string body;
  {
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    m_csrfToken = token;
    try {
      getCURLHandle();
      body = "username=" + escape(userName) + "&password=" + escape(password);
    } catch (const std::exception& e) {
      LOG_ERROR("login failed with exception: " << e.what());
      return LoginFailed;
    }
  }
  return loginImpl("/user/login", body);
}

LoginResult XLContentServerRequests::loginViaToken(const std::string& token) {
  logout(true);
  std::string body;
  {
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    try {
      getCURLHandle();
      // Escaped like every form value, so a token can't add fields.
      body = "login_token=" + escape(token);
    } catch (const std::exception& e) {
      LOG_ERROR("login failed with exception: " << e.what());
      return LoginFailed;
    }
  }
  return loginImpl("/login_token_valid", body);
}

LoginResult XLContentServerRequests::loginImpl(std::string path, const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  const LoggedInState before = m_loginState.exchange(CheckingLogin);
  LoginResult result = LoginFailed;
  try {
    CURL* curl = getCURLHandle();
    const std::size_t query = path.find('?');
    std::string head = path.substr(0, query);
    const std::string tail = query == std::string::npos ? std::string() : path.substr(query);
    static const std::string json = ".json";
    if (head.size() < json.size() || head.compare(head.size() - json.size(), json.size(), json) != 0)
      head += json;
    path = head + tail;

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + path).c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_cookiePath.c_str());
    collectInto(curl, reply);
    if (perform(curl) == CURLE_OK) {
      const long status = httpStatus(curl);
      if (status == 401) {
        result = LoginUnauthorized;
      } else if (status == 406) {
        result = LoginNotAcceptable;
      } else {
        result = status == 403 ? LoginForbidden : LoginFailed;
        parseSessionObjectJson(parseResponse(reply));
        if (m_uid != InvalidUID) {
          // Writes every cookie libcurl holds into the jar; the next handle
          // loads them from there.
          protectCookieFile();
          curl_easy_cleanup(m_curl);
          m_curl = nullptr;
          restrictCookieFile();
          curl_slist_free_all(m_headers);
          m_headers = nullptr;
          result = LoginSucceeded;
        }
      }
    }
  } catch (const std::exception& e) {
    LOG_ERROR("login failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("login failed with unknown exception");
  }
  m_loginState = result == LoginSucceeded ? LoggedIn : before;
  return result;
}

LoginResult XLContentServerRequests::loginViaSession(const std::string& sessionId,
                                                     const std::string& sessionName) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    // A secure session moves the host to https; a link never moves it back.
    if (sessionName.compare(0, 6, "SSESS5") == 0)
      setEncryptedHost(true);
    CURL* curl = getCURLHandle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + "services/session/token").c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // libcurl matches a cookie's domain without the port.
    std::string domain = getHostName();
    const std::size_t slash = domain.find('/');
    if (slash != std::string::npos)
      domain.erase(slash);
    if (!domain.empty() && domain.front() == '[') {
      const std::size_t close = domain.find(']');
      if (close != std::string::npos)
        domain.erase(close + 1);
    } else {
      const std::size_t colon = domain.rfind(':');
      if (colon != std::string::npos)
        domain.erase(colon);
    }
    const std::string line = domain + "\tFALSE\t/\tFALSE\t0\t" + sessionName + "\t" + sessionId;
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_cookiePath.c_str());
    collectInto(curl, reply);
    if (perform(curl) != CURLE_OK)
      return LoginFailed;
    protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    restrictCookieFile();
    m_csrfToken = reply;
    m_sessionId = sessionId;
    m_sessionName = sessionName;
    return updateUserData() == LoginSucceeded ? LoginSucceeded : LoginFailed;
  } catch (const std::exception& e) {
    LOG_ERROR("login failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("login failed with unknown exception");
  }
  return LoginFailed;
}

LoginResult XLContentServerRequests::updateUserData() {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    CURL* curl = getCURLHandle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + "/system/connect.json").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    collectInto(curl, reply);
    if (perform(curl) != CURLE_OK)
      return LoginFailed;
    return parseSessionObjectJson(parseResponse(reply));
  } catch (...) {
    return LoginUnauthorized;
  }
}

LoginResult XLContentServerRequests::parseSessionObjectJson(const Json::Value& value) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  SessionFields fields{m_csrfToken, m_sessionId, m_sessionName, m_uid,
                       m_userName,  m_firstName, m_lastName,    m_premium};
  auto store = [&] {
    m_csrfToken = fields.csrfToken;
    m_sessionId = fields.sessionId;
    m_sessionName = fields.sessionName;
    m_uid = fields.uid;
    m_loggedInUid = m_uid;
    m_userName = fields.userName;
    m_firstName = fields.firstName;
    m_lastName = fields.lastName;
    m_premium = fields.premium;
  };
  try {
    const LoginResult result = parseSessionObject(value, fields);
    store();
    return result;
  } catch (...) {
    store();
    throw;
  }
}

ActionResult XLContentServerRequests::logout(bool withRequest) {
  if (withRequest) {
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    ActionResult result = ActionOk;
    try {
      CURL* curl = getCURLHandle();
      std::string ignored;
      curl_easy_setopt(curl, CURLOPT_URL, (m_host + "user/logout").c_str());
      collectInto(curl, ignored);
      if (perform(curl) != CURLE_OK)
        result = ActionNoConnection;
    } catch (...) {
      result = ActionFailed;
    }
    LOG_ERROR("Removing cookie...");
    boost::system::error_code ec;
    fs::remove(m_cookiePath, ec);
    if (result != ActionOk)
      return result;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    m_userName.clear();
    m_firstName.clear();
    m_lastName.clear();
    m_csrfToken.clear();
    m_sessionId.clear();
    m_sessionName.clear();
    m_uid = InvalidUID;
    m_loggedInUid = InvalidUID;
    m_premium = false;
  }
  m_loginState = LoggedOut;
  return ActionOk;
}

LoggedInState XLContentServerRequests::loggedIn(bool refresh) {
  if (!refresh)
    return m_loginState;
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  const LoggedInState before = m_loginState.exchange(CheckingLogin);
  const LoggedInState fallback = before == LoggedOut ? LoggedOut : NotLoggedIn;
  m_csrfToken = getCSRFToken();
  if (m_csrfToken.empty()) {
    m_uid = InvalidUID;
    m_loggedInUid = InvalidUID;
    m_loginState = fallback;
  } else if (updateUserData() == LoginFailed) {
    m_loginState = fallback;
  } else if (m_uid == InvalidUID) {
    logout(false);
  } else {
    m_loginState = LoggedIn;
  }
  return m_loginState;
}

void XLContentServerRequests::loggedInAsync(XLContentRequestCallback& callback) {
  XLContentRequestCallback* receiver = &callback;
  m_messageQueue->post([this, receiver] { receiver->onLoggedInResult(loggedIn(true)); });
}

void XLContentServerRequests::resetLoggedInState() {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  logout(false);
  m_loginState = NotLoggedIn;
}

std::uint32_t XLContentServerRequests::getLoggedInUID() const {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  return m_uid;
}

std::string XLContentServerRequests::getLoggedInUsername() const {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  return m_userName;
}

bool XLContentServerRequests::getLoggedInPremium() const {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  return m_premium;
}

bool XLContentServerRequests::loggedInAs(const std::string& sessionId, const std::string& sessionName) const {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  return sessionId == m_sessionId && sessionName == m_sessionName;
}

// ---------------------------------------------------------------- users

ActionResponse XLContentServerRequests::getUsers() {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    Json::Value data;
    if (!getJson("/users.json?", response, data))
      return response;
    if (!data.isObject() || !data["users"].isArray()) {
      response.result = ActionInvalid;
      return response;
    }
    m_userNames.merge(data["users"]);
    response.result = ActionOk;
  } catch (...) {
    response.result = ActionInvalid;
  }
  return response;
}

void XLContentServerRequests::requestUserNames() { m_userNames.request(); }

void XLContentServerRequests::registerUsersRetrievedCallback(UsersRetrievedCallback* callback) {
  m_userNames.setReceiver(callback);
}

std::string XLContentServerRequests::getUsername(const std::uint32_t& uid) const { return m_userNames.name(uid); }

std::vector<std::string> XLContentServerRequests::getUsernames() const { return m_userNames.names(); }

std::uint32_t XLContentServerRequests::getUID(const std::string& userName) const {
  const std::uint32_t uid = m_userNames.uid(userName);
  if (uid == InvalidUID)
    LOG_ERROR("Couldn't find any user with the username: " << userName);
  return uid;
}

RegistrationResult XLContentServerRequests::registerUser(const std::string& userName, const std::string& password,
                                                         const std::string& mail, const std::string& firstName,
                                                         const std::string& lastName) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    if (m_loginState == LoggedIn) {
      LOG_WARNING(10, "User is currently logged in. Logging out...");
      logout(true);
    }
    CURL* curl = getCURLHandle();
    Json::Value account(Json::objectValue);
    account["field_name"]["und"][0u]["value"] = lastName.empty() ? std::string("lastName") : lastName;
    account["field_vorname"]["und"][0u]["value"] = firstName.empty() ? std::string("firstName") : firstName;
    account["mail"] = mail;
    account["name"] = userName;
    account["pass"] = password;
    const std::string body = Json::StyledWriter().write(account);

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + "/user/register.json").c_str());
    appendHeader("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    collectInto(curl, reply);
    if (perform(curl) != CURLE_OK)
      return RegistrationFailed;
    return parseRegistrationReply(reply);
  } catch (const std::exception& e) {
    LOG_ERROR("registration failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("registration failed with unknown exception");
  }
  return RegistrationFailed;
}

ResetResult XLContentServerRequests::resetPasswordWithUsername(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    CURL* curl = getCURLHandle();
    std::string reply;
    // Escaped: a typed "/", "?" or ".." must not change the request's path.
    curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + "/user/" + escape(text) + "/password_reset").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    collectInto(curl, reply);
    if (perform(curl) != CURLE_OK)
      return ResetFailed;
    return parseResetReply(reply);
  } catch (const std::exception& e) {
    LOG_ERROR("reset failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("reset failed with unknown exception");
  }
  return ResetFailed;
}

ResetResult XLContentServerRequests::resetPasswordWithMailAddress(const std::string&) { return ResetFailed; }

// ---------------------------------------------------------------- files

std::string XLContentServerRequests::downloadFile(std::uint32_t fid, const fs::path& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  boost::system::error_code ec;
  const fs::path target = (fs::is_directory(folder, ec) ? folder : m_gpxTrackPath) / std::to_string(fid);
  if (fs::exists(target, ec)) {
    std::ifstream in(target.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string body;
  CURL* curl = getCURLHandle();
  curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + "/get_binary_file/" + std::to_string(fid)).c_str());
  collectInto(curl, body);
  const int code = perform(curl);
  // Only the file itself is kept: an error page cached here would stand in
  // for the file for good.
  const bool stored = code == CURLE_OK && httpStatus(curl) == 200;
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
  curl_easy_reset(curl);
  if (!stored)
    return std::string();
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  if (!out) {
    fs::remove(target, ec);
    return std::string();
  }
  return body;
}

boost::optional<std::uint32_t> XLContentServerRequests::uploadFile(const std::string& bytes) const {
  if (m_maxUploadSize == 0 && retrieveMaxUploadSize().result != ActionOk)
    return boost::none;
  if (bytes.size() > m_maxUploadSize)
    return boost::none;
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  CURL* curl = getCURLHandle();
  curl_mime* form = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "files[file_contents]");
  curl_mime_filename(part, "rawData");
  curl_mime_type(part, "application/octet-stream");
  curl_mime_data(part, bytes.data(), bytes.size());
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, (m_host + m_module + "/file/create_raw.json").c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  collectInto(curl, reply);
  const int code = perform(curl);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
  curl_easy_reset(curl);
  curl_mime_free(form);
  if (code != CURLE_OK)
    return boost::none;
  return parseUploadReply(reply);
}

ActionResponse XLContentServerRequests::retrieveMaxUploadSize() const {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  try {
    Json::Value data;
    if (!getJson("/serverinfo.json", response, data))
      return response;
    if (!data.isObject())
      throw std::invalid_argument("no server information");
    m_maxUploadSize = uint64FromJson(data["file_upload_max_size"]);
  } catch (...) {
    response.result = ActionInvalid;
  }
  return response;
}

void XLContentServerRequests::removeDownloadedFile(std::uint32_t fid) const {
  std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
  const fs::path target = m_gpxTrackPath / std::to_string(fid);
  boost::system::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)))
    fs::remove(target);
}

} // namespace server_communication
