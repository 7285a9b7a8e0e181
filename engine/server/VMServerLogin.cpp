// The partner's log-in: one SOAP 1.2 call whose result holds the user's
// profile as JSON text.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/MD5.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/VMLoginReply.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "engine/server/WebHelpers.h"

#include <curl/curl.h>

#include <sstream>

namespace server_communication {

namespace {

// The partner service's own namespace of CheckStdLogin.
const char* const kLoginNamespace = "https://myvalmora.partner.korvane.invalid/";

// Works in one pass, so the ampersands it writes are not escaped again: a&b grows from 3
// characters to 7. A value put into the request without it could break the XML with a bare
// ampersand or angle bracket.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

// Takes the transfer lock because login fills m_user while holding it, so this waits for a running
// log-in or information download to end. The caller gets its own copy.
UserObject VMServerRequestsImpl::user() const {
  std::lock_guard<std::mutex> lock(m_curlMutex);
  return m_user;
}

// The caller must hold m_curlMutex, as the one handle also serves the information downloads.
CURL* VMServerRequestsImpl::getCURLHandleForLogin() {
  if (m_curl) {
    // The reset goes first so that the handle no longer points to the header list when it is
    // freed; libcurl does not copy such lists. It also clears the options of an earlier download
    // but keeps open connections for reuse.
    curl_easy_reset(m_curl);
    curl_slist_free_all(m_loginHeaders);
    m_loginHeaders = nullptr;
  } else {
    m_curl = curl_easy_init();
  }
  if (!m_curl)
    throw std::runtime_error("cannot create a transfer handle");
  std::string host = m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST);
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  m_requestURL = host + "/MyValmora.asmx";
  curl_easy_setopt(m_curl, CURLOPT_URL, m_requestURL.c_str());
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");
  setTransferLimits(m_curl);
  return m_curl;
}

LoginResult VMServerRequestsImpl::login(const std::string& user, const std::string& password) {
  if (m_refuseRequests) {
    LOG_INFO(10, "offline: no partner log-in");
    return LoginFailed;
  }
  std::lock_guard<std::mutex> lock(m_curlMutex);
  try {
    const INIFile& ini = m_configuration->getConfiguration();
    // Read on the first configured log-in and kept for the process.
    static std::mutex s_secUserMutex;
    // Shared by all clients in the process, hence a mutex apart from the per-client m_curlMutex.
    // While the setting is empty, each log-in reads it again.
    static std::string s_secUser;
    std::string secUser;
    {
      std::lock_guard<std::mutex> secLock(s_secUserMutex);
      if (s_secUser.empty())
        s_secUser = ini.get(SETTING_SERVER_COMMUNICATION_VMS_SEC_USER);
      secUser = s_secUser;
    }
    const std::string magicKey = ini.get(SETTING_SERVER_COMMUNICATION_VMS_MAGIC_KEY);
    if (secUser.empty() || magicKey.empty()) {
      LOG_ERROR("The partner log-in is not configured");
      return LoginFailed;
    }

    CURL* curl = getCURLHandleForLogin();
    m_loginHeaders = curl_slist_append(m_loginHeaders, "Content-Type: application/soap+xml");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_loginHeaders);

    std::istringstream digest(MD5(user + magicKey).finalize().data());
    const std::string secKey = ToBase64(digest);

    static const std::string bodyBase =
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                    "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                    "<soap12:Body><CheckStdLogin xmlns=\"") +
        kLoginNamespace + "\">";
    const std::string body = bodyBase + "<user>" + xmlEscaped(user) + "</user><password>" + xmlEscaped(password) +
                             "</password><secUser>" + xmlEscaped(secUser) + "</secUser><secKey>" +
                             xmlEscaped(secKey) + "</secKey></CheckStdLogin></soap12:Body></soap12:Envelope>";

    std::string reply;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must stay alive and unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    m_reply.attach(curl, reply, kLoginReplyBytes);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
      LOG_ERROR(replyFailure(m_requestURL, code, m_reply));
      return LoginFailed;
    }

    const LoginResult result = readPartnerLoginReply(reply, m_user);
    if (result != LoginSucceeded)
      return result;

    // A failed log-in has returned by now and leaves the earlier subscription in place. The old
    // slot is cut before the new one is made, so a change of user does not leave two. The new slot
    // holds a weak reference: it does not keep the client alive, and a notification after the
    // client's end is dropped.
    m_pushConnection.disconnect();
    if (m_pushNotification) {
      std::weak_ptr<VMServerRequestsImpl> weak = weak_from_this();
      m_pushConnection = m_pushNotification->connectDirectNotificationSlot(
          m_user.guid, [weak](PushNotificationAPI::PushNotification notification) {
            if (std::shared_ptr<VMServerRequestsImpl> self = weak.lock())
              self->onUserPushNotificationReceived(std::move(notification));
          });
    }
    return LoginSucceeded;
  } catch (const std::exception& e) {
    LOG_ERROR("The partner log-in failed: " << e.what());
    return LoginFailed;
  }
}

// The job copies user and password because it can run after this call has returned, but it refers
// to the callback and to this object. The destructor therefore waits for the queue to go idle.
void VMServerRequestsImpl::loginAsync(XLContentRequestCallback& callback, const std::string& user,
                                      const std::string& password) {
  m_messageQueue->post([this, &callback, user, password] { callback.onLoginResult(login(user, password)); });
}

} // namespace server_communication
