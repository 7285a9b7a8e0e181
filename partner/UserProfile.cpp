/*
 * Fills a user profile from a JSON reply and joins the name parts for display. loadJson() checks
 * the document, then the id, then reads the personal texts and last the token; the helpers look
 * values up by dotted path and return an empty optional for what is absent or unusable.
 */
#include "partner/UserProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <optional>

namespace pistora {
namespace {

// The value at a "."-separated path; undefined when any step is missing.
QJsonValue at(const QJsonObject& root, const QString& path) {
  QJsonValue value(root);
  // For "user.id" the first round moves from the root to the "user" object, the second to its
  // "id". A text or null in the middle of the path also ends as undefined.
  for (const QString& step : path.split(QLatin1Char('.'))) {
    if (!value.isObject())
      return QJsonValue(QJsonValue::Undefined);
    value = value.toObject().value(step);
  }
  return value;
}

// A scalar as the text the service sent; objects, arrays and null read as
// empty text.
std::optional<QString> textAt(const QJsonObject& root, const QString& path) {
  const QJsonValue value = at(root, path);
  switch (value.type()) {
  case QJsonValue::Undefined:
    // Only an absent value gives no text, which is how loadJson() tells a missing token from a
    // present one.
    return std::nullopt;
  case QJsonValue::String:
    return value.toString();
  case QJsonValue::Double:
    // 17 significant digits keep any two doubles distinct: 8050 gives "8050", but 0.1 gives
    // "0.10000000000000001".
    return QString::number(value.toDouble(), 'g', 17);
  case QJsonValue::Bool:
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  default:
    return QString();
  }
}

// An integer given as a number or as decimal text.
std::optional<int> integerAt(const QJsonObject& root, const QString& path) {
  const QJsonValue value = at(root, path);
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Checked before the cast, which is undefined for a double outside the int range. 42.0 passes;
    // 42.5 and 2147483648 do not.
    if (std::floor(number) != number || number < -2147483648.0 || number > 2147483647.0)
      return std::nullopt;
    return static_cast<int>(number);
  }
  if (value.isString()) {
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok, 10);
    if (ok)
      return number;
  }
  return std::nullopt;
}

} // namespace

UserProfile::UserProfile(QObject* parent) : QObject(parent) {}

bool UserProfile::loadJson(const QByteArray& json, QString* unreadable) {
  // The parser would refuse a reply with bytes left over after the JSON document.
  const int end = json.indexOf('\0');
  const QByteArray text = end < 0 ? json : json.left(end);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  bool ok = error.error == QJsonParseError::NoError && document.isObject();
  // Set only for this kind of failure; a bad id or missing token leaves `unreadable` untouched.
  if (!ok && unreadable)
    *unreadable = error.error != QJsonParseError::NoError
                      ? QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset)
                      : QStringLiteral("the document is not a JSON object");
  if (ok) {
    const QJsonObject root = document.object();
    // The id is checked before any member is written, so a bad one leaves the whole profile as it
    // was.
    const std::optional<int> id = integerAt(root, "user.id");
    ok = id.has_value();
    if (ok) {
      m_id = *id;
      // An absent field becomes empty, replacing any earlier value. A text of 1000 characters
      // stays whole; one of 1001 becomes its first 999 plus an ellipsis, 1000 again.
      const auto read = [&root](const char* path, QString& field) {
        field = textAt(root, path).value_or(QString());
        if (field.size() > kMaxTextLength)
          field = field.left(kMaxTextLength - 1) + QChar(0x2026);
      };
      read("user.email", m_email);
      read("user.salutation", m_salutation);
      read("user.firstname", m_firstName);
      read("user.lastname", m_lastName);
      read("user.address", m_address);
      read("user.zip", m_zipCode);
      read("user.city", m_city);
      read("user.country", m_country);
      read("user.lastLoginDate", m_lastLoginDate);
      read("user.registrationDate", m_registrationDate);
      // Bypasses `read`, so the token is never shortened.
      const std::optional<QString> token = textAt(root, "token");
      ok = token.has_value();
      if (ok)
        m_token = *token;
    }
  }
  if (!ok) {
    std::fputs("parsing failed\n", stdout);
    std::fflush(stdout);
  }
  return ok;
}

// An empty part adds neither text nor space, so without a salutation the result starts at the
// first name.
QString UserProfile::fullName() const {
  QString name;
  if (!m_salutation.isEmpty())
    name += m_salutation + QLatin1Char(' ');
  if (!m_firstName.isEmpty())
    name += m_firstName + QLatin1Char(' ');
  if (!m_lastName.isEmpty())
    name += m_lastName;
  return name;
}

} // namespace pistora
