/*
 * Calls the manager's challenge handler directly, with a reply that never touches the network, and
 * looks at what it wrote into the authenticator. The manager counts challenges between successful
 * requests: it answers two, aborts the third, and starts afresh after a success. It answers only
 * for the origin of the service address.
 */
#include "partner/DeepsearchManager.h"

#include <QAuthenticator>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace pistora;

namespace {

class ChallengedReply : public QNetworkReply {
public:
  explicit ChallengedReply(const QUrl& url) {
    setUrl(url);
    open(QIODevice::ReadOnly);
  }
  void abort() override { aborted = true; }
  bool aborted = false;

protected:
  qint64 readData(char*, qint64) override { return -1; }
};

struct Answer {
  bool aborted;
  QString user;
  QString password;
};

// The authenticator is new for each call, so user and password can only come from this one
// challenge; the count lives on in the manager.
Answer challenge(DeepsearchManager& manager, const QString& url) {
  ChallengedReply reply{QUrl(url)};
  QAuthenticator authenticator;
  manager.authenticate(&reply, &authenticator);
  return {reply.aborted, authenticator.user(), authenticator.password()};
}

DeepsearchAccount account() {
  DeepsearchAccount a;
  a.serviceUrl = QUrl("https://service.example.org/api");
  a.siteUrl = QUrl("https://www.example.org");
  a.serviceUser = "abcdefgh";
  a.servicePassword = "secret";
  return a;
}

} // namespace

TEST(AuthenticationTest, TwoAnswersInARowThenAbortUntilARequestSucceeds) {
  DeepsearchManager manager(nullptr, account());
  for (int i = 0; i < 2; ++i) {
    const Answer answer = challenge(manager, "https://service.example.org/api/v2/x");
    EXPECT_FALSE(answer.aborted);
    EXPECT_EQ(answer.user, "abcdefgh");
    EXPECT_EQ(answer.password, "secret");
  }
  const Answer third = challenge(manager, "https://service.example.org/api/v2/x");
  EXPECT_TRUE(third.aborted);
  EXPECT_TRUE(third.password.isEmpty());
  // The aborted challenge counts too: two answered and one refused.
  EXPECT_EQ(manager.authenticationCount(), 3);

  // A long session: after a success the account is offered again.
  manager.noteRequestSucceeded();
  // The written port 443 is the default for https, so this is still the service's origin.
  const Answer later = challenge(manager, "https://service.example.org:443/api/v2/y");
  EXPECT_FALSE(later.aborted);
  EXPECT_EQ(later.password, "secret");
}

TEST(AuthenticationTest, OtherOriginsGetNothing) {
  DeepsearchManager manager(nullptr, account());
  // These differ from the service in scheme, in port and in host; even the account's own log-in
  // site gets nothing.
  for (const char* url : {"http://service.example.org/api/v2/x", "https://service.example.org:8443/api/v2/x",
                          "https://www.example.org/auth/rest-login/", "https://evil.example.net/"}) {
    const Answer answer = challenge(manager, url);
    EXPECT_TRUE(answer.user.isEmpty()) << url;
    EXPECT_TRUE(answer.password.isEmpty()) << url;
  }
}
