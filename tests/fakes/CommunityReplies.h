/*
 * Builds reply bodies as text by joining strings, without a JSON library. The small builders nest:
 * userList and serverInfo pass finished JSON to envelope, and sessionObject assembles a user
 * object inside a session object. Free text in the JSON goes through jsonQuote, while ids and
 * sizes are written as quoted decimal strings.
 */
#pragma once
// The reply texts the fake community service writes; the fuzz seeds come
// from here too, so the parsers start from what a server of this kind sends.

#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

struct CommunityUser {
  std::uint32_t uid = 0;
  std::string name;
  std::string password;
  std::string mail;
  std::string firstName;
  std::string lastName;
  bool premium = false;
};

inline std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and fall
  // into the control character branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The session object of a log-in or of "/system/connect.json"; uid 0 for a
// visitor without a session.
inline std::string sessionObject(const std::string& token, const std::string& sessionId,
                                 const std::string& sessionName, const CommunityUser& user) {
  std::string roles = "{\"2\":\"authenticated user\"";
  if (user.premium)
    roles += ",\"4\":\"premium\"";
  roles += "}";
  std::string userObject = "{\"uid\":\"" + std::to_string(user.uid) + "\",\"name\":" + jsonQuote(user.name);
  // The first name decides for both: without it the last name is left out too.
  if (!user.firstName.empty())
    userObject += ",\"firstname\":" + jsonQuote(user.firstName) + ",\"lastname\":" + jsonQuote(user.lastName);
  // uid 0 gets the anonymous role alone, whatever the premium flag says.
  userObject += ",\"roles\":" + (user.uid ? roles : std::string("{\"1\":\"anonymous user\"}")) + "}";
  return "{\"token\":" + jsonQuote(token) + ",\"sessid\":" + jsonQuote(sessionId) +
         ",\"session_name\":" + jsonQuote(sessionName) + ",\"user\":" + userObject + "}";
}

// The envelope of the community's REST replies.
inline std::string envelope(unsigned status, const std::string& message, const std::string& data) {
  // The message is quoted here, but data is inserted as it stands and must already be valid JSON.
  return "{\"status\":" + std::to_string(status) + ",\"message\":" + jsonQuote(message) + ",\"data\":" + data + "}";
}

inline std::string userList(const std::vector<CommunityUser>& users) {
  std::string list = "[";
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (i)
      list += ",";
    list += "{\"uid\":\"" + std::to_string(users[i].uid) + "\",\"name\":" + jsonQuote(users[i].name) + "}";
  }
  // The list still lacks its closing bracket, which is added here; no users gives "users":[].
  return envelope(200, "OK", "{\"users\":" + list + "]}");
}

inline std::string serverInfo(std::uint64_t maxUploadSize) {
  return envelope(200, "OK", "{\"file_upload_max_size\":\"" + std::to_string(maxUploadSize) + "\"}");
}

// The reply is an array with one object: fid 500 gives [{"fid":"500","uri":"file/500"}].
inline std::string uploadReply(std::uint32_t fid) {
  return "[{\"fid\":\"" + std::to_string(fid) + "\",\"uri\":\"file/" + std::to_string(fid) + "\"}]";
}

inline std::string registrationReply(std::uint32_t uid) {
  return "{\"uid\":\"" + std::to_string(uid) + "\",\"uri\":\"user/" + std::to_string(uid) + "\"}";
}

inline std::string registrationRefusal(bool mail, bool name) {
  std::string errors;
  if (mail)
    errors += "\"mail\":\"The e-mail address is already taken.\"";
  // The comma is needed only when the mail error comes first; with both flags false form_errors is
  // an empty object.
  if (name)
    errors += std::string(mail ? "," : "") + "\"name\":\"The name is already taken.\"";
  return "{\"form_errors\":{" + errors + "}}";
}

// XML, unlike the other replies. The server's reset route passes "1" for a known name and a
// sentence for an unknown one.
inline std::string resetReply(const std::string& result) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>" + result + "</result>\n";
}

} // namespace fakes
