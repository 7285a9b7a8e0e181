// The partner's log-in: one SOAP 1.2 call whose result holds the user's
// profile as JSON text.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/MD5.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "engine/server/WebHelpers.h"

#include <boost/lexical_cast.hpp>
#include <curl/curl.h>
#include <pugixml.hpp>

#include <sstream>

namespace server_communication {

namespace {

typedef std::size_t (*WriteFunction)(void*, std::size_t, std::size_t, std::string*);

// The partner service's own namespace of CheckStdLogin.
const char* const kLoginNamespace = "https://myvalmora.partner.korvane.invalid/";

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

// Fills one profile field from the result; a value that cannot be read is
// logged by name and leaves the field empty. False then.
template <typename T> bool readField(const Json::Value& result, const char* key, const char* name, T& field) {
  try {
    const std::string value = result.isObject() ? result[key].asString() : std::string();
    field = boost::lexical_cast<T>(value);
    return true;
  } catch (...) {
    LOG_ERROR("Could not parse " << name);
    return false;
  }
}

bool readField(const Json::Value& result, const char* key, const char* name, std::string& field) {
  try {
    field = result.isObject() ? result[key].asString() : std::string();
    return true;
  } catch (...) {
    LOG_ERROR("Could not parse " << name);
    return false;
  }
}

} // namespace

UserObject VMServerRequestsImpl::user() const {
  std::lock_guard<std::mutex> lock(m_curlMutex);
  return m_user;
}

CURL* VMServerRequestsImpl::getCURLHandleForLogin() {
  if (m_curl) {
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
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, static_cast<WriteFunction>(&writefunc));
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");
  setTransferLimits(m_curl);
  return m_curl;
}

LoginResult VMServerRequestsImpl::login(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(m_curlMutex);
  try {
    const INIFile& ini = m_configuration->getConfiguration();
    // Read on the first configured log-in and kept for the process.
    static std::mutex s_secUserMutex;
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
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl) != CURLE_OK)
      return LoginFailed;

    pugi::xml_document document;
    document.load_string(reply.c_str());
    m_user = UserObject();
    const std::string resultText = document.child("soap:Envelope")
                                       .child("soap:Body")
                                       .child("CheckStdLoginResponse")
                                       .child("CheckStdLoginResult")
                                       .text()
                                       .get();
    if (resultText.empty())
      return LoginFailed;

    const Json::Value result = parseResponse(resultText);
    // Only a profile object that names its error code is an answer; anything
    // else in the result is a failure, never a log-in.
    if (!result.isObject()) {
      LOG_ERROR("The partner log-in answered without a profile");
      return LoginFailed;
    }
    UserObject profile;
    const bool hasErrorCode = readField(result, "id_errore", "errorCode", profile.errorCode);
    readField(result, "errore", "errorText", profile.errorText);
    readField(result, "id_persona", "uid", profile.uid);
    readField(result, "persona_guid", "guid", profile.guid);
    readField(result, "email", "email", profile.email);
    readField(result, "firstname", "firstName", profile.firstName);
    readField(result, "lastname", "lastName", profile.lastName);
    readField(result, "dateofbirth", "dateOfBirth", profile.dateOfBirth);
    readField(result, "gender", "gender", profile.gender);
    readField(result, "id_region", "regionID", profile.regionID);
    readField(result, "country", "country", profile.country);
    readField(result, "area", "area", profile.area);
    readField(result, "id_lang", "languageID", profile.languageID);
    readField(result, "lang", "language", profile.language);
    readField(result, "registrationdate", "dateOfRegistration", profile.dateOfRegistration);
    readField(result, "lastlogindate", "dateOfLastLogin", profile.dateOfLastLogin);
    profile.json = result.toStyledString();
    m_user = std::move(profile);

    if (m_user.json.empty() || !hasErrorCode || m_user.errorCode != 0 || !m_user.errorText.empty())
      return LoginFailed;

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

void VMServerRequestsImpl::loginAsync(XLContentRequestCallback& callback, const std::string& user,
                                      const std::string& password) {
  m_messageQueue->post([this, &callback, user, password] { callback.onLoginResult(login(user, password)); });
}

} // namespace server_communication
