#pragma once
// The logged-in partner user, loaded from the JSON reply of the partner's
// log-in. Loaded on the network thread, then moved to the GUI thread before
// anyone else sees it.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace pistora {

class UserProfile : public QObject {
  Q_OBJECT
  Q_PROPERTY(int id READ id CONSTANT)
  Q_PROPERTY(QString email READ email CONSTANT)
  Q_PROPERTY(QString salutation READ salutation CONSTANT)
  Q_PROPERTY(QString firstName READ firstName CONSTANT)
  Q_PROPERTY(QString lastName READ lastName CONSTANT)
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(QString zipCode READ zipCode CONSTANT)
  Q_PROPERTY(QString city READ city CONSTANT)
  Q_PROPERTY(QString country READ country CONSTANT)
  Q_PROPERTY(QString lastLoginDate READ lastLoginDate CONSTANT)
  Q_PROPERTY(QString registrationDate READ registrationDate CONSTANT)
  Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
  Q_PROPERTY(QString fullName READ fullName CONSTANT)

public:
  explicit UserProfile(QObject* parent = nullptr);

  // Reads the reply up to its first NUL byte. False (and "parsing failed"
  // on standard output) for malformed JSON, a missing or non-integer
  // "user.id" or a missing "token"; fields read before the failure keep
  // their new values. When the reply is no JSON object at all (an HTML
  // page, a malformed or too deeply nested document), `unreadable` gets
  // why. A text of the person longer than kMaxTextLength characters is cut
  // there: the pages lay out every character they show.
  bool loadJson(const QByteArray& json, QString* unreadable = nullptr);

  static constexpr int kMaxTextLength = 1000;

  int id() const { return m_id; }
  const QString& email() const { return m_email; }
  const QString& salutation() const { return m_salutation; }
  const QString& firstName() const { return m_firstName; }
  const QString& lastName() const { return m_lastName; }
  const QString& address() const { return m_address; }
  const QString& zipCode() const { return m_zipCode; }
  const QString& city() const { return m_city; }
  const QString& country() const { return m_country; }
  const QString& lastLoginDate() const { return m_lastLoginDate; }
  const QString& registrationDate() const { return m_registrationDate; }
  const QString& token() const { return m_token; }
  QString fullName() const;

signals:
  // Never emitted: the token is set once, before the profile is published.
  void tokenChanged();

private:
  int m_id = 0;
  QString m_email;
  QString m_salutation;
  QString m_firstName;
  QString m_lastName;
  QString m_address;
  QString m_zipCode;
  QString m_city;
  QString m_country;
  QString m_lastLoginDate;
  QString m_registrationDate;
  QString m_token;
};

} // namespace pistora
