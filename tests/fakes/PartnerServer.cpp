/*
 * Answers report downloads and log-ins from replies a test sets beforehand, and can hold a request
 * midway so the test can act while its client waits. Handlers run beside the test's own thread, so
 * replies, counters and stall flags are shared under m_mutex. A stalled exchange runs in order:
 * stall(), the client's request, waitForStalledRequest(), release().
 */
#include "tests/fakes/PartnerServer.h"

#include <chrono>

namespace fakes {

PartnerServer::PartnerServer(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
  // Routes are registered before the server starts, so the first request already finds them.
  install();
  m_loopback.start();
}

PartnerServer::~PartnerServer() {
  // A stalled handler waits without a timeout, so it is let go before the server is stopped.
  release();
  m_loopback.stop();
}

void PartnerServer::install() {
  httplib::Server& server = m_loopback.server();
  // Headers and body leave as separate writes; without this each answer on
  // a kept-alive connection waits for a delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.Get("/extended-inforeport", [this](const httplib::Request& req, httplib::Response& res) {
    // Checked ahead of the stall and the count, so a refused request neither waits nor adds to
    // hits().
    if (req.get_param_value("username") != m_user || req.get_param_value("password") != m_password ||
        req.get_param_value("noOverview") != "1") {
      res.status = 401;
      res.set_content("<html>refused</html>", "text/html");
      return;
    }
    const std::string kind = req.get_param_value("data");
    // A missing region reads as an empty string: data=ski alone looks up {"ski", ""}.
    const auto key = std::make_pair(kind, req.get_param_value("region"));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stalledKind.empty() && kind == m_stalledKind && !m_released) {
      m_stallArrived = true;
      m_changed.notify_all();
      // Waiting gives up the mutex, so the test can still call setDocument(); the lookup below
      // sees the documents as they stand after the release.
      m_changed.wait(lock, [this] { return m_released; });
    }
    // A parked request is not counted yet, while one answered with 404 is.
    ++m_hits[key];
    const auto found = m_documents.find(key);
    if (found == m_documents.end()) {
      res.status = 404;
      res.set_content("<html>no such report</html>", "text/html");
      return;
    }
    res.status = found->second.first;
    // The library compresses JSON, never opaque bytes.
    res.set_content(found->second.second, m_compression ? "application/json" : "application/octet-stream");
  });
  server.Post("/MyValmora.asmx", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stalledKind == "login" && !m_released) {
      m_stallArrived = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_released; });
    }
    // Stored only once a stall is over, so loginBodies() does not show a log-in that is still
    // parked.
    m_loginBodies.push_back(req.body);
    res.status = m_loginReply.first;
    res.set_content(m_loginReply.second, "application/soap+xml; charset=utf-8");
  });
}

void PartnerServer::setDocument(const std::string& kind, const std::string& code, const std::string& body,
                                int status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_documents[{kind, code}] = {status, body};
}

void PartnerServer::removeDocument(const std::string& kind, const std::string& code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_documents.erase({kind, code});
}

std::size_t PartnerServer::hits(const std::string& kind, const std::string& code) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_hits.find({kind, code});
  return found == m_hits.end() ? 0 : found->second;
}

std::size_t PartnerServer::reportRequests() const {
  std::size_t n = 0;
  for (const auto& request : m_loopback.requests())
    if (request.path == "/extended-inforeport")
      ++n;
  return n;
}

void PartnerServer::stall(const std::string& kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stalledKind = kind;
  // Both flags are cleared so that an earlier stall's arrival or release does not count for this
  // one.
  m_stallArrived = false;
  m_released = false;
}

bool PartnerServer::waitForStalledRequest(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate also catches a request that arrived before this call, which then returns true at
  // once.
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stallArrived; });
}

void PartnerServer::release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stays set, so later requests of the stalled kind pass straight through until the next stall().
  m_released = true;
  m_changed.notify_all();
}

void PartnerServer::setCompression(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_compression = on;
}

void PartnerServer::setLoginReply(int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loginReply = {status, body};
}

std::vector<std::string> PartnerServer::loginBodies() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loginBodies;
}

} // namespace fakes
