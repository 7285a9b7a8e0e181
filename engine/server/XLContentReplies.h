#pragma once
// Readers of the community service's replies, apart from the transfers so
// that each can be checked (and fuzzed) on its own.

#include "engine/server/XLContentTypes.h"

#include <boost/optional.hpp>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

namespace server_communication {

// A community reply {"status": unsigned, "message": string, "data": value}:
// fills data (unless the reply is an array or null), then code and message;
// true when the status is below 400.
bool checkForNoErrorJFM(ActionResponse& response, Json::Value& data, const Json::Value& reply);
// The same for a reply nobody keeps: its data is moved out, not copied.
bool checkForNoErrorJFM(ActionResponse& response, Json::Value& data, Json::Value&& reply);

// A decimal text of the JSON value (a number counts as its decimal text);
// throws std::invalid_argument when it is not one in range.
std::uint32_t uint32FromJson(const Json::Value& value);
std::uint64_t uint64FromJson(const Json::Value& value);

// What a session object sets; fields it does not hold stay as they are.
struct SessionFields {
  std::string csrfToken;
  std::string sessionId;
  std::string sessionName;
  std::uint32_t uid = InvalidUID;
  std::string userName;
  std::string firstName;
  std::string lastName;
  bool premium = false;
};

// LoginSucceeded when the object holds a user (whose uid may be invalid),
// LoginUnauthorized for a null value or one without a user. A uid that is
// not a number throws, after the token and the session names are stored.
LoginResult parseSessionObject(const Json::Value& value, SessionFields& fields);

// Adds or renames the users of a "users" array; throws on a bad uid, keeping
// the entries stored before it.
void mergeUserList(const Json::Value& users, std::map<std::uint32_t, std::string>& names);

// The account refusals of a registration reply.
RegistrationResult parseRegistrationReply(const std::string& text);

// The XML answer of a password-reset request; throws when it isn't XML.
ResetResult parseResetReply(const std::string& text);

// The file id of an upload reply: an array of one object with "fid"; the
// invalid id 0 counts as none.
boost::optional<std::uint32_t> parseUploadReply(const std::string& text);

} // namespace server_communication
