#pragma once
// The jobs of the community account that need more than a function: the
// base that reaches the account's content server, and the log-in in its
// three forms.
//
// Threads: made on the GUI thread, run on the account's worker thread;
// their signals reach the GUI thread queued.

#include "bridge/core/Worker.h"

#include <QString>

#include <memory>

namespace server_communication {
class XLContentServerRequests;
}

namespace qmlbridge {

class Community;

namespace detail {

class CommunityWorker : public Worker {
  Q_OBJECT
public:
  CommunityWorker(Community* community, QObject* parent = nullptr);

protected:
  // The account's client at the moment the job runs; empty while detached.
  std::shared_ptr<server_communication::XLContentServerRequests> getContentServer() const;

private:
  // The account outlives its worker thread and so every job.
  Community* const m_community;
};

struct SessionLogInTag {};

class LogInWorker : public CommunityWorker {
  Q_OBJECT
public:
  enum Mode { Token = 0, UserNameAndPassword = 1, Session = 2 };

  LogInWorker(Community* community, const QString& token, QObject* parent = nullptr);
  LogInWorker(Community* community, const QString& userName, const QString& password, QObject* parent = nullptr);
  LogInWorker(Community* community, SessionLogInTag, const QString& sessionId, const QString& sessionName,
              QObject* parent = nullptr);

  Mode mode() const { return m_mode; }
  void doWork() override;

signals:
  void logInSucceeded();
  void logInFailed();

private:
  Mode m_mode;
  // Token, user name or session id; then password or session name. Never
  // written to a log.
  QString m_first;
  QString m_second;
};

} // namespace detail
} // namespace qmlbridge
