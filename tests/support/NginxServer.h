#pragma once
// A real nginx (the Debian package nginx-light) on 127.0.0.1 at a free port,
// serving the files of one folder. Its configuration, logs and temporary
// folders live in a private temporary folder; the process runs in the
// foreground as one process and is stopped with the object.

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/path.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// One line of the access log.
struct NginxRequest {
  std::string method;
  std::string uri;  // path and query as requested
  int status = 0;
  std::string range;  // the Range header, empty when absent
};

class NginxServer {
public:
  explicit NginxServer(const boost::filesystem::path& root);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Path of the nginx program, empty when it is not installed.
  static std::string executable();

  // Starts nginx and waits until it accepts connections; throws
  // std::runtime_error with nginx's error log when it can't.
  void start();
  void stop();

  int port() const { return m_port; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::string url(const std::string& path) const { return baseUrl() + path; }

  // The requests served so far, oldest first. nginx logs a request just
  // after answering it, so a test that expects n of them asks for atLeast n
  // (waiting up to ten seconds for them).
  std::vector<NginxRequest> requests(std::size_t atLeast = 0) const;

private:
  bool launch(int port);
  std::string errorLog() const;
  std::vector<NginxRequest> readAccessLog() const;

  boost::filesystem::path m_root;
  TempDir m_dir;
  pid_t m_pid = -1;
  int m_port = 0;
};

} // namespace testsupport
