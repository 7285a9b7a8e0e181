/*
 * Plays a community web service from maps held in memory. install() registers the routes; each
 * first lets answerFixed give a canned reply, then locks m_mutex and works on users, sessions and
 * files. The private helpers sessionOf, userById, startSession and answerSession do not lock, so
 * their caller must hold m_mutex. The public methods and answerFixed lock it themselves, and
 * calling them with it held would deadlock. The token delay has its own mutex, so a waiting token
 * request does not block the other routes.
 */
#include "tests/fakes/CommunityServer.h"

#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

namespace fakes {

namespace {

// The value of one cookie of the request's Cookie header.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  std::istringstream in(header);
  std::string item;
  // For "a=1; SESS7a0b=x" the second item starts with a space, which is stripped before the name
  // is compared. Only the first '=' splits, so a value may contain more of them. A missing cookie
  // and an empty one both give an empty string.
  while (std::getline(in, item, ';')) {
    while (!item.empty() && item.front() == ' ')
      item.erase(0, 1);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name)
      return item.substr(eq + 1);
  }
  return std::string();
}

const char* const kAnonymousToken = "anonymous-csrf-token";

} // namespace

CommunityServer::CommunityServer(const std::string& module, const std::function<void(CommunityServer&)>& extraRoutes)
    : m_module("/" + module) {
  // Handlers are tried in the order they were added, so these routes win over an extra one that
  // matches the same request. All of them are in place before the server's first request.
  install();
  if (extraRoutes)
    extraRoutes(*this);
  m_loopback.start();
}

CommunityServer::~CommunityServer() {
  {
    // Token requests still waiting out their delay are released before the stop, which they could
    // otherwise hold up for the whole delay.
    std::lock_guard<std::mutex> lock(m_delayMutex);
    m_stopping = true;
    m_delayChanged.notify_all();
  }
  m_loopback.stop();
}

void CommunityServer::setTokenDelayMs(int ms) {
  // The lock is needed although the value is atomic: without it a waiter could test the old delay,
  // miss the notification and sleep on to its old deadline.
  std::lock_guard<std::mutex> lock(m_delayMutex);
  m_tokenDelayMs = ms;
  m_delayChanged.notify_all();
}

std::size_t CommunityServer::hits(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : m_loopback.requests())
    if (request.path == path)
      ++n;
  return n;
}

void CommunityServer::addUser(const CommunityUser& user) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_users[user.uid] = user;
}

void CommunityServer::addLoginToken(const std::string& token, std::uint32_t uid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loginTokens[token] = uid;
}

std::string CommunityServer::openSession(std::uint32_t uid, const std::string& sessionName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The cookie name belongs to the whole server, so sessions opened under a different name are no
  // longer found by their old cookies.
  m_sessionName = sessionName;
  // The counter keeps ids unique even for the same user: the first session, for uid 100, is
  // "browser1x791900" with the token "browser-token-1".
  const std::string id = "browser" + std::to_string(++m_counter) + "x" + std::to_string(uid * 7919u);
  m_sessions[id] = Session{uid, "browser-token-" + std::to_string(m_counter)};
  return id;
}

void CommunityServer::putFile(std::uint32_t fid, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[fid] = bytes;
}

std::string CommunityServer::file(std::uint32_t fid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(fid);
  // An unknown fid and an empty file both come back as an empty string.
  return it == m_files.end() ? std::string() : it->second;
}

void CommunityServer::setReply(const std::string& path, int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed[path] = {status, body};
}

void CommunityServer::clearReply(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fixed.erase(path);
}

std::uint32_t CommunityServer::sessionUid(const httplib::Request& req) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Session* session = sessionOf(req);
  return session ? session->uid : 0;
}

std::uint32_t CommunityServer::tokenUid(const std::string& token) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_sessions)
    if (!token.empty() && entry.second.token == token)
      return entry.second.uid;
  return 0;
}

std::vector<std::string> CommunityServer::receivedPasswords() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_passwords;
}

std::vector<std::string> CommunityServer::receivedLoginTokens() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tokensReceived;
}

std::vector<CommunityUser> CommunityServer::users() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CommunityUser> all;
  for (const auto& entry : m_users)
    all.push_back(entry.second);
  return all;
}

// Returns true when the response is filled in and the route must stop. The lookup uses the path
// alone, so one entry serves every method, and the body is sent as JSON whatever the route
// normally sends. Call it before locking m_mutex, which it takes itself.
bool CommunityServer::answerFixed(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_fixed.find(req.path);
  if (it == m_fixed.end())
    return false;
  res.status = it->second.first;
  res.set_content(it->second.second, "application/json");
  return true;
}

// The pointer leads into m_sessions and holds until that session is erased, so use it only while
// m_mutex is held. An empty id never counts as a session.
CommunityServer::Session* CommunityServer::sessionOf(const httplib::Request& req) {
  const std::string id = cookieValue(req, m_sessionName);
  auto it = m_sessions.find(id);
  return id.empty() || it == m_sessions.end() ? nullptr : &it->second;
}

const CommunityUser* CommunityServer::userById(std::uint32_t uid) const {
  auto it = m_users.find(uid);
  return it == m_users.end() ? nullptr : &it->second;
}

// Stores a new session with a random id and token, sets its cookie on the response, and hands back
// the id together with a pointer to the stored entry, ready for answerSession.
std::string CommunityServer::startSession(std::uint32_t uid, httplib::Response& res, Session*& session) {
  static std::mt19937_64 random{std::random_device{}()};
  std::ostringstream id;
  id << std::hex << random() << random();
  std::ostringstream token;
  token << "csrf" << std::hex << random();
  m_sessions[id.str()] = Session{uid, token.str()};
  session = &m_sessions[id.str()];
  res.set_header("Set-Cookie", m_sessionName + "=" + id.str() + "; path=/; HttpOnly");
  return id.str();
}

void CommunityServer::answerSession(httplib::Response& res, const std::string& id, const Session* session) {
  CommunityUser visitor;
  // Without a session the reply carries uid 0, an empty id and the anonymous token. A session
  // whose uid has no user, as a log-in token for an unknown uid can create, also shows uid 0 but
  // keeps its own id and token.
  const CommunityUser* user = session ? userById(session->uid) : nullptr;
  res.set_content(sessionObject(session ? session->token : kAnonymousToken, session ? id : std::string(),
                                m_sessionName, user ? *user : visitor),
                  "application/json");
}

void CommunityServer::install() {
  httplib::Server& s = m_loopback.server();
  const std::string m = m_module;

  s.Get("/services/session/token", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::unique_lock<std::mutex> lock(m_delayMutex);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_tokenDelayMs.load());
      // The wait ends at the deadline, at shutdown, or once the current delay counted from now
      // would end sooner. With 5000 ms set at time 0, a change to 100 at 1000 gives 1100, below
      // 5000, and releases the request; a change to 4500 gives 5500 and does not. A longer delay
      // never extends a wait already begun.
      m_delayChanged.wait_until(lock, until, [&] {
        return m_stopping || std::chrono::steady_clock::now() + std::chrono::milliseconds(m_tokenDelayMs.load()) < until;
      });
    }
    // This comes after the wait, so a fixed token reply is delayed as well.
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Session* session = sessionOf(req);
    res.set_content(session ? session->token : kAnonymousToken, "text/plain");
  });

  s.Post(m + "/user/login.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string name = req.get_param_value("username");
    const std::string password = req.get_param_value("password");
    // Recorded before the check, so passwords of refused log-ins are listed too.
    m_passwords.push_back(password);
    for (const auto& entry : m_users) {
      if (entry.second.name == name && entry.second.password == password) {
        Session* session = nullptr;
        const std::string id = startSession(entry.first, res, session);
        answerSession(res, id, session);
        return;
      }
    }
    res.status = 401;
    res.set_content("[\"Wrong username or password.\"]", "application/json");
  });

  s.Post(m + "/login_token_valid.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string token = req.get_param_value("login_token");
    m_tokensReceived.push_back(token);
    auto it = m_loginTokens.find(token);
    if (it == m_loginTokens.end()) {
      res.status = 401;
      res.set_content("[\"Invalid log-in token.\"]", "application/json");
      return;
    }
    // The uid is copied first because erase invalidates the iterator. Erasing makes the token work
    // once: a second try gets 401.
    const std::uint32_t uid = it->second;
    m_loginTokens.erase(it);
    Session* session = nullptr;
    const std::string id = startSession(uid, res, session);
    answerSession(res, id, session);
  });

  s.Post(m + "/system/connect.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Session* session = sessionOf(req);
    // Only a request with a live session must send the matching token. One without a session is
    // answered as a visitor, whatever its header says.
    if (session && req.get_header_value("X-CSRF-Token") != session->token) {
      res.status = 403;
      res.set_content("[\"CSRF validation failed\"]", "application/json");
      return;
    }
    answerSession(res, session ? cookieValue(req, m_sessionName) : std::string(), session);
  });

  s.Get("/user/logout", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a cookie the key is empty and nothing is erased, since no session has an empty id.
    // The reply is the same either way.
    m_sessions.erase(cookieValue(req, m_sessionName));
    // An expiry date in the past makes the client drop the cookie.
    res.set_header("Set-Cookie", m_sessionName + "=deleted; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT");
    res.set_content("<html>Logged out</html>", "text/html");
  });

  s.Get(m + "/users.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CommunityUser> all;
    for (const auto& entry : m_users)
      all.push_back(entry.second);
    res.set_content(userList(all), "application/json");
  });

  s.Post(m + "/user/register.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    Json::Value account;
    Json::Reader reader;
    // The header must match exactly: "application/json; charset=utf-8" is refused like a broken
    // body.
    if (req.get_header_value("Content-Type") != "application/json" || !reader.parse(req.body, account) ||
        !account.isObject()) {
      res.status = 406;
      res.set_content("[\"Missing account\"]", "application/json");
      return;
    }
    CommunityUser user;
    user.name = account["name"].asString();
    user.mail = account["mail"].asString();
    user.password = account["pass"].asString();
    // Missing members read as null, and asString turns that into an empty string, so a partial
    // account still registers. The 0u picks the array index overload; a plain 0 could also be
    // taken for a null pointer.
    user.firstName = account["field_vorname"]["und"][0u]["value"].asString();
    user.lastName = account["field_name"]["und"][0u]["value"].asString();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The loop visits every user without stopping early, so one refusal can name both fields. An
    // empty mail clashes with any user stored without one.
    bool mailTaken = false, nameTaken = false;
    for (const auto& entry : m_users) {
      mailTaken = mailTaken || entry.second.mail == user.mail;
      nameTaken = nameTaken || entry.second.name == user.name;
    }
    if (mailTaken || nameTaken) {
      res.status = 406;
      res.set_content(registrationRefusal(mailTaken, nameTaken), "application/json");
      return;
    }
    // Numbering starts at 100 and the assignment below replaces an existing entry, so uids passed
    // to addUser should stay under that.
    user.uid = m_nextUid++;
    m_users[user.uid] = user;
    res.set_content(registrationReply(user.uid), "application/json");
  });

  s.Post(m + R"(/user/(.+)/password_reset)", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    const std::string name = req.matches[1];
    std::lock_guard<std::mutex> lock(m_mutex);
    // The path part is compared with the user's name, not the uid, although the refusal below
    // speaks of an ID.
    for (const auto& entry : m_users) {
      if (entry.second.name == name) {
        res.set_content(resetReply("1"), "application/xml");
        return;
      }
    }
    res.status = 406;
    res.set_content(resetReply("There is no user with ID " + name + "."), "application/xml");
  });

  s.Get(m + R"(/get_binary_file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_files.find(static_cast<std::uint32_t>(std::stoul(req.matches[1])));
    if (it == m_files.end()) {
      res.status = 404;
      res.set_content("<html><body>404 Not Found</body></html>", "text/html");
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });

  s.Post(m + "/file/create_raw.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The order of the checks decides the status: no session gives 403 even when the file is also
    // missing or too large.
    if (!sessionOf(req)) {
      res.status = 403;
      res.set_content("[\"Access denied for user anonymous\"]", "application/json");
      return;
    }
    if (!req.has_file("files[file_contents]") || req.get_file_value("files[file_contents]").filename != "rawData") {
      res.status = 406;
      res.set_content("[\"No file\"]", "application/json");
      return;
    }
    const std::string& bytes = req.get_file_value("files[file_contents]").content;
    // A file of exactly the limit passes: with the default of 1048576 bytes, 1048577 is the first
    // size refused.
    if (bytes.size() > m_maxUploadSize) {
      res.status = 413;
      res.set_content("[\"Too large\"]", "application/json");
      return;
    }
    // Uploads are numbered from 500 and land in the same map as putFile, so get_binary_file serves
    // both kinds.
    const std::uint32_t fid = m_nextFid++;
    m_files[fid] = bytes;
    res.set_content(uploadReply(fid), "application/json");
  });

  s.Get(m + "/serverinfo.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (answerFixed(req, res))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is the same limit the upload route enforces, so a client that respects it does not meet
    // the 413.
    res.set_content(serverInfo(m_maxUploadSize), "application/json");
  });
}

} // namespace fakes
