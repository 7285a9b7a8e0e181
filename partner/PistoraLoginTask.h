#pragma once
// The partner web site's log-in and log-out: GET requests with the fields
// as query items, which is what the site speaks. Because the address then
// carries the secrets (the password, the session token), both go only over
// HTTPS (or to a loopback host), never follow a redirect, and no log line
// shows the address's query. A log-in that fails on the network reports a
// failed log-in and, like every task, is sent again after the manager's
// pause.

#include "partner/DeepsearchTask.h"

namespace pistora {

class UserProfile;

class PistoraLoginTask : public DeepsearchTask {
  Q_OBJECT
public:
  // Its outcome reaches the manager's processLogin and processLoginFailure.
  PistoraLoginTask(const QString& userName, const QString& password, DeepsearchHost* manager);

public slots:
  void start() override;

signals:
  void succeeded(pistora::UserProfile* profile);
  // Before failed(), when the site answered and did not take the log-in.
  void refused();
  // Before failed(), when the site's answer could not be read at all.
  void unreadable();
  void failed();

protected:
  // A profile, or failed(); the task completes either way.
  bool doPostProcessing(const QByteArray& reply) override;
  // A refused password (401, 403) fails the log-in and completes the task;
  // every other failure is failedNetwork, with the password kept out of the
  // text (a peer's own words could repeat it).
  void processNetworkError(QNetworkReply::NetworkError error) override;

private:
  QString m_userName;
  QString m_password;
};

class PistoraLogoutTask : public DeepsearchTask {
  Q_OBJECT
public:
  PistoraLogoutTask(const QString& token, DeepsearchHost* manager);

public slots:
  void start() override;

protected:
  bool doPostProcessing(const QByteArray&) override { return true; }

private:
  QString m_token;
};

} // namespace pistora
