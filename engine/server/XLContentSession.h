#pragma once
// The user's session on the community service: the log-in ways in, the
// check and the end of a session, and what the service tells of the
// logged-in user (uid, names, premium role). The cookie and the token live
// in the transport; the session's own data lives here.
//
// Threads: any thread (a caller's log-in, a queued check, the groups'
// poller checking again after a refusal).
// Locking: the user's data is guarded by the transport's lock, held for a
// whole log-in or check; the state and a copy of the uid are atomics, read
// under no lock (the groups read the uid under their own lock, which must
// never wait for the transport's).

#include "engine/server/XLContentTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace server_communication {

class XLContentTransport;

class XLContentSession {
public:
  explicit XLContentSession(XLContentTransport& transport);
  XLContentSession(const XLContentSession&) = delete;
  XLContentSession& operator=(const XLContentSession&) = delete;

  // A fresh token, empty on failure.
  std::string fetchToken();
  LoginResult login(const std::string& userName, const std::string& password);
  LoginResult loginViaToken(const std::string& token);
  LoginResult loginViaSession(const std::string& sessionId, const std::string& sessionName);
  ActionResult logout(bool withRequest);
  // With refresh, asks the service whether the session still holds.
  LoggedInState loggedIn(bool refresh);
  // Forgets the session without a request; the state is "not logged in".
  void reset();
  // Reads the logged-in user's data from the service again.
  LoginResult updateUserData();

  LoggedInState state() const { return m_state; }
  std::uint32_t uid() const;
  // The uid for readers that must not take the transport's lock.
  std::uint32_t uidUnlocked() const { return m_loggedInUid; }
  std::string userName() const;
  bool premium() const;
  bool is(const std::string& sessionId, const std::string& sessionName) const;

private:
  // Posts a log-in form to path (".json" added) and takes the session it
  // answers with.
  LoginResult post(std::string path, const std::string& body);
  LoginResult parseSessionObjectJson(const Json::Value& value);

  XLContentTransport& m_transport;
  std::string m_sessionId;
  std::string m_sessionName;
  std::uint32_t m_uid = InvalidUID;
  std::string m_userName;
  std::string m_firstName;
  std::string m_lastName;
  bool m_premium = false;
  std::atomic<LoggedInState> m_state{NotLoggedIn};
  std::atomic<std::uint32_t> m_loggedInUid{InvalidUID};
};

} // namespace server_communication
