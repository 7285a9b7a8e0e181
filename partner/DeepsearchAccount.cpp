/*
 * Turns the dataset's settings into an account and decides whether its addresses may carry
 * credentials. Loading only converts text; the checks are separate calls, problem() for the
 * account as a whole and logInProblem() for the site's connection. Both rely on isPrivateChannel()
 * and show an address through originOf(), which drops path, query and any user name or password
 * inside the URL.
 */
#include "partner/DeepsearchAccount.h"

#include "engine/foundation/ini/INIFile.h"

#include <QCoreApplication>
#include <QHostAddress>

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_URL("DEEPSEARCH_SERVICE_URL");
const IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_USER("DEEPSEARCH_SERVICE_USER");
// The partner's published password of the service account, for datasets
// that name the account's user but not its password.
const IniParameter<std::string> SETTING_DEEPSEARCH_SERVICE_PASSWORD("DEEPSEARCH_SERVICE_PASSWORD",
                                                                    "!quarrytin7kb5hsol!");
const IniParameter<std::string> SETTING_DEEPSEARCH_LOGIN_URL("DEEPSEARCH_LOGIN_URL");

namespace pistora {

DeepsearchAccount DeepsearchAccount::fromConfiguration(const INIFile& configuration) {
  DeepsearchAccount account;
  // QUrl does not throw on malformed text but becomes invalid, which problem() reports later.
  account.serviceUrl = QUrl(QString::fromStdString(configuration.get(SETTING_DEEPSEARCH_SERVICE_URL)));
  account.serviceUser = QString::fromStdString(configuration.get(SETTING_DEEPSEARCH_SERVICE_USER));
  account.servicePassword = QString::fromStdString(configuration.get(SETTING_DEEPSEARCH_SERVICE_PASSWORD));
  account.siteUrl = QUrl(QString::fromStdString(configuration.get(SETTING_DEEPSEARCH_LOGIN_URL)));
  return account;
}

// The first failing check decides the message, so a caller sees one problem at a time.
QString DeepsearchAccount::problem() const {
  // Each problem names the setting to mend.
  const auto key = [](const IniParameter<std::string>& setting) { return QString::fromStdString(setting.getKey()); };
  // The host needs its own test: a bare word such as "server" parses as a valid relative URL
  // without a host.
  if (!serviceUrl.isValid() || serviceUrl.host().isEmpty())
    return key(SETTING_DEEPSEARCH_SERVICE_URL) + QStringLiteral(" is not a URL");
  if (!isPrivateChannel(serviceUrl))
    return key(SETTING_DEEPSEARCH_SERVICE_URL) + QStringLiteral(" ") + originOf(serviceUrl) +
           QStringLiteral(" is not HTTPS");
  // A site in plain HTTP costs the log-in alone (logInProblem), not the
  // module.
  if (!siteUrl.isValid() || siteUrl.host().isEmpty())
    return key(SETTING_DEEPSEARCH_LOGIN_URL) + QStringLiteral(" is not a URL");
  if (serviceUser.isEmpty())
    return key(SETTING_DEEPSEARCH_SERVICE_USER) + QStringLiteral(" is empty");
  if (servicePassword.isEmpty())
    return key(SETTING_DEEPSEARCH_SERVICE_PASSWORD) + QStringLiteral(" is empty");
  return QString();
}

// Looks at the channel alone. An https address without a host passes here and is caught by
// problem().
QString DeepsearchAccount::logInProblem() const {
  if (isPrivateChannel(siteUrl))
    return QString();
  return QCoreApplication::translate("pistora::DeepsearchAccount",
                                     "Die Anmeldung ist abgeschaltet: %1 ist keine verschlüsselte Verbindung.")
      .arg(originOf(siteUrl));
}

QString originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
  return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// The scheme decides first: https passes whatever the host, and anything but http is refused even
// for localhost.
bool isPrivateChannel(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https"))
    return true;
  if (scheme != QLatin1String("http"))
    return false;
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

} // namespace pistora
