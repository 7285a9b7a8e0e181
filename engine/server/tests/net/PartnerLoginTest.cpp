// The partner log-in against the loopback SOAP service.

#include "PartnerFixture.h"

#include "engine/server/MD5.h"
#include "engine/server/WebHelpers.h"
#include "tests/support/LogCapture.h"

#include <condition_variable>
#include <cstdlib>
#include <sstream>

namespace servertest {
namespace {

// Computes the key independently of the client: MD5 over the user name directly followed by the
// magic key, then Base64 of the digest.
std::string expectedKey(const std::string& user, const std::string& magicKey) {
  std::istringstream digest(MD5(user + magicKey).finalize().data());
  return ToBase64(digest);
}

class PartnerLoginTest : public PartnerFixture {
protected:
  // An update interval of 0 overrides whatever the caller passed for it. These clients never run
  // an update cycle, so the server sees log-in requests alone and their number can be checked
  // exactly.
  std::shared_ptr<VMServerRequestsImpl> makeLoginClient(std::map<std::string, std::string> settings = {}) {
    settings["SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL"] = "0";
    return makeClient(true, "en", std::move(settings));
  }
};

TEST_F(PartnerLoginTest, SendsOneLineSoapRequestWithEscapedValues) {
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "")));
  auto client = makeLoginClient();
  // The password consists of the five characters that XML reserves, and the user name has an
  // ampersand in its middle.
  EXPECT_EQ(LoginSucceeded, client->login("eva&co", "<&>\"'"));

  const auto bodies = m_server.loginBodies();
  ASSERT_EQ(1u, bodies.size());
  // The key is made from the raw name "eva&co", not from the escaped "eva&amp;co" that the body
  // carries.
  const std::string key = expectedKey("eva&co", "Xy12Ab34Cd$$");
  // An MD5 digest has 16 bytes: five groups of three give 20 characters, and the one byte left
  // gives two more plus "==", so 24 with the padding at position 22.
  ASSERT_EQ(24u, key.size());
  EXPECT_EQ("==", key.substr(22));
  // The body is compared as one string, so the order of the elements, the namespaces and the lack
  // of line breaks all count.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
            "<soap12:Body><CheckStdLogin xmlns=\"https://myvalmora.partner.korvane.invalid/\">"
            "<user>eva&amp;co</user><password>&lt;&amp;&gt;&quot;&apos;</password>"
            "<secUser>KORVANE</secUser><secKey>" +
                key + "</secKey></CheckStdLogin></soap12:Body></soap12:Envelope>",
            bodies[0]);

  const auto requests = m_server.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("/MyValmora.asmx", requests[0].path);
  EXPECT_EQ("application/soap+xml", requests[0].header("Content-Type"));

  // A second log-in carries one content type again, not two.
  EXPECT_EQ(LoginSucceeded, client->login("eva", "pw"));
  // The server's list keeps growing, so the second log-in is at index 1.
  const auto again = m_server.requests();
  ASSERT_EQ(2u, again.size());
  EXPECT_EQ(1u, again[1].headers.count("Content-Type"));
}

// Success takes both an error code of 0, as number or text, and an empty error text. A refusal
// that carries a JSON object still leaves its profile in user(): code 3 fails with errorCode 3 and
// a filled json, while the reply "[0]" fails with errorCode 0 and an empty one.
TEST_F(PartnerLoginTest, ResultDecidesTheOutcome) {
  const struct {
    const char* what;
    std::string reply;
    LoginResult expected;
    std::int32_t errorCode;
    bool profile;
  } cases[] = {
      {"code 0", fakes::loginReply(fakes::loginProfile(0, "")), LoginSucceeded, 0, true},
      {"code \"0\" as text", fakes::loginReply(fakes::loginProfile("0", "")), LoginSucceeded, 0, true},
      {"code 3", fakes::loginReply(fakes::loginProfile(3, "")), LoginFailed, 3, true},
      {"code 0 with a text", fakes::loginReply(fakes::loginProfile(0, "wrong password")), LoginFailed, 0, true},
      {"no result element", "<?xml version=\"1.0\"?><soap:Envelope><soap:Body/></soap:Envelope>", LoginFailed, 0,
       false},
      {"another prefix", fakes::loginReply(fakes::loginProfile(0, ""), "s"), LoginFailed, 0, false},
      {"not xml", "Service unavailable", LoginFailed, 0, false},
      // Garbage or an object without its error code is no answer.
      {"result not json", fakes::loginReply("oops"), LoginFailed, 0, false},
      {"result a list", fakes::loginReply("[0]"), LoginFailed, 0, false},
      {"result without code", fakes::loginReply("{\"persona_guid\":\"g\"}"), LoginFailed, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_server.setLoginReply(200, c.reply);
    // A new client for each row, so that a profile left by an earlier row cannot satisfy the
    // check.
    auto client = makeLoginClient();
    EXPECT_EQ(c.expected, client->login("eva", "pw"));
    const UserObject user = client->user();
    EXPECT_EQ(c.errorCode, user.errorCode);
    EXPECT_EQ(c.profile, !user.json.empty());
  }
}

TEST_F(PartnerLoginTest, FillsTheProfileAndLogsWhatItCannotRead) {
  // Starts from a good profile and spoils three fields in three ways: one missing, one with a word
  // where a number belongs, one with a list where a text belongs. Each should cost one log line
  // and leave its field at 0 or empty, without failing the log-in or losing the other fields.
  Json::Value profile = parseResponse(fakes::loginProfile(0, ""));
  profile.removeMember("id_region");
  profile["id_lang"] = "two";
  profile["gender"] = Json::Value(Json::arrayValue);
  m_server.setLoginReply(200, fakes::loginReply(fakes::writeJson(profile)));
  auto client = makeLoginClient();
  testsupport::LogCapture capture;
  EXPECT_EQ(LoginSucceeded, client->login("eva", "pw"));
  const std::size_t region = capture.count(" [e] Could not parse regionID");
  const std::size_t language = capture.count(" [e] Could not parse languageID");
  const std::size_t gender = capture.count(" [e] Could not parse gender");
  // "pw" is the password just sent, and it must not turn up in the log.
  const std::size_t password = capture.count("pw");

  EXPECT_EQ(1u, region);
  EXPECT_EQ(1u, language);
  EXPECT_EQ(1u, gender);
  EXPECT_EQ(0u, password);
  const UserObject user = client->user();
  EXPECT_EQ(4711u, user.uid);
  EXPECT_EQ("5c1e0d3a-guid", user.guid);
  EXPECT_EQ("eva@example.org", user.email);
  EXPECT_EQ("Eva", user.firstName);
  EXPECT_EQ("Rossi", user.lastName);
  EXPECT_EQ("1990-04-01", user.dateOfBirth);
  EXPECT_EQ("", user.gender);
  EXPECT_EQ(0u, user.regionID);
  EXPECT_EQ("IT", user.country);
  EXPECT_EQ("North", user.area);
  EXPECT_EQ(0u, user.languageID);
  EXPECT_EQ("it", user.language);
  EXPECT_EQ("2016-01-01", user.dateOfRegistration);
  EXPECT_EQ("2016-12-05", user.dateOfLastLogin);
  // The stored text is the whole result in JsonCpp's styled form, the unreadable fields included,
  // not just the parts that filled the members.
  EXPECT_EQ(profile.toStyledString(), user.json);
}

// A successful log-in subscribes with the guid of its profile and drops the subscription before
// it. A refused one changes nothing, so "other-guid" never reaches the push service.
TEST_F(PartnerLoginTest, PushSubscriptionFollowsTheLastSuccessfulLogin) {
  auto client = makeLoginClient();
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "", "first-guid")));
  ASSERT_EQ(LoginSucceeded, client->login("eva", "pw"));
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(3, "", "other-guid")));
  ASSERT_EQ(LoginFailed, client->login("eva", "bad"));
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "", "second-guid")));
  ASSERT_EQ(LoginSucceeded, client->login("eva", "pw"));
  EXPECT_EQ(std::vector<std::string>({"first-guid", "second-guid"}), m_push->keys());
  // Two subscriptions were made, but one is still connected. Without the disconnect, a message
  // would be handled twice.
  EXPECT_EQ(1u, m_push->slots());

  {
    testsupport::LogCapture capture;
    m_push->send("Lift 12 closes early");
    EXPECT_EQ(1u, capture.count(" [e] Lift 12 closes early"));
  }
  client.reset();
  // The client's slot must go with the client, or a later message would call into a destroyed
  // object.
  EXPECT_EQ(0u, m_push->slots());
}

TEST_F(PartnerLoginTest, TransferErrorsKeepThePreviousProfile) {
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "")));
  // The configuration is kept in a variable because the test changes the host in it later, and the
  // client sees the change through the shared object.
  auto configuration = makeConfiguration({{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}});
  auto client = std::make_shared<VMServerRequestsImpl>(configuration, m_push, "en", true);
  ASSERT_EQ(LoginSucceeded, client->login("eva", "pw"));

  // The host is read at every log-in: first nobody listens, then nobody answers.
  testsupport::LoopbackServer gone;
  // Starting and stopping a server yields an address that was valid a moment ago and where nothing
  // listens now.
  gone.start();
  const std::string closed = gone.baseUrl();
  gone.stop();
  configuration->getConfiguration().setString("SERVER_COMMUNICATION/COMMUNITY_HOST", closed);
  EXPECT_EQ(LoginFailed, client->login("eva", "pw"));
  EXPECT_EQ("5c1e0d3a-guid", client->user().guid);

  configuration->getConfiguration().setString("SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl());
  m_server.stall("login");
  // Shortened only now, so the earlier log-ins had the normal limit and this stalled one costs
  // about 300 ms.
  client->setTransferTimeout(std::chrono::milliseconds(300));
  EXPECT_EQ(LoginFailed, client->login("eva", "pw"));
  EXPECT_EQ("5c1e0d3a-guid", client->user().guid);
  m_server.release();
}

// The account name is read once for the process, so a missing one shows
// only in a new process: the threadsafe style starts the test binary again
// for this case alone. The exit code names the key that let a log-in
// through (1, 2) or a request that reached the server (3).
TEST_F(PartnerLoginTest, RefusesWithoutAccountOrSecret) {
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "")));
  // Must be set before EXPECT_EXIT runs. GoogleTest restores its flags after each test, so the
  // other cases keep their style.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process only, against the server which that process started for itself. The
  // parent sees nothing but the exit code, so each way to fail needs a number of its own.
  const auto refused = [this] {
    int code = 1;
    for (const char* missing : {"SERVER_COMMUNICATION_VMS/SEC_USER", "SERVER_COMMUNICATION_VMS/MAGIC_KEY"}) {
      auto client = makeLoginClient({{missing, ""}});
      if (client->login("eva", "pw") != LoginFailed)
        return code;
      ++code;
    }
    return m_server.loginBodies().empty() ? 0 : code;
  };
  EXPECT_EXIT(std::exit(refused()), ::testing::ExitedWithCode(0), "");
}

// Three log-ins separate the two settings: the first fixes the account name, the second comes from
// another client with its own name, the third from the first client after both its settings
// changed.
TEST_F(PartnerLoginTest, TheAccountNameIsReadOnceAndTheKeyEveryTime) {
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "")));
  auto configuration = makeConfiguration({{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}});
  auto client = std::make_shared<VMServerRequestsImpl>(configuration, m_push, "en", true);
  ASSERT_EQ(LoginSucceeded, client->login("eva", "pw"));
  configuration->getConfiguration().setString("SERVER_COMMUNICATION_VMS/SEC_USER", "CHANGED");
  configuration->getConfiguration().setString("SERVER_COMMUNICATION_VMS/MAGIC_KEY", "Other123Key$$");
  // A second client of the process sends the first account name as well.
  auto other = makeLoginClient({{"SERVER_COMMUNICATION_VMS/SEC_USER", "OTHER"}});
  ASSERT_EQ(LoginSucceeded, other->login("eva", "pw"));
  ASSERT_EQ(LoginSucceeded, client->login("eva", "pw"));
  const auto bodies = m_server.loginBodies();
  ASSERT_EQ(3u, bodies.size());
  EXPECT_NE(std::string::npos, bodies[1].find("<secUser>KORVANE</secUser>"));
  EXPECT_NE(std::string::npos, bodies[2].find("<secUser>KORVANE</secUser>"));
  // The third request mixes old and new: the account name is still the first one, but the key is
  // already computed from "Other123Key$$".
  EXPECT_NE(std::string::npos, bodies[2].find("<secKey>" + expectedKey("eva", "Other123Key$$") + "</secKey>"));
}

// Gathers results that arrive on a client's thread and lets the test wait for a given number of
// them.
struct ResultCollector : XLContentRequestCallback {
  void onLoginResult(LoginResult result) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(result);
    // Notifying with the lock held means a waiter cannot return, and the collector cannot go out
    // of scope, before this call is done with the condition variable.
    done.notify_all();
  }
  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before the first wait, so results that came earlier count, and
    // spurious wake-ups do no harm. After 30 seconds without enough results it returns false.
    return done.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable done;
  std::vector<LoginResult> results;
};

TEST_F(PartnerLoginTest, AsynchronousLoginsRunInOrderOnTheQueue) {
  m_server.setLoginReply(200, fakes::loginReply(fakes::loginProfile(0, "")));
  // Declared before the client and so destroyed after it, because queued log-ins hold on to the
  // collector until they have reported.
  ResultCollector collector;
  auto client = makeLoginClient();
  client->loginAsync(collector, "eva", "pw");
  client->loginAsync(collector, "", "");
  ASSERT_TRUE(collector.waitFor(2));
  // Reading the list without its mutex is fine here: both queued log-ins have reported and no
  // third is queued yet.
  EXPECT_EQ(std::vector<LoginResult>({LoginSucceeded, LoginSucceeded}), collector.results);
  // Destruction waits for queued log-ins instead of leaving them a dead client.
  client->loginAsync(collector, "eva", "pw");
  client.reset();
  // No waitFor is needed: once reset() has returned, the third result is in the list and no thread
  // is left to add to it.
  EXPECT_EQ(3u, collector.results.size());
}

} // namespace
} // namespace servertest
