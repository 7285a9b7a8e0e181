#pragma once
// The ski-area partner's services on 127.0.0.1 for tests: the information
// report (one document per data kind and region code, replaceable between
// update cycles) and the SOAP log-in. Requests with the wrong account are
// refused with 401.

#include "tests/support/LoopbackServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

class PartnerServer {
public:
  PartnerServer(std::string user = "partner-account", std::string password = "p&ss word");
  ~PartnerServer();

  std::string baseUrl() const { return m_loopback.baseUrl(); }
  const std::string& user() const { return m_user; }
  const std::string& password() const { return m_password; }
  std::vector<testsupport::RecordedRequest> requests() const { return m_loopback.requests(); }

  // The document of a kind and region code ("" for the whole feeds and "ski").
  void setDocument(const std::string& kind, const std::string& code, const std::string& body, int status = 200);
  void removeDocument(const std::string& kind, const std::string& code);
  // Report requests answered so far for a kind and code.
  std::size_t hits(const std::string& kind, const std::string& code) const;
  std::size_t reportRequests() const;

  // Requests of that kind ("login" for the log-in) wait until release() (or the server's end); a
  // request that arrives signals stalled().
  void stall(const std::string& kind);
  // Waits until a stalled request has arrived; false after `ms`.
  bool waitForStalledRequest(int ms);
  void release();

  // Documents go out compressed when the client offers it (the default);
  // off, they go out as they are, so the server's own compression work
  // stays out of a measurement.
  void setCompression(bool on);

  // The log-in's answer.
  void setLoginReply(int status, const std::string& body);
  std::vector<std::string> loginBodies() const;

private:
  void install();

  testsupport::LoopbackServer m_loopback;
  std::string m_user;
  std::string m_password;
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> m_documents;
  std::map<std::pair<std::string, std::string>, std::size_t> m_hits;
  std::string m_stalledKind;
  bool m_stallArrived = false;
  bool m_released = false;
  std::condition_variable m_changed;
  bool m_compression = true;
  std::pair<int, std::string> m_loginReply{500, ""};
  std::vector<std::string> m_loginBodies;
};

} // namespace fakes
