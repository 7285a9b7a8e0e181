#pragma once
// A configuration server on 127.0.0.1 for tests: serves the files of remote
// datasets ("<dataset>/config.cfg", ".../startup.cfg", ".../ui.xml") from
// memory, answers a file with a chosen status (a 301 carries a Location),
// drops the connection part-way through a file, or holds a file's answer
// until the test lets it go. Unknown files are 404.

#include "tests/support/LoopbackServer.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class ConfigurationServer {
public:
  ConfigurationServer();
  ~ConfigurationServer();
  ConfigurationServer(const ConfigurationServer&) = delete;
  ConfigurationServer& operator=(const ConfigurationServer&) = delete;

  void start();
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const { return m_loopback.baseUrl(); }

  // `path` begins with "/", e.g. "/ds/config.cfg". Ends a dropAfter.
  void put(const std::string& path, const std::string& bytes, int status = 200);
  // The answer announces the whole body but the connection goes after `bytes`.
  void dropAfter(const std::string& path, std::size_t bytes);
  // Requests of the path wait until release(path) (or the server stops).
  void hold(const std::string& path);
  void release(const std::string& path);

  // Paths requested so far, in arrival order.
  std::vector<std::string> requested() const;

private:
  struct File {
    std::string bytes;
    int status = 200;
    std::size_t dropAfter = 0;
    bool drop = false;
    bool held = false;
  };

  testsupport::LoopbackServer m_loopback;
  mutable std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_stopping = false;
  std::map<std::string, File> m_files;
  std::vector<std::string> m_requested;
};

} // namespace fakes
