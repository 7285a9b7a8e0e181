/*
 * Runs account requests over the transport's shared curl handle. Each method holds the transport's
 * lock from set-up to parsed reply, so the options of two requests can't mix on the handle.
 * Fetched users go into the user names, while the registration and reset replies go to parsers
 * that choose the result. Exceptions inside the try blocks become a failure result instead of
 * reaching the caller.
 */
#include "engine/server/XLContentAccounts.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentSession.h"
#include "engine/server/XLContentTransport.h"
#include "engine/server/XLContentUserNames.h"

#include <curl/curl.h>
#include <json/writer.h>

#include <mutex>

namespace server_communication {

XLContentAccounts::XLContentAccounts(XLContentTransport& transport, XLContentSession& session,
                                     XLContentUserNames& userNames)
    : m_transport(transport), m_session(session), m_userNames(userNames) {}

ActionResponse XLContentAccounts::fetchUsers() {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value data;
    if (!m_transport.getJson("/users.json?", response, data))
      return response;
    // isObject comes first because JsonCpp doesn't allow a string key on an array or a number. A
    // missing "users" reads as null, fails isArray and ends as ActionInvalid.
    if (!data.isObject() || !data["users"].isArray()) {
      response.result = ActionInvalid;
      return response;
    }
    m_userNames.merge(data["users"]);
    response.result = ActionOk;
  } catch (...) {
    response.result = ActionInvalid;
  }
  return response;
}

RegistrationResult XLContentAccounts::registerUser(const std::string& userName, const std::string& password,
                                                   const std::string& mail, const std::string& firstName,
                                                   const std::string& lastName) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    // The log-out runs under the lock already held, so no other request that takes this lock can
    // come between it and the registration.
    if (m_session.state() == LoggedIn) {
      LOG_WARNING(10, "User is currently logged in. Logging out...");
      m_session.logout(true);
    }
    CURL* curl = m_transport.handle();
    Json::Value account(Json::objectValue);
    // The index is 0u because a plain 0 could also mean a null key string to JsonCpp. An empty
    // name is sent as a fixed placeholder, so the field is never blank.
    account["field_name"]["und"][0u]["value"] = lastName.empty() ? std::string("lastName") : lastName;
    account["field_vorname"]["und"][0u]["value"] = firstName.empty() ? std::string("firstName") : firstName;
    account["mail"] = mail;
    account["name"] = userName;
    account["pass"] = password;
    const std::string body = Json::StyledWriter().write(account);

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/user/register.json").c_str());
    m_transport.appendHeader("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer to the body, so body must live until perform returns; the
    // URL, by contrast, is copied, which is why a temporary will do there.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
      return RegistrationFailed;
    return parseRegistrationReply(reply);
  } catch (const std::exception& e) {
    LOG_ERROR("registration failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("registration failed with unknown exception");
  }
  return RegistrationFailed;
}

ResetResult XLContentAccounts::resetPassword(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    CURL* curl = m_transport.handle();
    std::string reply;
    // Escaped: a typed "/", "?" or ".." must not change the request's path.
    curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/user/" + m_transport.escape(text) + "/password_reset").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The request has no content, but the empty body must be set: a POST without one makes libcurl
    // ask its read callback for data, by default standard input.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    m_transport.collectInto(curl, reply);
    if (m_transport.perform(curl) != CURLE_OK)
      return ResetFailed;
    return parseResetReply(reply);
  } catch (const std::exception& e) {
    LOG_ERROR("reset failed with exception: " << e.what());
  } catch (...) {
    LOG_ERROR("reset failed with unknown exception");
  }
  return ResetFailed;
}

} // namespace server_communication
