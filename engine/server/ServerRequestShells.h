#pragma once
// Two small types of the web clients without behaviour of their own.

#include <memory>
#include <mutex>
#include <string>

typedef void CURL;

namespace server_communication {

// An empty request object; it only owns a transfer handle, which stays null.
class MSNIServerRequests {
public:
  MSNIServerRequests() = default;
  ~MSNIServerRequests();
  MSNIServerRequests(const MSNIServerRequests&) = delete;
  MSNIServerRequests& operator=(const MSNIServerRequests&) = delete;

private:
  CURL* m_curl = nullptr;
};

// Held, empty, by the track manager's live tracking; nothing makes one.
class TokenManager {
public:
  std::string m_host;
  std::string m_user;
  std::string m_password;
  std::string m_token;
  std::string m_refreshToken;
  std::string m_scope;
  long m_expiry = 0;
  std::shared_ptr<void> m_owner;
  std::mutex m_mutex;
};

} // namespace server_communication
