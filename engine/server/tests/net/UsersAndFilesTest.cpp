// The user-name cache, registration, password reset and the file transfers
// against the loopback community service.

#include "engine/server/tests/net/ClientFixture.h"
#include "tests/support/Gate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace servertest {
namespace {

using testsupport::LogCapture;
namespace fs = boost::filesystem;

// Exercises the client's user list, registration, password reset and file transfers, mostly by
// setting a reply on the loopback server and comparing the result code it leads to. The shared
// fixture supplies the server and the clients, and a client pointed at a closed port stands for a
// missing connection. Request and hit counts show when the client must answer from its own cache
// or refuse without asking. A reply set for a path remains until it is replaced or cleared, so the
// order of steps inside a test matters.
class UsersAndFiles : public ClientFixture {};

struct CountingCallback : UsersRetrievedCallback {
  // Atomic, so a notification may arrive on a thread other than the one that reads the count.
  std::atomic<int> calls{0};
  void onUsersRetrieved() override { ++calls; }
};

TEST_F(UsersAndFiles, UserCache) {
  auto client = makeClient();
  CountingCallback callback;
  client->registerUsersRetrievedCallback(&callback);

  // One uid comes with two names. The later entry wins for the lookup by uid, and the single reply
  // causes a single notification.
  m_server.setReply("/xlrest/users.json", 200,
                    fakes::envelope(200, "OK", R"({"users":[{"uid":"5","name":"Ann"},{"uid":"5","name":"ann"}]})"));
  EXPECT_EQ(client->getUsers().result, ActionOk);
  EXPECT_EQ(client->getUsername(5), "ann");
  EXPECT_EQ(callback.calls, 1);

  // Renaming only: no call. A new uid: a call; uid 5 keeps its name.
  m_server.setReply("/xlrest/users.json", 200,
                    fakes::envelope(200, "OK", R"({"users":[{"uid":"5","name":"Ann"}]})"));
  EXPECT_EQ(client->getUsers().result, ActionOk);
  EXPECT_EQ(callback.calls, 1);
  // The server's real user list answers again. It brings new uids, hence the second call, and
  // "ann" now belongs to 7, while uid 5, which the list doesn't mention, stays in the cache as
  // "Ann". The client merges replies and doesn't replace its list.
  m_server.clearReply("/xlrest/users.json");
  const ActionResponse response = client->getUsers();
  EXPECT_EQ(response.result, ActionOk);
  EXPECT_EQ(response.code, 200);
  EXPECT_EQ(response.message, "OK");
  EXPECT_EQ(callback.calls, 2);
  EXPECT_EQ(client->getUsername(5), "Ann");
  EXPECT_EQ(client->getUsername(8), "bob");
  EXPECT_EQ(client->getUsernames(), (std::vector<std::string>{"Ann", "ann", "bob"}));

  EXPECT_EQ(client->getUID("ann"), 7u);
  {
    // An unknown uid gives an empty name and logs nothing, while an unknown name is logged. The
    // lookup by name is case-sensitive, so "ANN" is unknown.
    LogCapture log;
    EXPECT_EQ(client->getUsername(99), "");
    EXPECT_EQ(log.err(), "");
    EXPECT_EQ(client->getUID("ANN"), InvalidUID);
    EXPECT_EQ(log.count("Couldn't find any user with the username: ANN"), 1u);
  }

  struct Case {
    int status;
    std::string body;
    ActionResult result;
  };
  // A reply that can't be parsed or whose envelope carries an error status counts as failed, even
  // with HTTP status 200. A good envelope with contents of the wrong shape counts as invalid.
  const Case failures[] = {
      {200, fakes::envelope(404, "gone", "{}"), ActionFailed},
      {200, "not json", ActionFailed},
      {200, fakes::envelope(200, "OK", R"({"users":{}})"), ActionInvalid},
      {200, fakes::envelope(200, "OK", R"({"users":[{"uid":"x","name":"y"}]})"), ActionInvalid},
  };
  for (const Case& c : failures) {
    m_server.setReply("/xlrest/users.json", c.status, c.body);
    EXPECT_EQ(client->getUsers().result, c.result) << c.body;
  }
  auto closed = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
  EXPECT_EQ(closed->getUsers().result, ActionNoConnection);
}

// The receiver is held in its call; the test unregisters it meanwhile.
struct HeldCallback : UsersRetrievedCallback {
  testsupport::Gate gate;
  std::atomic<bool> returned{false};
  // Sets returned only after the gate opens, so the flag tells whether the call had ended when the
  // other thread looked.
  void onUsersRetrieved() override {
    gate.enterAndWait();
    returned = true;
  }
};

TEST_F(UsersAndFiles, UnregisteringWaitsForARunningCallOfTheReceiver) {
  auto client = makeClient();
  HeldCallback callback;
  client->registerUsersRetrievedCallback(&callback);
  m_server.setReply("/xlrest/users.json", 200,
                    fakes::envelope(200, "OK", R"({"users":[{"uid":"5","name":"ann"}]})"));
  std::thread fetch([&] { client->getUsers(); });
  // Without this wait the unregistering could come before the call and would have nothing to wait
  // for.
  callback.gate.waitEntered();
  std::atomic<bool> unregistered{false}, left{false};
  std::thread leave([&] {
    client->registerUsersRetrievedCallback(nullptr);
    // The receiver may go from here on: its call has ended.
    unregistered = callback.returned.load();
    left = true;
  });
  // The second thread must still be blocked while the receiver is held. The gate opens only after
  // this check, and then both threads can finish.
  EXPECT_TRUE(testsupport::holdsFor([&] { return !left; }, 0.05)) << "did not wait for the running call";
  callback.gate.open();
  leave.join();
  fetch.join();
  EXPECT_TRUE(unregistered);
}

TEST_F(UsersAndFiles, UserNameThreadRetriesUntilAFetchSucceeds) {
  m_server.setReply("/xlrest/users.json", 500, "<html>busy</html>");
  auto client = makeClient();
  // A short pause keeps the test quick. It is set before the first request starts the retries.
  client->setUserNamesRetryPause(std::chrono::milliseconds(5));
  client->requestUserNames();
  // A second request while the first is still being served must do no harm.
  client->requestUserNames();
  // Three hits are more than the two requests made above, so at least one of them is a retry.
  ASSERT_TRUE(testsupport::waitFor([&] { return m_server.hits("/xlrest/users.json") >= 3; }));
  m_server.clearReply("/xlrest/users.json");
  ASSERT_TRUE(testsupport::waitFor([&] { return !client->getUsername(8).empty(); }));
  EXPECT_EQ(client->getUsername(7), "ann");
}

TEST_F(UsersAndFiles, Registration) {
  auto client = makeClient();
  // Empty first and last names are replaced by the placeholders "firstName" and "lastName", as the
  // server's record shows below.
  EXPECT_EQ(client->registerUser("carl", "pw", "carl@example.org", "", ""), RegistrationSucceeded);
  bool found = false;
  for (const auto& user : m_server.users()) {
    if (user.name == "carl") {
      found = true;
      EXPECT_EQ(user.firstName, "firstName");
      EXPECT_EQ(user.lastName, "lastName");
      EXPECT_EQ(user.mail, "carl@example.org");
    }
  }
  EXPECT_TRUE(found);
  // Registering doesn't open a session. The state is NotLoggedIn here, but LoggedOut further down,
  // where a session existed and was ended.
  EXPECT_EQ(client->loggedIn(false), NotLoggedIn);

  struct Case {
    std::string name, mail;
    RegistrationResult result;
  };
  // When both mail and name are taken, the mail is reported. The refused attempts leave no user
  // behind, so "dora" is still free in the last row.
  const Case cases[] = {{"ann", "ann@example.org", RegistrationMailRejected},
                        {"ann", "new@example.org", RegistrationNameRejected},
                        {"dora", "bob@example.org", RegistrationMailRejected},
                        {"dora", "dora@example.org", RegistrationSucceeded}};
  for (const Case& c : cases)
    EXPECT_EQ(client->registerUser(c.name, "pw", c.mail, "D", "E"), c.result) << c.name << " " << c.mail;

  // A logged-in user is logged out first.
  ASSERT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);
  {
    LogCapture log;
    EXPECT_EQ(client->registerUser("emil", "pw", "emil@example.org", "E", "F"), RegistrationSucceeded);
    EXPECT_EQ(log.count("User is currently logged in. Logging out..."), 1u);
  }
  EXPECT_EQ(client->loggedIn(false), LoggedOut);

  m_server.setReply("/xlrest/user/register.json", 200, "<html>");
  EXPECT_EQ(client->registerUser("fay", "pw", "fay@example.org", "", ""), RegistrationFailed);
}

TEST_F(UsersAndFiles, PasswordReset) {
  auto client = makeClient();
  EXPECT_EQ(client->resetPasswordWithUsername("ann"), ResetSucceeded);
  EXPECT_EQ(client->resetPasswordWithUsername("nobody"), ResetUnknownUser);
  // A reset by mail address fails without asking the server, and the request count proves it.
  const std::size_t before = m_server.requests().size();
  EXPECT_EQ(client->resetPasswordWithMailAddress("ann@example.org"), ResetFailed);
  EXPECT_EQ(m_server.requests().size(), before);

  struct Case {
    std::string body;
    ResetResult result;
  };
  // Success needs the reply "1" exactly, so a leading space already fails. The unknown-user
  // message must be complete: cut off after "user", it is just a failure.
  const Case cases[] = {{fakes::resetReply("There is no user with ID 5"), ResetUnknownUser},
                        {fakes::resetReply("1"), ResetSucceeded},
                        {fakes::resetReply(" 1"), ResetFailed},
                        {fakes::resetReply("There is no user"), ResetFailed}};
  for (const Case& c : cases) {
    m_server.setReply("/xlrest/user/x/password_reset", 200, c.body);
    EXPECT_EQ(client->resetPasswordWithUsername("x"), c.result) << c.body;
  }
  m_server.setReply("/xlrest/user/x/password_reset", 200, "{\"not\":\"xml\"}");
  // A body that isn't XML raises an exception inside the client, which is logged and turned into a
  // result and doesn't reach the caller.
  LogCapture log;
  EXPECT_EQ(client->resetPasswordWithUsername("x"), ResetFailed);
  EXPECT_EQ(log.count("reset failed with exception: "), 1u);
}

TEST_F(UsersAndFiles, TypedTextNeverChangesTheRequestPath) {
  auto client = makeClient();
  // Slashes, dots, a question mark and a hash would each change the address if they were sent
  // unescaped.
  const std::string typed = "../../services/session/token?x=1#y";
  EXPECT_EQ(client->resetPasswordWithUsername(typed), ResetUnknownUser);
  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // One reset request whose (decoded) name is the typed text, without a query.
  EXPECT_EQ(requests[0].path, "/xlrest/user/" + typed + "/password_reset");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].method, "POST");
}

TEST_F(UsersAndFiles, DownloadsAreCachedAndOnlyRealFilesKept) {
  // The length is given because the data contains a null byte: without it the string would end
  // after "GPX", at 3 bytes and not 8.
  m_server.putFile(9, std::string("GPX\0data", 8));
  auto client = makeClient();
  const fs::path gpxTracks = client->cookiePath().parent_path().parent_path() / "gpxTracks";

  // The folder doesn't exist, so the file goes to the default gpxTracks folder. The second call
  // finds it there, which is why the server counts one hit.
  EXPECT_EQ(client->downloadFile(9, m_env.dir() / "missing"), std::string("GPX\0data", 8));
  EXPECT_TRUE(fs::exists(gpxTracks / "9"));
  EXPECT_EQ(client->downloadFile(9, m_env.dir() / "missing"), std::string("GPX\0data", 8));
  EXPECT_EQ(m_server.hits("/xlrest/get_binary_file/9"), 1u);

  // An existing folder is used as given.
  fs::create_directories(m_env.dir() / "images");
  EXPECT_EQ(client->downloadFile(9, m_env.dir() / "images"), std::string("GPX\0data", 8));
  EXPECT_TRUE(fs::exists(m_env.dir() / "images" / "9"));

  // An error page is not a file: nothing is stored, the next call asks again.
  EXPECT_EQ(client->downloadFile(10, gpxTracks), "");
  EXPECT_FALSE(fs::exists(gpxTracks / "10"));
  m_server.putFile(10, "late");
  EXPECT_EQ(client->downloadFile(10, gpxTracks), "late");
  EXPECT_EQ(m_server.hits("/xlrest/get_binary_file/10"), 2u);

  // Removes the copy in the default folder only. The one in the folder chosen by the caller stays,
  // and an id that was never downloaded is ignored.
  client->removeDownloadedFile(9);
  EXPECT_FALSE(fs::exists(gpxTracks / "9"));
  EXPECT_TRUE(fs::exists(m_env.dir() / "images" / "9"));
  client->removeDownloadedFile(12345);

  auto closed = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
  EXPECT_EQ(closed->downloadFile(11, gpxTracks), "");
  EXPECT_FALSE(fs::exists(gpxTracks / "11"));
}

TEST_F(UsersAndFiles, UploadsRespectTheLimit) {
  m_server.setMaxUploadSize(16);
  auto client = makeClient();
  ASSERT_EQ(client->login("ann", "a&b=c+d e"), LoginSucceeded);
  // The limit is inclusive: 16 bytes pass and 17 are refused before any request is sent.
  const boost::optional<std::uint32_t> fid = client->uploadFile(std::string(16, 'x'));
  ASSERT_TRUE(fid);
  EXPECT_EQ(m_server.file(*fid), std::string(16, 'x'));
  EXPECT_EQ(m_server.hits("/xlrest/serverinfo.json"), 1u);

  const std::size_t before = m_server.requests().size();
  EXPECT_FALSE(client->uploadFile(std::string(17, 'x')));
  EXPECT_EQ(m_server.requests().size(), before);

  struct Case {
    std::string reply;
    boost::optional<std::uint32_t> fid;
  };
  // The file id may be a string or a number, but it must sit in an array. A bare object or an
  // empty array gives no id.
  const Case cases[] = {{R"([{"fid":"42"}])", 42u},
                        {R"([{"fid":42}])", 42u},
                        {R"({"fid":42})", boost::none},
                        {"[]", boost::none}};
  for (const Case& c : cases) {
    m_server.setReply("/xlrest/file/create_raw.json", 200, c.reply);
    EXPECT_EQ(client->uploadFile("abc"), c.fid) << c.reply;
  }
  // The limit was asked for once.
  EXPECT_EQ(m_server.hits("/xlrest/serverinfo.json"), 1u);
}

TEST_F(UsersAndFiles, UploadLimitReplies) {
  struct Case {
    std::string reply;
    ActionResult result;
  };
  const Case cases[] = {{fakes::serverInfo(99), ActionOk},
                        {fakes::envelope(500, "down", "{}"), ActionFailed},
                        {fakes::envelope(200, "OK", "{}"), ActionInvalid},
                        {fakes::envelope(200, "OK", R"({"file_upload_max_size":"big"})"), ActionInvalid}};
  for (const Case& c : cases) {
    m_server.setReply("/xlrest/serverinfo.json", 200, c.reply);
    // A new client for each row, since a client remembers a limit once it has it and an earlier
    // success would hide the later failures.
    auto client = makeClient();
    EXPECT_EQ(client->retrieveMaxUploadSize().result, c.result) << c.reply;
    // Without a known limit nothing is uploaded.
    if (c.result != ActionOk) {
      EXPECT_FALSE(client->uploadFile("a"));
    }
  }
  auto closed = makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", closedPortUrl()}});
  EXPECT_EQ(closed->retrieveMaxUploadSize().result, ActionNoConnection);
}

} // namespace
} // namespace servertest
