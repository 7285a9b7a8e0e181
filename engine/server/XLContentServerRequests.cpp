#include "engine/server/XLContentServerRequests.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/TemporaryDataFolder.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/WebHelpers.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>
#include <json/writer.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = boost::filesystem;

namespace server_communication {

using detail::httpStatus;

XLContentServerRequests::XLContentServerRequests(const ConfigurationAPI& configuration)
    : m_transport(configuration.getConfiguration(),
                  temporary_data::folder(configuration.getPaths()) / "Cookies" / "cookies.txt") {
  const PathConfig& paths = configuration.getPaths();
  // The folders are made when first written, not here.
  m_gpxTrackPath = temporary_data::folder(paths) / "gpxTracks";
  m_trackImagesPath = paths.getTrackImagesPath();
  m_messageQueue.reset(new tmq::ThreadedMessageQueue);

  m_premium = false;
  process_exit::stopAtExit(this, [this] { stopThreads(); });
}

XLContentServerRequests::~XLContentServerRequests() {
  // Waits for the stop at exit should it be running on another thread.
  process_exit::cancel(this);
  stopThreads();
  m_trackManager = nullptr;
  m_messageQueue.reset();
}

void XLContentServerRequests::stopThreads() {
  // The user-name thread and a queued job use this object: their transfers
  // end at the next progress report, and both are waited for. A start that
  // comes later is refused; one under way now is waited for below (the
  // polling's through its registration lock).
  m_transport.setAborting(true);
  m_userNames.stop();
  // Woken, not left to finish its pause: the client waits for it.
  m_liveGroups.stop(true);
  m_messageQueue->waitForIdle();
}

std::string XLContentServerRequests::getHost() const { return m_transport.host(); }

std::string XLContentServerRequests::getHostName() const { return m_transport.hostName(); }

void XLContentServerRequests::setEncryptedHost(bool encrypted) { m_transport.setEncryptedHost(encrypted); }

std::string XLContentServerRequests::getCSRFToken() {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string token;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + "services/session/token").c_str());
    m_transport.collectInto(curl, token);
    // No verbose trace here: it would write the cookie and the token to the log.
    const int code = m_transport.perform(curl);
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
  m_transport.setAborting(true);
  m_messageQueue->waitForIdle();
  m_transport.setAborting(false);
}

// ---------------------------------------------------------------- session

LoginResult XLContentServerRequests::login(const std::string& userName, const std::string& password) {
  logout(true);
  const std::string token = getCSRFToken();
  std::string body;
  {
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    m_transport.setToken(token);
    try {
      m_transport.handle();
      body = "username=" + m_transport.escape(userName) + "&password=" + m_transport.escape(password);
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
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    try {
      m_transport.handle();
      // Escaped like every form value, so a token can't add fields.
      body = "login_token=" + m_transport.escape(token);
    } catch (const std::exception& e) {
      LOG_ERROR("login failed with exception: " << e.what());
      return LoginFailed;
    }
  }
  return loginImpl("/login_token_valid", body);
}

LoginResult XLContentServerRequests::loginImpl(std::string path, const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const LoggedInState before = m_loginState.exchange(CheckingLogin);
  LoginResult result = LoginFailed;
  try {
    CURL* curl = m_transport.handle();
    const std::size_t query = path.find('?');
    std::string head = path.substr(0, query);
    const std::string tail = query == std::string::npos ? std::string() : path.substr(query);
    static const std::string json = ".json";
    if (head.size() < json.size() || head.compare(head.size() - json.size(), json.size(), json) != 0)
      head += json;
    path = head + tail;

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + path).c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    m_transport.protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_transport.cookiePath().c_str());
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) == CURLE_OK) {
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
          m_transport.closeHandle();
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    // A secure session moves the host to https; a link never moves it back.
    if (sessionName.compare(0, 6, "SSESS5") == 0)
      setEncryptedHost(true);
    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + "services/session/token").c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // libcurl matches a cookie's domain without the port.
    std::string domain = m_transport.hostName();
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
    m_transport.protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_transport.cookiePath().c_str());
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
      return LoginFailed;
    m_transport.protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    m_transport.restrictCookieFile();
    m_transport.setToken(reply);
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/system/connect.json").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
      return LoginFailed;
    return parseSessionObjectJson(parseResponse(reply));
  } catch (...) {
    return LoginUnauthorized;
  }
}

LoginResult XLContentServerRequests::parseSessionObjectJson(const Json::Value& value) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  SessionFields fields{m_transport.token(), m_sessionId, m_sessionName, m_uid,
                       m_userName,  m_firstName, m_lastName,    m_premium};
  auto store = [&] {
    m_transport.setToken(fields.csrfToken);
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
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    ActionResult result = ActionOk;
    try {
      CURL* curl = m_transport.handle();
      std::string ignored;
      curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + "user/logout").c_str());
      m_transport.collectInto(curl, ignored);
      if (m_transport.perform(curl) != CURLE_OK)
        result = ActionNoConnection;
    } catch (...) {
      result = ActionFailed;
    }
    LOG_ERROR("Removing cookie...");
    boost::system::error_code ec;
    fs::remove(m_transport.cookiePath(), ec);
    if (result != ActionOk)
      return result;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    m_userName.clear();
    m_firstName.clear();
    m_lastName.clear();
    m_transport.setToken(std::string());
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const LoggedInState before = m_loginState.exchange(CheckingLogin);
  const LoggedInState fallback = before == LoggedOut ? LoggedOut : NotLoggedIn;
  m_transport.setToken(getCSRFToken());
  if (m_transport.token().empty()) {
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  logout(false);
  m_loginState = NotLoggedIn;
}

std::uint32_t XLContentServerRequests::getLoggedInUID() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_uid;
}

std::string XLContentServerRequests::getLoggedInUsername() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_userName;
}

bool XLContentServerRequests::getLoggedInPremium() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_premium;
}

bool XLContentServerRequests::loggedInAs(const std::string& sessionId, const std::string& sessionName) const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return sessionId == m_sessionId && sessionName == m_sessionName;
}

// ---------------------------------------------------------------- users

ActionResponse XLContentServerRequests::getUsers() {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value data;
    if (!m_transport.getJson("/users.json?", response, data))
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    if (m_loginState == LoggedIn) {
      LOG_WARNING(10, "User is currently logged in. Logging out...");
      logout(true);
    }
    CURL* curl = m_transport.handle();
    Json::Value account(Json::objectValue);
    account["field_name"]["und"][0u]["value"] = lastName.empty() ? std::string("lastName") : lastName;
    account["field_vorname"]["und"][0u]["value"] = firstName.empty() ? std::string("firstName") : firstName;
    account["mail"] = mail;
    account["name"] = userName;
    account["pass"] = password;
    const std::string body = Json::StyledWriter().write(account);

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/user/register.json").c_str());
    m_transport.appendHeader("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string reply;
    // Escaped: a typed "/", "?" or ".." must not change the request's path.
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/user/" + m_transport.escape(text) + "/password_reset").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  boost::system::error_code ec;
  const fs::path target = (fs::is_directory(folder, ec) ? folder : m_gpxTrackPath) / std::to_string(fid);
  if (fs::exists(target, ec)) {
    std::ifstream in(target.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string body;
  CURL* curl = m_transport.handle();
  curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/get_binary_file/" + std::to_string(fid)).c_str());
  m_transport.collectInto(curl, body);
  const int code = m_transport.perform(curl);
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  CURL* curl = m_transport.handle();
  curl_mime* form = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "files[file_contents]");
  curl_mime_filename(part, "rawData");
  curl_mime_type(part, "application/octet-stream");
  curl_mime_data(part, bytes.data(), bytes.size());
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/file/create_raw.json").c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  m_transport.collectInto(curl, reply);
  const int code = m_transport.perform(curl);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
  curl_easy_reset(curl);
  curl_mime_free(form);
  if (code != CURLE_OK)
    return boost::none;
  return parseUploadReply(reply);
}

ActionResponse XLContentServerRequests::retrieveMaxUploadSize() const {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value data;
    if (!m_transport.getJson("/serverinfo.json", response, data))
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
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const fs::path target = m_gpxTrackPath / std::to_string(fid);
  boost::system::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)))
    fs::remove(target);
}

} // namespace server_communication
