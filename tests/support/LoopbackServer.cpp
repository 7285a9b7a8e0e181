#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace testsupport {

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
  // Every answer closes its connection: a worker that waits on an idle
  // kept-alive connection holds stop() up for the whole keep-alive time.
  m_server.set_keep_alive_max_count(1);
  // Recorded on arrival, before the answer goes out: a logger runs after the
  // answer, so a client's next request on another connection could be
  // recorded first.
  m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos)
      recorded.query = req.target.substr(q + 1);
    recorded.headers = req.headers;
    recorded.body = req.body;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(recorded));
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0)
    throw std::runtime_error("LoopbackServer: cannot bind to 127.0.0.1");
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // The socket already listens; wait for the accept loop so stop() can't be lost.
  while (!m_server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  if (m_thread.joinable()) {
    m_server.stop();
    m_thread.join();
  }
}

std::string LoopbackServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackServer::serve(const std::string& path, int status, const std::string& body,
                           const std::string& contentType) {
  auto handler = [status, body, contentType](const httplib::Request& req, httplib::Response& res) {
    // Leaving 200 to the library lets it answer Range requests with 206.
    if (status != 200)
      res.status = status;
    if (req.method == "HEAD")
      res.set_header("Content-Length", std::to_string(body.size()));
    res.set_content(body, contentType.c_str());
  };
  m_server.Get(path, handler);
  m_server.Post(path, handler);
  m_server.Put(path, handler);
  m_server.Delete(path, handler);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.size();
}

} // namespace testsupport
