/*
 * Answers GET requests from one table of files that a test fills through put, dropAfter, hold and
 * release. A single mutex guards the table, the list of requested paths and the stopping flag,
 * since the test and the request handlers use them from different threads. A held request sleeps
 * on a condition variable inside its handler until release or the destructor wakes it. The
 * constructor only registers the route; start must follow before requests can be answered.
 */
#include "tests/fakes/ConfigurationServer.h"

#include <algorithm>
#include <memory>

namespace fakes {

ConfigurationServer::ConfigurationServer() {
  m_loopback.server().Get("/.*", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Recorded before the wait, so a test can see that a held request has arrived.
    m_requested.push_back(request.path);
    // The wait gives up the mutex, so the table may change meanwhile; the path is looked up afresh
    // at each wake-up and once more afterwards.
    m_released.wait(lock, [&] {
      const auto it = m_files.find(request.path);
      return m_stopping || it == m_files.end() || !it->second.held;
    });
    const auto it = m_files.find(request.path);
    if (it == m_files.end()) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    const File& file = it->second;
    response.status = file.status;
    if (file.status == 301)
      response.set_header("Location", m_loopback.url("/moved" + request.path));
    if (file.drop) {
      // The provider runs after this handler has returned and dropped the lock, so it shares
      // ownership of a copy instead of pointing into the table.
      auto body = std::make_shared<std::string>(file.bytes);
      const std::size_t cut = std::min(file.dropAfter, body->size());
      response.set_content_provider(body->size(), "application/octet-stream",
                                    [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= cut)
                                        return false; // the connection goes
                                      return sink.write(body->data() + offset, cut - offset);
                                    });
      return;
    }
    response.set_content(file.bytes, "application/octet-stream");
  });
}

ConfigurationServer::~ConfigurationServer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must be set before the server is stopped, or a handler waiting on a held file would not end.
    m_stopping = true;
  }
  m_released.notify_all();
  m_loopback.stop();
}

void ConfigurationServer::start() { m_loopback.start(); }

void ConfigurationServer::put(const std::string& path, const std::string& bytes, int status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  File& file = m_files[path];
  file.bytes = bytes;
  file.status = status;
  file.drop = false;
}

void ConfigurationServer::dropAfter(const std::string& path, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[path].drop = true;
  m_files[path].dropAfter = bytes;
}

void ConfigurationServer::hold(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Creates the entry if the path is new; without a later put it answers 200 with an empty body
  // once released.
  m_files[path].held = true;
}

void ConfigurationServer::release(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path].held = false;
  }
  m_released.notify_all();
}

std::vector<std::string> ConfigurationServer::requested() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requested;
}

} // namespace fakes
