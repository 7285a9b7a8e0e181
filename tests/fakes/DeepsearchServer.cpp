/*
 * Plays the partner's service by looking up prepared replies under method and path, and records
 * what it was asked. A request passes through handle, which counts overlaps, applies the delay,
 * checks Basic credentials for paths below "/v2/", waits at a gate if one is set for it, and then
 * lets answer choose the reply. The mutex guards the replies, failures, site users, gates and
 * recorded requests, which test and handler threads share. The server runs as soon as it is
 * constructed, so replies are set up while it is already listening.
 */
#include "tests/fakes/DeepsearchServer.h"

#include <chrono>
#include <thread>

namespace fakes {

// Turns three bytes into four digits of six bits each and pads the rest: "abc" gives "YWJj", "ab"
// gives "YWI=" and "a" gives "YQ==".
std::string base64(const std::string& text) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // The casts matter for bytes above 127: where char is signed, they would otherwise spread ones
    // over the higher bits.
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += digits[v & 63];
  }
  // After the loop, i is at the first byte not yet encoded, so one or two bytes may be left; with
  // none left, neither branch applies.
  if (i + 1 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16;
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += '=';
  }
  return out;
}

DeepsearchServer::DeepsearchServer(std::string user, std::string password)
    : m_authorization("Basic " + base64(user + ":" + password)) {
  // Both methods share one handler for all paths, since the choice of reply is made later from the
  // tables.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  m_loopback.server().Get(".*", handler);
  m_loopback.server().Post(".*", handler);
  m_loopback.start();
}

DeepsearchServer::~DeepsearchServer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Opens the gates before stopping, so that a handler still waiting at one can finish.
    for (auto& gate : m_gates)
      gate->open();
  }
  m_loopback.stop();
}

// Holds one request. Only one hold can be pending, as a second call before the first was taken
// replaces it. The gate lives behind a pointer, so the returned reference survives growth of the
// list and stays valid as long as the server.
testsupport::Gate& DeepsearchServer::holdNext(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held = {method, path};
  m_gates.push_back(std::make_unique<testsupport::Gate>());
  return *m_gates.back();
}

void DeepsearchServer::setReply(const std::string& method, const std::string& path, int status,
                                const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The path is matched without its query string. The reply stays in place until another call for
  // the same key replaces it.
  m_replies[{method, path}] = {status, body};
}

void DeepsearchServer::failNext(const std::string& method, const std::string& path, int times, int status,
                                const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Adds to failures already queued for this key. With times 2 and status 503, the next two
  // requests get 503 and the third its normal reply.
  for (int i = 0; i < times; ++i)
    m_failures[{method, path}].push_back({status, body});
}

void DeepsearchServer::addSiteUser(const std::string& name, const std::string& password, const std::string& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_siteUsers[name] = {password, reply};
}

void DeepsearchServer::setLoginReply(int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loginOverride = true;
  m_loginReply = {status, body};
}

void DeepsearchServer::serveDiary(int userId, const std::vector<DeepsearchDiaryDay>& days) {
  // setReply takes the mutex itself, so this method must not hold it.
  setReply("GET", "/v2/users/" + std::to_string(userId) + "/diaries", 200, diaryInfosDocument(days));
  for (const auto& day : days)
    setReply("GET", diaryDetailsPath(userId, day), 200, diaryDocument(day));
}

std::string DeepsearchServer::acceptedFavoritesReply() {
  return std::string(deepsearchProlog()) + "<snow:favorites" + deepsearchNamespaces() + "/>\n";
}

std::string DeepsearchServer::favoritesFolderPath(int userId, const std::string& region, const std::string& area) {
  return "/v2/users/" + std::to_string(userId) + "/customers/pistora/regions/" + region + "/areas/" + area +
         "/favorites";
}

void DeepsearchServer::serveFavorites(int userId, const std::vector<DeepsearchFavoritesFolder>& folders,
                                      const std::string& postReply) {
  setReply("GET", "/v2/users/" + std::to_string(userId) + "/favorites", 200, favoritesDocument(folders));
  // With sampleRegions this makes three folders accept a POST; a folder of any other area answers
  // 404.
  for (const auto& region : sampleRegions())
    for (const auto& area : region.areas)
      setReply("POST", favoritesFolderPath(userId, region.id, area.id), 200, postReply);
}

std::vector<DeepsearchRequest> DeepsearchServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

// Leaves out the challenges, so a client that sends its credentials only after a 401 shows up once
// per request instead of twice. It filters the copy that requests() made under the lock.
std::vector<DeepsearchRequest> DeepsearchServer::answeredRequests() const {
  std::vector<DeepsearchRequest> answered;
  for (const auto& request : requests())
    if (request.status != 401)
      answered.push_back(request);
  return answered;
}

DeepsearchServer::Reply DeepsearchServer::answer(const httplib::Request& req) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto key = std::make_pair(req.method, req.path);
  // Queued failures come first, so they can also hit log-in and log-out, which have their own
  // rules below.
  auto failure = m_failures.find(key);
  if (failure != m_failures.end() && !failure->second.empty()) {
    Reply reply = failure->second.front();
    failure->second.pop_front();
    return reply;
  }
  if (req.method == "GET" && req.path == "/auth/rest-login/") {
    // A reply from setLoginReply wins over the site users, whatever name and password were sent.
    if (m_loginOverride)
      return m_loginReply;
    auto user = m_siteUsers.find(req.get_param_value("username"));
    if (user == m_siteUsers.end() || user->second.first != req.get_param_value("password"))
      return {403, "{\"error\":\"wrong user name or password\"}"};
    return {200, user->second.second};
  }
  if (req.method == "GET" && req.path == "/auth/rest-logout/")
    return {200, ""};
  auto reply = m_replies.find(key);
  if (reply == m_replies.end())
    return {404, "not found"};
  return reply->second;
}

void DeepsearchServer::handle(const httplib::Request& req, httplib::Response& res) {
  const auto receivedAt = std::chrono::steady_clock::now();
  // Counts a request that arrives while another is still being handled. The delay below comes
  // after this count and keeps requests in flight longer, which makes overlaps easier to observe.
  if (++m_inFlight > 1)
    ++m_overlaps;
  if (m_delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
  DeepsearchRequest recorded;
  recorded.method = req.method;
  recorded.target = req.target;
  recorded.path = req.path;
  const auto q = req.target.find('?');
  if (q != std::string::npos)
    recorded.query = req.target.substr(q + 1);
  recorded.body = req.body;
  recorded.contentType = req.get_header_value("Content-Type");
  recorded.authorization = req.get_header_value("Authorization");
  // A challenged request never reaches the gate or answer, so it uses up neither a hold nor a
  // queued failure.
  if (req.path.rfind("/v2/", 0) == 0 && recorded.authorization != m_authorization) {
    ++m_challenges;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"Deepsearch\"");
    // No body: the server would compress one (the client accepts gzip), and
    // Qt 5.15 leaks the zlib decoder of a compressed challenge body that it
    // answers, so the leak checker would fail every test on Qt's leak.
  } else {
    testsupport::Gate* gate = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_held == std::make_pair(req.method, req.path)) {
        // Cleared at once, so that the next request to the same path is not held as well.
        m_held = {};
        gate = m_gates.back().get();
      }
    }
    if (gate)
      gate->enterAndWait();
    const Reply reply = answer(req);
    res.status = reply.status;
    const bool json = req.path.rfind("/auth/", 0) == 0;
    res.set_content(reply.body, json ? "application/json" : "application/xml");
  }
  recorded.status = res.status;
  recorded.receivedAt = receivedAt;
  {
    // Recorded once the reply is fixed but before it is sent, so a client that has its answer
    // finds the request in the list. The order is that of completion; receivedAt keeps the time of
    // arrival, taken before any delay or hold.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(recorded));
  }
  --m_inFlight;
}

} // namespace fakes
