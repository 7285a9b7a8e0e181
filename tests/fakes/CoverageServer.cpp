/*
 * Serves files from a table keyed by the path below the base, and lets a test schedule faults for
 * the first downloads of each file. Every request runs through handle, which numbers the download,
 * then applies the faults in a fixed order: error status first, then altered bytes, then the
 * range, then the dropped connection. The number comes from the list of Range headers kept per
 * file, so the same list drives the faults and answers downloads and ranges. One mutex guards the
 * table and the overall order. The constructor registers the route, and start must follow.
 */
#include "tests/fakes/CoverageServer.h"

#include <cstdlib>
#include <memory>

namespace fakes {

CoverageServer::CoverageServer(std::string base) : m_base(std::move(base)) {
  // The base becomes part of a regular expression, and its one group captures the relative path
  // that handle uses as key.
  m_loopback.server().Get(m_base + "/(.+)", [this](const httplib::Request& request,
                                                   httplib::Response& response) {
    handle(request, response);
  });
}

CoverageServer::~CoverageServer() { m_loopback.stop(); }

void CoverageServer::start() { m_loopback.start(); }

std::string CoverageServer::baseUrl() const { return m_loopback.baseUrl() + m_base; }

void CoverageServer::put(const std::string& relative, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces only the bytes; scheduled faults and the download history stay, so attempts keep
  // counting from earlier downloads.
  m_files[relative].bytes = bytes;
}

void CoverageServer::corruptFirst(const std::string& relative, int attempts) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[relative].corruptAttempts = attempts;
}

void CoverageServer::failWith(const std::string& relative, int status, int attempts) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Attempts count from the file's first download, not from this call: after one download,
  // failWith with 2 attempts fails only the next one.
  m_files[relative].failStatus = status;
  m_files[relative].failAttempts = attempts;
}

void CoverageServer::dropAfter(const std::string& relative, std::size_t bytes, int attempts) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[relative].dropBytes = bytes;
  m_files[relative].dropAttempts = attempts;
}

int CoverageServer::downloads(const std::string& relative) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_files.find(relative);
  return it == m_files.end() ? 0 : static_cast<int>(it->second.ranges.size());
}

std::vector<std::string> CoverageServer::ranges(const std::string& relative) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_files.find(relative);
  return it == m_files.end() ? std::vector<std::string>() : it->second.ranges;
}

std::vector<std::string> CoverageServer::downloadOrder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_order;
}

void CoverageServer::handle(const httplib::Request& request, httplib::Response& response) {
  // Ranges are answered here, byte for byte; the library must not cut the
  // answer a second time.
  const std::string range = request.get_header_value("Range");
  const_cast<httplib::Request&>(request).ranges.clear();

  const std::string relative = request.matches[1];
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_files.find(relative);
  if (it == m_files.end()) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  File& file = it->second;
  const bool head = request.method == "HEAD";
  // A HEAD request gets the number of the download that would come next but does not use it up.
  // With failAttempts 2, size requests fail until two downloads have been recorded.
  int attempt = static_cast<int>(file.ranges.size()) + 1;
  if (!head) {
    file.ranges.push_back(range);
    m_order.push_back(relative);
  }
  if (file.failStatus != 0 && attempt <= file.failAttempts) {
    response.status = file.failStatus;
    response.set_content("failure", "text/plain");
    return;
  }

  std::string bytes = file.bytes;
  // The exclusive or changes every byte and keeps the length, so only a check of the content can
  // notice it.
  if (attempt <= file.corruptAttempts)
    for (char& c : bytes)
      c = static_cast<char>(c ^ 0x5A);
  if (head) {
    response.set_header("Content-Length", std::to_string(bytes.size()));
    response.set_content(bytes, "application/octet-stream");
    return;
  }

  std::size_t start = 0;
  // Only the start of the range is read, as strtoull stops at the dash; the answer runs to the end
  // of the file. For 10 bytes, "bytes=4-" gives 206 with "bytes 4-9/10".
  if (range.compare(0, 6, "bytes=") == 0) {
    start = static_cast<std::size_t>(std::strtoull(range.c_str() + 6, nullptr, 10));
    // Also keeps substr in range and size() - 1 from wrapping on an empty file, where even
    // "bytes=0-" gets 416.
    if (start >= bytes.size()) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
      return;
    }
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                             std::to_string(bytes.size() - 1) + "/" +
                                             std::to_string(bytes.size()));
  }
  auto body = std::make_shared<std::string>(bytes.substr(start));
  if (attempt <= file.dropAttempts) {
    // The cut counts from the start of this answer, not of the file: with a start of 4 and
    // dropBytes 3, bytes 4 to 6 are sent. A cut beyond the body is limited to its size.
    const std::size_t cut = std::min(file.dropBytes, body->size());
    response.set_content_provider(body->size(), "application/octet-stream",
                                  [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset >= cut)
                                      return false;  // the connection goes
                                    return sink.write(body->data() + offset, cut - offset);
                                  });
    return;
  }
  response.set_content(*body, "application/octet-stream");
}

} // namespace fakes
