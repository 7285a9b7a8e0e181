/*
 * Logs a user in to the community service by password, by token or by an existing session cookie,
 * and keeps what the service answers about that user. The two form log-ins end any earlier
 * session, build a form body and share one post; the cookie log-in plants the cookie in libcurl
 * and then asks the service whose session it is. Both ways end in the same parser, which writes
 * the user's data under the transport's lock; the lock is recursive, so the nested calls here can
 * take it again. After a post or a refresh, a uid other than InvalidUID is what counts as logged
 * in.
 */
#include "engine/server/XLContentSession.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/TransferSupport.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentTransport.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

namespace fs = boost::filesystem;

namespace server_communication {

using detail::httpStatus;

XLContentSession::XLContentSession(XLContentTransport& transport) : m_transport(transport) {}

// Returns the reply body as it came and stores nothing; callers hand it to setToken() themselves.
// Errors and exceptions both end as the empty string, which loggedIn() reads as a check that could
// not be made.
std::string XLContentSession::fetchToken() {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string token;
    // libcurl copies the URL, so the temporary string may go away after this call.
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

LoginResult XLContentSession::login(const std::string& userName, const std::string& password) {
  logout(true);
  // Fetched after the log-out, because a token stored before it would be cleared again.
  const std::string token = fetchToken();
  std::string body;
  {
    std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
    m_transport.setToken(token);
    try {
      m_transport.handle();
      // Both values are escaped, so that an & or = inside them doesn't begin another form field.
      body = "username=" + m_transport.escape(userName) + "&password=" + m_transport.escape(password);
    } catch (const std::exception& e) {
      LOG_ERROR("login failed with exception: " << e.what());
      return LoginFailed;
    }
  }
  return post("/user/login", body);
}

LoginResult XLContentSession::loginViaToken(const std::string& token) {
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
  return post("/login_token_valid", body);
}

LoginResult XLContentSession::post(std::string path, const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  // The earlier state is kept so that a failed attempt can put it back at the end. Readers of the
  // atomic see CheckingLogin meanwhile, without waiting for the lock.
  const LoggedInState before = m_state.exchange(CheckingLogin);
  LoginResult result = LoginFailed;
  try {
    CURL* curl = m_transport.handle();
    // The query is split off first, so that the suffix lands before it: "/user/login?x=1" becomes
    // "/user/login.json?x=1". A path that already ends in ".json" stays as it is.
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
    // libcurl keeps only the pointer to the post data, so body has to outlive the transfer; it
    // belongs to the caller and does.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    m_transport.protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_transport.cookiePath().c_str());
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) == CURLE_OK) {
      const long status = httpStatus(curl);
      // 401 and 406 are answered without reading the body, so the user's data stays as it was.
      if (status == 401) {
        result = LoginUnauthorized;
      } else if (status == 406) {
        result = LoginNotAcceptable;
      } else {
        // For every other status the body decides in the end: a 403 that leaves a valid uid is
        // LoginSucceeded, a 403 without one is LoginForbidden, and a 500 without one is
        // LoginFailed.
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
  m_state = result == LoginSucceeded ? LoggedIn : before;
  return result;
}

LoginResult XLContentSession::loginViaSession(const std::string& sessionId, const std::string& sessionName) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    // A secure session moves the host to https; a link never moves it back.
    if (sessionName.compare(0, 6, "SSESS5") == 0)
      m_transport.setEncryptedHost(true);
    CURL* curl = m_transport.handle();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + "services/session/token").c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // libcurl matches a cookie's domain without the port.
    std::string domain = m_transport.hostName();
    // Cuts a path first and then a port, so "localhost:8080/x" becomes "localhost".
    const std::size_t slash = domain.find('/');
    if (slash != std::string::npos)
      domain.erase(slash);
    // An IPv6 address has colons of its own, so the cut comes after its closing bracket:
    // "[::1]:8080" becomes "[::1]".
    if (!domain.empty() && domain.front() == '[') {
      const std::size_t close = domain.find(']');
      if (close != std::string::npos)
        domain.erase(close + 1);
    } else {
      const std::size_t colon = domain.rfind(':');
      if (colon != std::string::npos)
        domain.erase(colon);
    }
    // The Netscape cookie format with seven fields parted by tabs: domain, subdomains too, path,
    // secure only, expiry, name, value. An expiry of 0 marks a session cookie.
    const std::string line = domain + "\tFALSE\t/\tFALSE\t0\t" + sessionName + "\t" + sessionId;
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    m_transport.protectCookieFile();
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_transport.cookiePath().c_str());
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
      return LoginFailed;
    m_transport.protectCookieFile();
    // Writes the cookies into the jar now instead of when the handle is closed. The jar has to be
    // set before, since that is the file written.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    m_transport.restrictCookieFile();
    // Token, id and name are stored before updateUserData(), because its parser starts from these
    // stored values.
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

// An exception, such as one from the parser, gives LoginUnauthorized and not LoginFailed.
// loggedIn() tells the two apart: after LoginFailed it only falls back to an earlier state, after
// anything else it judges by the uid.
LoginResult XLContentSession::updateUserData() {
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

LoginResult XLContentSession::parseSessionObjectJson(const Json::Value& value) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  // The parser works on a copy filled with the present values, so a field it doesn't set keeps its
  // value.
  SessionFields fields{m_transport.token(), m_sessionId, m_sessionName, m_uid,
                       m_userName,  m_firstName, m_lastName,    m_premium};
  auto store = [&] {
    m_transport.setToken(fields.csrfToken);
    m_sessionId = fields.sessionId;
    m_sessionName = fields.sessionName;
    m_uid = fields.uid;
    // The atomic copy is written wherever m_uid is; a new place that sets one has to set both, or
    // uidUnlocked() goes stale.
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
    // Stored before the exception goes on, so the fields set up to then are kept.
    store();
    throw;
  }
}

// When the request fails, its result is returned before the local data and the state are touched.
// Without a request, only the local part runs and the result is ActionOk.
ActionResult XLContentSession::logout(bool withRequest) {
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
    // The error_code form doesn't throw, so a file that can't be removed doesn't stop the log-out.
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
  m_state = LoggedOut;
  return ActionOk;
}

LoggedInState XLContentSession::loggedIn(bool refresh) {
  if (!refresh)
    return m_state;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const LoggedInState before = m_state.exchange(CheckingLogin);
  // For a check that gets no answer: LoggedOut stays LoggedOut, while anything else, LoggedIn
  // included, becomes NotLoggedIn.
  const LoggedInState fallback = before == LoggedOut ? LoggedOut : NotLoggedIn;
  m_transport.setToken(fetchToken());
  if (m_transport.token().empty()) {
    m_uid = InvalidUID;
    m_loggedInUid = InvalidUID;
    m_state = fallback;
  } else if (updateUserData() == LoginFailed) {
    m_state = fallback;
  } else if (m_uid == InvalidUID) {
    // The service answered but named no user, so the local data goes and the state ends as
    // LoggedOut.
    logout(false);
  } else {
    m_state = LoggedIn;
  }
  return m_state;
}

void XLContentSession::reset() {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  // logout() leaves the state at LoggedOut, so NotLoggedIn has to be set after it.
  logout(false);
  m_state = NotLoggedIn;
}

// Waits for a running log-in or check, which holds the lock over its requests; uidUnlocked() does
// not.
std::uint32_t XLContentSession::uid() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_uid;
}

std::string XLContentSession::userName() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_userName;
}

bool XLContentSession::premium() const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return m_premium;
}

bool XLContentSession::is(const std::string& sessionId, const std::string& sessionName) const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  return sessionId == m_sessionId && sessionName == m_sessionName;
}

} // namespace server_communication
