/*
 * Reads a log-in reply in two layers: the SOAP envelope is parsed as XML, and the text found
 * inside it is parsed as JSON. The profile fields are read one by one, so a bad field is logged
 * and the others still arrive. Success is decided at the end from the error code and error text. A
 * refused log-in can therefore still hand its profile to the caller.
 */
#include "engine/server/VMLoginReply.h"

#include "engine/foundation/util/Log.h"
#include "engine/server/WebHelpers.h"

#include <boost/lexical_cast.hpp>
#include <json/value.h>
#include <pugixml.hpp>

namespace server_communication {

namespace {

// Fills one profile field from the result; a value that cannot be read is
// logged by name and leaves the field empty. False then.
template <typename T> bool readField(const Json::Value& result, const char* key, const char* name, T& field) {
  try {
    // A missing member gives an empty text, which the conversion below rejects, so absent numbers
    // count as unreadable. The number 0 and the text "0" both convert to 0.
    const std::string value = result.isObject() ? result[key].asString() : std::string();
    field = boost::lexical_cast<T>(value);
    return true;
  } catch (...) {
    LOG_ERROR("Could not parse " << name);
    return false;
  }
}

// Preferred over the template for text fields. A missing member is no error here: it leaves an
// empty text and returns true.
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

LoginResult readPartnerLoginReply(const std::string& reply, UserObject& user) {
  user = UserObject();
  bool hasErrorCode = false;
  try {
    pugi::xml_document document;
    document.load_string(reply.c_str());
    // The names include the "soap:" prefix because pugixml does not resolve namespaces. A missing
    // element, or a reply that is not XML, yields an empty text instead of an error.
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
    // Only this result is kept: without a readable code, errorCode would hold just its default,
    // which must not pass for success.
    hasErrorCode = readField(result, "id_errore", "errorCode", profile.errorCode);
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
    // Assigned after all fields are read, so the caller does not receive a half-filled profile.
    user = std::move(profile);
  } catch (const std::exception& e) {
    LOG_ERROR("The partner log-in failed: " << e.what());
    user = UserObject();
    return LoginFailed;
  }
  // By now the user may hold a full profile even though the log-in failed, so callers must go by
  // the returned value.
  if (user.json.empty() || !hasErrorCode || user.errorCode != 0 || !user.errorText.empty())
    return LoginFailed;
  return LoginSucceeded;
}

} // namespace server_communication
