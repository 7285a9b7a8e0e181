#include "tests/fakes/AnalyticsCollector.h"

namespace fakes {

AnalyticsCollector::AnalyticsCollector() {
  // A program sends a hit's body from its network thread only once its GUI
  // thread hands it over; a sanitizer build at load can hold that thread
  // longer than the server's 5 s read time-out, which then answers 400 and
  // drops the hit. The time-out here only bounds a client that hangs.
  m_loopback.server().set_read_timeout(60);
  m_loopback.server().Post("/collect", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_hits.push_back({request.body, request.get_header_value("Content-Type")});
    m_wake.wait(lock, [this] { return !m_silent || m_stopping; });
    response.set_content("", "image/gif");
  });
}

AnalyticsCollector::~AnalyticsCollector() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_loopback.stop();
}

void AnalyticsCollector::start() { m_loopback.start(); }

void AnalyticsCollector::setSilent(bool silent) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
  }
  m_wake.notify_all();
}

std::vector<AnalyticsCollector::Hit> AnalyticsCollector::hits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hits;
}

} // namespace fakes
