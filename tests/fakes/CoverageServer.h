#pragma once
// A coverage server on 127.0.0.1 for tests: serves "<base>/content.index"
// and "<base>/<id>/<file>" from memory, answers "Range: bytes=N-" itself
// with 206 and Content-Range, and injects faults per file: wrong bytes on
// the first attempts, an error status, or a connection dropped part-way.

#include "tests/support/LoopbackServer.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class CoverageServer {
public:
  // Serves below `base`, which starts with "/".
  explicit CoverageServer(std::string base = "/cov");
  ~CoverageServer();
  CoverageServer(const CoverageServer&) = delete;
  CoverageServer& operator=(const CoverageServer&) = delete;

  void start();
  // "http://127.0.0.1:<port><base>", the coverage service's BASE_URL.
  std::string baseUrl() const;

  // A file below the base, e.g. "content.index" or "alps/t.wb".
  void put(const std::string& relative, const std::string& bytes);
  // The first `attempts` downloads of the file get other bytes of its length.
  void corruptFirst(const std::string& relative, int attempts);
  // The first `attempts` downloads (and their size requests) get `status`.
  void failWith(const std::string& relative, int status, int attempts);
  // The first `attempts` downloads end after `bytes` bytes of the answer: the
  // connection is closed under the client.
  void dropAfter(const std::string& relative, std::size_t bytes, int attempts);

  // Downloads (GET requests) of a file so far, and the Range header of each
  // ("" for none).
  int downloads(const std::string& relative) const;
  std::vector<std::string> ranges(const std::string& relative) const;
  // Relative paths of all downloads in order of arrival.
  std::vector<std::string> downloadOrder() const;

private:
  struct File {
    std::string bytes;
    int corruptAttempts = 0;
    int failStatus = 0;
    int failAttempts = 0;
    std::size_t dropBytes = 0;
    int dropAttempts = 0;
    std::vector<std::string> ranges;
  };

  void handle(const httplib::Request& request, httplib::Response& response);

  const std::string m_base;
  testsupport::LoopbackServer m_loopback;
  mutable std::mutex m_mutex;
  std::map<std::string, File> m_files;
  std::vector<std::string> m_order;
};

} // namespace fakes
