#pragma once
// Where the partner module connects and with which service account. All of
// it comes from the dataset's settings; only the service password has a
// default (the partner's published one). Credentials go
// only to the origins named here, and only over HTTPS (plain HTTP is
// accepted for loopback hosts alone, where nothing leaves the machine): a
// partner site in plain HTTP elsewhere switches the user log-in and log-out
// off, and nothing else.

#include "engine/foundation/ini/IniParameter.h"

#include <QString>
#include <QUrl>

#include <string>

class INIFile;

// The route and diary service's base address (HTTPS), its account, and the
// partner web site's base address for the user log-in (HTTPS for a log-in). Only the
// password has a default.
extern const ini_parameters::IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_URL;
extern const ini_parameters::IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_USER;
extern const ini_parameters::IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_PASSWORD;
extern const ini_parameters::IniParameter<std::string> SETTING_DEEPSEARCH_LOGIN_URL;

namespace pistora {

struct DeepsearchAccount {
  QUrl serviceUrl;
  QString serviceUser;
  QString servicePassword;
  QUrl siteUrl;

  // Reads the four settings; a missing one without a default raises
  // std::runtime_error naming it.
  static DeepsearchAccount fromConfiguration(const INIFile& configuration);

  // Empty when usable, else what is wrong, naming the setting (never the
  // password).
  QString problem() const;
  // Empty when the user log-in may be sent to the site, else why not, in
  // the interface's language: no password travels in the clear.
  QString logInProblem() const;
};

// "scheme://host:port", the port made explicit.
QString originOf(const QUrl& url);
// HTTPS, or HTTP to a loopback host.
bool isPrivateChannel(const QUrl& url);

} // namespace pistora
