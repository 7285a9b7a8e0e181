// Log-in, session adoption, refresh and log-out against the loopback
// community service, which keeps its sessions in a cookie.

#include "engine/server/tests/net/ClientFixture.h"
#include "tests/support/LogCapture.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

namespace servertest {
namespace {

using testsupport::LogCapture;

class Session : public ClientFixture {};

TEST_F(Session, PasswordLogInAndANewClientFindsTheSession) {
  auto client = makeClient();
  EXPECT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);
  // The password holds characters with a meaning in form data, so it arrives unchanged only if the
  // client escapes it.
  EXPECT_EQ(m_server.receivedPasswords(), std::vector<std::string>{"a&b=c+d e"});
  // With false the client reports the state it holds; with true it first refreshes that state from
  // the service.
  EXPECT_EQ(client->loggedIn(false), LoggedIn);
  EXPECT_EQ(client->getLoggedInUID(), 7u);
  EXPECT_EQ(client->getLoggedInUsername(), "ann");
  EXPECT_TRUE(client->getLoggedInPremium());

  // The session lives on in the cookie file.
  auto second = makeClient();
  // This client never logs in: the refresh finds the session through the cookie file that the
  // first client left, and takes the uid from the answer.
  EXPECT_EQ(second->loggedIn(true), LoggedIn);
  EXPECT_EQ(second->getLoggedInUID(), 7u);
  EXPECT_FALSE(second->loggedInAs("", ""));

  // Log-out ends it for every client.
  EXPECT_EQ(client->logout(true), ActionOk);
  EXPECT_EQ(client->loggedIn(false), LoggedOut);
  EXPECT_EQ(client->getLoggedInUID(), InvalidUID);
  // Log-out removes the file as well, so a client made later has no session to pick up.
  EXPECT_FALSE(boost::filesystem::exists(client->cookiePath()));
  auto third = makeClient();
  EXPECT_EQ(third->loggedIn(true), LoggedOut);
}

TEST_F(Session, LogInStatusTable) {
  fakes::CommunityUser seven{7, "ann", "", "", "", "", false};
  fakes::CommunityUser visitor;
  struct Case {
    int status;
    std::string body;
    LoginResult result;
  };
  // The status and the user in the body decide together. A 403 with user 7 counts as success and a
  // 403 with a visitor as forbidden; a 200 with a visitor fails, while a 406 is refused even with
  // a real user.
  const Case cases[] = {
      {401, "[\"Wrong\"]", LoginUnauthorized},
      {406, fakes::sessionObject("T", "S", "SESS1", seven), LoginNotAcceptable},
      {403, fakes::sessionObject("T", "S", "SESS1", seven), LoginSucceeded},
      {403, fakes::sessionObject("T", "S", "SESS1", visitor), LoginForbidden},
      {200, fakes::sessionObject("T", "S", "SESS1", visitor), LoginFailed},
      {200, "<html>maintenance</html>", LoginFailed},
  };
  for (const Case& c : cases) {
    // Replaces the service's own answer for this path; each turn overwrites the one before.
    m_server.setReply("/xlrest/user/login.json", c.status, c.body);
    auto client = makeClient();
    // Sets the starting point: a failed row must come back to LoggedOut, whereas a client that is
    // not reset begins as NotLoggedIn, as the closed client in the next test does.
    client->resetLoggedInState();
    EXPECT_EQ(client->login("ann", "x"), c.result) << c.status << " " << c.body;
    // A failed log-in restores the state of before (log-out set LoggedOut).
    EXPECT_EQ(client->loggedIn(false), c.result == LoginSucceeded ? LoggedIn : LoggedOut) << c.status;
    if (c.result == LoginForbidden) {
      // The refused reply carried a session, and the client must not have taken it over.
      EXPECT_FALSE(client->loggedInAs("S", "SESS1"));
      EXPECT_TRUE(client->loggedInAs("", ""));
    }
  }
}

TEST_F(Session, FailuresKeepThePreviousState) {
  auto client = makeClient();
  ASSERT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);

  // A reply with a uid that is no number.
  m_server.setReply("/xlrest/user/login.json", 200,
                    R"({"token":"T","sessid":"S","session_name":"N","user":{"uid":"abc"}})");
  auto other = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl()}});
  {
    // Has a scope of its own, so only the lines of this one log-in are counted.
    LogCapture log;
    EXPECT_EQ(other->login("ann", "x"), LoginFailed);
    // The bad uid raises an exception inside the client, which is caught there, logged once and
    // turned into LoginFailed.
    EXPECT_EQ(log.count("login failed with exception: "), 1u);
  }

  // Nobody listening: the log-in fails and the state is what it was.
  auto closed = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
  EXPECT_EQ(closed->loggedIn(false), NotLoggedIn);
  EXPECT_EQ(closed->login("ann", "x"), LoginFailed);
  EXPECT_EQ(closed->loggedIn(false), NotLoggedIn);
  // Ending the session on the service needs a connection. Without one the log-out is reported as
  // not done and the state stays.
  EXPECT_EQ(closed->logout(true), ActionNoConnection);
  EXPECT_EQ(closed->loggedIn(false), NotLoggedIn);
  // A refresh without an answer: NotLoggedIn, or LoggedOut from LoggedOut.
  EXPECT_EQ(closed->loggedIn(true), NotLoggedIn);
  // With false the log-out is local and succeeds without the service. It moves the client to
  // LoggedOut, which the failed refresh below then keeps.
  EXPECT_EQ(closed->logout(false), ActionOk);
  EXPECT_EQ(closed->loggedIn(true), LoggedOut);
}

TEST_F(Session, OneTimeTokenIsSentEscaped) {
  // An unescaped "&" would end the value and start another parameter, so the service would receive
  // "t" alone.
  m_server.addLoginToken("t&k=1 2", 8);
  auto client = makeClient();
  EXPECT_EQ(client->loginViaToken("t&k=1 2"), LoginSucceeded);
  EXPECT_EQ(m_server.receivedLoginTokens(), std::vector<std::string>{"t&k=1 2"});
  // The uid comes from the user the token was issued for, as the client sends no name.
  EXPECT_EQ(client->getLoggedInUID(), 8u);
  EXPECT_EQ(client->getLoggedInUsername(), "bob");
  EXPECT_FALSE(client->getLoggedInPremium());
  // Used up.
  auto again = makeClient();
  again->logout(false);
  // The service accepts a token once. The second use is told apart from a general failure:
  // LoginUnauthorized, not LoginFailed.
  EXPECT_EQ(again->loginViaToken("t&k=1 2"), LoginUnauthorized);
}

TEST_F(Session, BrowserSessionIsAdoptedWithAPortlessCookieDomain) {
  // Opens the session on the service only, as a browser would; the client learns nothing but its
  // id and cookie name.
  const std::string id = m_server.openSession(7, "SESS9f");
  auto client = makeClient();
  EXPECT_EQ(client->loginViaSession(id, "SESS9f"), LoginSucceeded);
  EXPECT_TRUE(client->loggedInAs(id, "SESS9f"));
  EXPECT_EQ(client->getLoggedInUID(), 7u);
  // The state is settled by the next refresh, which finds the session.
  EXPECT_EQ(client->loggedIn(true), LoggedIn);
  // The token request carried the cookie for the host without its port.
  bool sent = false;
  // Cookies are matched by host name without a port, so a domain that included the port would
  // match nothing and the request would go out without the cookie. Comparing the whole header also
  // shows that no other cookie went along.
  for (const auto& request : m_server.requests())
    if (request.path == "/services/session/token" && request.header("Cookie") == "SESS9f=" + id)
      sent = true;
  EXPECT_TRUE(sent);
}

TEST_F(Session, SessionNamesNeverDowngradeTheScheme) {
  struct Case {
    std::string host, sessionName, expected;
  };
  // A name starting with "SSESS" belongs to an https session and raises an http host to https. A
  // plain "SESS" name leaves the scheme alone, so an https host stays https.
  const Case cases[] = {
      {"http://127.0.0.1:9/", "SSESS5abc", "https://127.0.0.1:9/"},
      {"https://127.0.0.1:9/", "SESSabc", "https://127.0.0.1:9/"},
      {"https://127.0.0.1:9/", "SSESS4abc", "https://127.0.0.1:9/"},
      {"http://127.0.0.1:9/", "SESSabc", "http://127.0.0.1:9/"},
  };
  for (const Case& c : cases) {
    // Nobody listens on this port, so the log-in itself cannot succeed; its result is ignored and
    // only the choice of scheme counts.
    auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
    client->setEncryptedHost(c.host.compare(0, 8, "https://") == 0);
    const std::string before = client->getHost();
    client->loginViaSession("id", c.sessionName);
    const std::string after = client->getHost();
    EXPECT_EQ(after.substr(0, after.find("://")), c.expected.substr(0, c.expected.find("://")))
        << c.host << " " << c.sessionName;
    // Host and port must come through the change of scheme untouched.
    EXPECT_EQ(after.substr(after.find("://")), before.substr(before.find("://")));
  }
}

TEST_F(Session, CookieFileIsTheOwnersOnly) {
  auto client = makeClient();
  ASSERT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);
  struct stat info {};
  ASSERT_EQ(::stat(client->cookiePath().c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(client->cookiePath().parent_path().c_str(), &info), 0);
  // For the directory only the bits of group and others are tested: 0700 & 0077 is 0, and the
  // owner's bits are left open.
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // A browser session written by the flush, too.
  client->logout(true);
  const std::string id = m_server.openSession(8, "SESS2");
  auto adopted = makeClient();
  ASSERT_EQ(adopted->loginViaSession(id, "SESS2"), LoginSucceeded);
  ASSERT_EQ(::stat(adopted->cookiePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Session, LogsOfAFullSessionHoldNoSecret) {
  // Starts before the client is made, so the lines of its construction are searched too.
  LogCapture log;
  auto client = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST_AUTH_USER", "gateuser"},
                            {"SERVER_COMMUNICATION/COMMUNITY_HOST_AUTH_PASSWORD", "gate-pass-9"}});
  // The loopback service ignores the host authentication; the header still goes out.
  ASSERT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);
  ASSERT_EQ(client->loggedIn(true), LoggedIn);
  // One more request within the session, to have its log lines among those searched.
  client->getUsers();
  const std::string token = client->getCSRFToken();
  // An empty string is found at position 0 of any text, so an empty token would make the search
  // below fail for the wrong reason.
  ASSERT_FALSE(token.empty());
  std::string sessionId;
  // The client does not tell its session id, so it is read from what the service received. In
  // "SESS1=abc" the "=" is at 5, and the text from 6 on is "abc".
  for (const auto& request : m_server.requests())
    if (request.path == "/services/session/token" && !request.header("Cookie").empty())
      sessionId = request.header("Cookie").substr(request.header("Cookie").find('=') + 1);
  ASSERT_FALSE(sessionId.empty());
  client->logout(true);
  // Whether this log-in succeeds does not matter; it puts an id that came from outside through the
  // logging code as well.
  client->loginViaSession("browser-session-id-5", "SSESS5zz");

  const std::string all = log.out() + log.err();
  // Besides the values, the list holds the start of the password in its escaped form and the names
  // of the headers that carry secrets, so a logged header line is noticed even if its value was
  // altered.
  for (const std::string& secret : {std::string("a&b=c+d e"), std::string("a%26b"), token, sessionId,
                                    std::string("gate-pass-9"), std::string("browser-session-id-5"),
                                    std::string("Authorization"), std::string("Cookie:"),
                                    std::string("X-CSRF-Token")})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace servertest
