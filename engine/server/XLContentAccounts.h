#pragma once
// The community's accounts: the list of users (merged into the user names),
// the registration of a new account and the request for a password-reset
// mail.
//
// Threads: any thread (a caller's, the user-name thread's fetch, a
// synchronisation's refresh of the authors). Every request holds the
// transport's lock for its whole run; the user names' lock is taken under it.

#include "engine/server/XLContentTypes.h"

#include <string>

namespace server_communication {

class XLContentSession;
class XLContentTransport;
class XLContentUserNames;

class XLContentAccounts {
public:
  XLContentAccounts(XLContentTransport& transport, XLContentSession& session, XLContentUserNames& userNames);
  XLContentAccounts(const XLContentAccounts&) = delete;
  XLContentAccounts& operator=(const XLContentAccounts&) = delete;

  // Fetches the user list into the user names.
  ActionResponse fetchUsers();
  // Ends a running session first.
  RegistrationResult registerUser(const std::string& userName, const std::string& password, const std::string& mail,
                                  const std::string& firstName, const std::string& lastName);
  // text is a user name; it is sent escaped as one path segment.
  ResetResult resetPassword(const std::string& text);

private:
  XLContentTransport& m_transport;
  XLContentSession& m_session;
  XLContentUserNames& m_userNames;
};

} // namespace server_communication
