#pragma once
// An analytics collector on 127.0.0.1 for tests: records every hit POSTed
// to "/collect" (body and Content-Type) and answers 200, or, when silent,
// holds every answer until the collector stops.

#include "tests/support/LoopbackServer.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class AnalyticsCollector {
public:
  AnalyticsCollector();
  ~AnalyticsCollector();
  AnalyticsCollector(const AnalyticsCollector&) = delete;
  AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

  void start();
  // "http://127.0.0.1:<port>/collect"
  std::string endpoint() const { return m_loopback.url("/collect"); }
  void setSilent(bool silent);

  struct Hit {
    std::string body;
    std::string contentType;
  };
  std::vector<Hit> hits() const;

private:
  testsupport::LoopbackServer m_loopback;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_silent = false;
  bool m_stopping = false;
  std::vector<Hit> m_hits;
};

} // namespace fakes
