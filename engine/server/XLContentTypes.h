#pragma once
// Ids, result codes and records of the community client. The numeric values
// of the enums are compared by callers.

#include <cstdint>
#include <string>

namespace server_communication {

constexpr std::uint32_t InvalidUID = 0;
constexpr std::uint32_t InvalidFID = 0;
constexpr std::uint32_t InvalidGID = 0;
constexpr std::uint64_t InvalidNID = ~std::uint64_t(0);

enum LoggedInState { NotLoggedIn = 0, CheckingLogin = 1, LoggedOut = 2, LoggedIn = 3 };
enum LoginResult {
  LoginSucceeded = 0,
  LoginFailed = 1,
  LoginForbidden = 2,
  LoginUnauthorized = 3,
  LoginNotAcceptable = 4
};
enum ActionResult { ActionOk = 0, ActionNoConnection = 1, ActionFailed = 2, ActionInvalid = 3, ActionError = 4 };
enum RegistrationResult {
  RegistrationSucceeded = 0,
  RegistrationFailed = 1,
  RegistrationMailRejected = 2,
  RegistrationNameRejected = 3
};
enum ResetResult { ResetSucceeded = 0, ResetFailed = 1, ResetUnknownUser = 2 };

struct ResponseBase {
  std::int32_t code = 0;
  std::string message;
};

struct ActionResponse : ResponseBase {
  ActionResult result = ActionOk;
};

// Receivers of results the client produces on its own threads.
class XLContentRequestCallback {
public:
  virtual ~XLContentRequestCallback() = default;
  virtual void onLoggedInResult(LoggedInState) {}
  virtual void onSendPositionResponse(ActionResponse) {}
  virtual void onLoginResult(LoginResult) {}
};

class UsersRetrievedCallback {
public:
  virtual ~UsersRetrievedCallback() = default;
  virtual void onUsersRetrieved() = 0;
};

} // namespace server_communication
