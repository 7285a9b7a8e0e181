#pragma once
// A small HTTP server on 127.0.0.1 at a free port, run on its own thread for
// the lifetime of the object. Tests add routes on server() before start()
// (or use the helpers) and read back the requests it received.

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw query text after "?", as sent
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const;
};

class LoopbackServer {
public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return m_server; }

  // Binds to 127.0.0.1 on a free port and serves until stop() or destruction.
  void start();
  void stop();

  int port() const { return m_port; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::string url(const std::string& path) const { return baseUrl() + path; }

  // A route that answers every method on the path with a fixed status and body.
  void serve(const std::string& path, int status, const std::string& body,
             const std::string& contentType = "application/octet-stream");

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;

private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
};

} // namespace testsupport
