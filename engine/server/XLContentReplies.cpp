/*
 * Turns the service's JSON and XML replies into typed results, keeping no state between calls.
 * Lookups go mostly through const Json::Value references, where a missing key reads as null and
 * adds nothing to the tree. Ids pass through decimal and texts through textOf, which throw
 * std::invalid_argument on the wrong kind of value. parseUploadReply turns such a throw into none,
 * while parseSessionObject and mergeUserList let it reach the caller with part of the output
 * already written.
 */
#include "engine/server/XLContentReplies.h"

#include "engine/server/WebHelpers.h"

#include <pugixml.hpp>

#include <limits>
#include <stdexcept>

namespace server_communication {

bool checkForNoErrorJFM(ActionResponse& response, Json::Value& data, const Json::Value& reply) {
  if (reply.isArray() || reply.isNull() || !reply.isObject())
    return false;
  // Stored before the checks, so data can hold the new body even when false is returned; code and
  // message change only once all three members have passed.
  data = reply["data"];
  const Json::Value& status = reply["status"];
  const Json::Value& message = reply["message"];
  if (status.isNull() || !status.isUInt() || message.isNull() || !message.isString() || data.isNull())
    return false;
  response.code = static_cast<std::int32_t>(status.asUInt());
  response.message = message.asString();
  return response.code < 400;
}

bool checkForNoErrorJFM(ActionResponse& response, Json::Value& data, Json::Value&& reply) {
  if (reply.isArray() || reply.isNull() || !reply.isObject())
    return false;
  // A user list holds thousands of values: take the tree, copy nothing.
  Json::Value taken;
  // The non-const operator[] would insert a missing key, hence the isMember test. Without data,
  // taken stays null and the check below returns false.
  if (reply.isMember("data"))
    taken.swap(reply["data"]);
  data.swap(taken);
  const Json::Value& kept = reply;
  const Json::Value& status = kept["status"];
  const Json::Value& message = kept["message"];
  if (status.isNull() || !status.isUInt() || message.isNull() || !message.isString() || data.isNull())
    return false;
  response.code = static_cast<std::int32_t>(status.asUInt());
  response.message = message.asString();
  return response.code < 400;
}

namespace {

std::uint64_t decimal(const Json::Value& value, std::uint64_t max) {
  std::string text;
  if (value.isString())
    text = value.asString();
  else if (value.isIntegral())
    text = value.asString();
  else
    throw std::invalid_argument("bad lexical cast: not a decimal number");
  // Twenty characters are enough for the largest 64-bit value, 18446744073709551615; longer text
  // is refused even when it is only padded with zeros.
  if (text.empty() || text.size() > 20)
    throw std::invalid_argument("bad lexical cast: not a decimal number");
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      throw std::invalid_argument("bad lexical cast: not a decimal number");
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so nothing wraps. With max 4294967295 and result 429496729, a
    // digit 5 gives the bound 429496729 and passes, a 6 gives 429496728 and throws.
    if (result > (max - digit) / 10)
      throw std::invalid_argument("bad lexical cast: number out of range");
    result = result * 10 + digit;
  }
  return result;
}

} // namespace

std::uint32_t uint32FromJson(const Json::Value& value) {
  return static_cast<std::uint32_t>(decimal(value, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t uint64FromJson(const Json::Value& value) {
  return decimal(value, std::numeric_limits<std::uint64_t>::max());
}

namespace {

std::string textOf(const Json::Value& object, const char* key) {
  if (!object.isObject())
    return std::string();
  const Json::Value& member = object[key];
  if (member.isNull())
    return std::string();
  if (member.isObject() || member.isArray())
    throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  return member.asString();
}

} // namespace

LoginResult parseSessionObject(const Json::Value& value, SessionFields& fields) {
  if (value.isNull())
    return LoginUnauthorized;
  if (!value.isObject())
    return LoginUnauthorized;
  if (value["token"].isString())
    fields.csrfToken = value["token"].asString();
  // Unlike the token, these two are overwritten with an empty text when their key is missing.
  fields.sessionId = textOf(value, "sessid");
  fields.sessionName = textOf(value, "session_name");
  const Json::Value& user = value["user"];
  if (user.isNull())
    return LoginUnauthorized;
  if (!user.isObject())
    throw std::invalid_argument("\"user\" is not an object");
  fields.uid = uint32FromJson(user["uid"]);
  if (fields.uid != InvalidUID) {
    fields.userName = textOf(user, "name");
    // The last name is read only beside a textual first name; otherwise both fields keep what they
    // held.
    if (user["firstname"].isString()) {
      fields.firstName = user["firstname"].asString();
      fields.lastName = textOf(user, "lastname");
    }
    const Json::Value& roles = user["roles"];
    // The isObject test has to come first, because JsonCpp treats a lookup by key in an array as
    // an error.
    fields.premium = roles.isObject() && roles["4"].isString();
  } else {
    // An invalid uid leaves no token or session names behind, yet the result is still
    // LoginSucceeded, so a caller has to look at uid as well.
    fields.csrfToken.clear();
    fields.sessionId.clear();
    fields.sessionName.clear();
  }
  return LoginSucceeded;
}

void mergeUserList(const Json::Value& users, std::map<std::uint32_t, std::string>& names) {
  if (!users.isArray())
    throw std::invalid_argument("the user list is not an array");
  for (const Json::Value& user : users) {
    if (!user.isObject())
      throw std::invalid_argument("a user is not an object");
    const std::uint32_t uid = uint32FromJson(user["uid"]);
    // A uid listed twice keeps the later name, and a user without a name gets an empty one.
    names[uid] = textOf(user, "name");
  }
}

RegistrationResult parseRegistrationReply(const std::string& text) {
  const Json::Value reply = parseResponse(text);
  if (reply.isNull())
    return RegistrationFailed;
  if (!reply.isObject())
    return RegistrationSucceeded;
  const Json::Value& errors = reply["form_errors"];
  if (errors.isNull())
    return RegistrationSucceeded;
  if (!errors.isObject())
    return RegistrationFailed;
  // Mail is tested first, so a reply that refuses both reports the mail.
  if (!errors["mail"].isNull())
    return RegistrationMailRejected;
  if (!errors["name"].isNull())
    return RegistrationNameRejected;
  return RegistrationFailed;
}

ResetResult parseResetReply(const std::string& text) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed)
    throw std::runtime_error(std::string("reply is not XML: ") + parsed.description());
  const pugi::xml_node result = document.child("result");
  if (!result)
    return ResetFailed;
  const std::string value = result.text().get();
  static const std::string unknown = "There is no user with ID ";
  // Only the prefix is compared, so whatever id follows is accepted; a shorter text simply
  // compares unequal.
  if (value.compare(0, unknown.size(), unknown) == 0)
    return ResetUnknownUser;
  return value == "1" ? ResetSucceeded : ResetFailed;
}

boost::optional<std::uint32_t> parseUploadReply(const std::string& text) {
  try {
    const Json::Value reply = parseResponse(text);
    if (!reply.isArray() || reply.size() != 1)
      return boost::none;
    const Json::Value& entry = reply[0u];
    if (!entry.isObject() || entry["fid"].isNull())
      return boost::none;
    const std::uint32_t fid = uint32FromJson(entry["fid"]);
    // The no-file id can't name a new file (the lenient reader reads a bare
    // "-" as 0).
    if (fid == InvalidFID)
      return boost::none;
    return fid;
  } catch (...) {
    return boost::none;
  }
}

} // namespace server_communication
