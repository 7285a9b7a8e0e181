/*
 * Performs one log-in on the worker thread and reports it by signal. The constructor chosen sets
 * the mode and the two strings; doWork fetches the account's client, sends the matching request
 * and emits logInSucceeded or logInFailed.
 */
#include "bridge/community/CommunityWorkers.h"

#include "bridge/community/Community.h"
#include "engine/server/XLContentServerRequests.h"

namespace qmlbridge {
namespace detail {

CommunityWorker::CommunityWorker(Community* community, QObject* parent) : Worker(parent), m_community(community) {}

std::shared_ptr<server_communication::XLContentServerRequests> CommunityWorker::getContentServer() const {
  return m_community->getContentServer();
}

LogInWorker::LogInWorker(Community* community, const QString& token, QObject* parent)
    : CommunityWorker(community, parent), m_mode(Token), m_first(token) {}

LogInWorker::LogInWorker(Community* community, const QString& userName, const QString& password, QObject* parent)
    : CommunityWorker(community, parent), m_mode(UserNameAndPassword), m_first(userName), m_second(password) {}

// The tag separates this constructor from the one for user name and password, which takes the same
// two strings.
LogInWorker::LogInWorker(Community* community, SessionLogInTag, const QString& sessionId, const QString& sessionName,
                         QObject* parent)
    : CommunityWorker(community, parent), m_mode(Session), m_first(sessionId), m_second(sessionName) {}

void LogInWorker::doWork() {
  // The local copy keeps the client alive through the request even if the viewer detaches
  // meanwhile.
  const std::shared_ptr<server_communication::XLContentServerRequests> server = getContentServer();
  // Starts as a failure, so a missing client ends in logInFailed and the GUI thread still gets an
  // answer.
  server_communication::LoginResult result = server_communication::LoginFailed;
  if (server) {
    const std::string first = m_first.toStdString();
    const std::string second = m_second.toStdString();
    switch (m_mode) {
    case Token:
      result = server->loginViaToken(first);
      break;
    case UserNameAndPassword:
      result = server->login(first, second);
      break;
    case Session:
      result = server->loginViaSession(first, second);
      break;
    }
  }
  // Only a session object with a user id is a log-in: a refusal (403 among
  // them) never counts as one.
  if (result == server_communication::LoginSucceeded)
    emit logInSucceeded();
  else
    emit logInFailed();
}

} // namespace detail
} // namespace qmlbridge
