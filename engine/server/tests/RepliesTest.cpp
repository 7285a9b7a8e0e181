// The readers of the community service's replies, one table each.

#include "engine/server/WebHelpers.h"
#include "engine/server/XLContentReplies.h"
#include "tests/fakes/CommunityReplies.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <stdexcept>

namespace {

using namespace server_communication;

// In these rows a reply passes when status is a number below 400, message is a text and data is
// not null, so 399 passes and 400 fails with its code kept. A status of the wrong type, a negative
// one or a bad message leaves the code at 0.
TEST(CommunityReplies, CheckForNoError) {
  struct Case {
    const char* reply;
    bool ok;
    int code;
    const char* data; // styled "data" afterwards, or null when left alone
  };
  const Case cases[] = {
      {R"({"status":399,"message":"m","data":{"x":1}})", true, 399, "{\"x\":1}"},
      {R"({"status":200,"message":"OK","data":[]})", true, 200, "[]"},
      {R"({"status":400,"message":"bad","data":{}})", false, 400, "{}"},
      {R"({"status":"200","message":"OK","data":{}})", false, 0, "{}"},
      {R"({"status":200,"data":{}})", false, 0, "{}"},
      {R"({"status":200,"message":7,"data":{}})", false, 0, "{}"},
      {R"({"status":200,"message":"OK","data":null})", false, 0, "null"},
      {R"({"status":-1,"message":"OK","data":1})", false, 0, "1"},
      {R"([{"status":200}])", false, 0, nullptr},
      {"null", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    ActionResponse response;
    // A sentinel text. A reply that is no object must leave it alone, while a reply whose data is
    // null overwrites it, and the two would look alike if this started out as null.
    Json::Value data("untouched");
    EXPECT_EQ(checkForNoErrorJFM(response, data, parseResponse(c.reply)), c.ok) << c.reply;
    EXPECT_EQ(response.code, c.code) << c.reply;
    // A refusal shows in the return value and the code, while result stays ActionOk, so a caller
    // has to look at the return value.
    EXPECT_EQ(response.result, ActionOk);
    if (c.data)
      EXPECT_EQ(data, parseResponse(c.data)) << c.reply;
    else
      EXPECT_EQ(data.asString(), "untouched") << c.reply;
  }
}

// The first parse fills every field from a complete reply. The table then parses smaller replies
// over copies of that result, which shows what a reply overwrites and what it leaves.
TEST(CommunityReplies, SessionObject) {
  fakes::CommunityUser ann{7, "ann", "pw", "ann@example.org", "Ann", "Lee", true};
  SessionFields fields;
  EXPECT_EQ(parseSessionObject(parseResponse(fakes::sessionObject("T", "S", "SESS1", ann)), fields), LoginSucceeded);
  EXPECT_EQ(fields.csrfToken, "T");
  EXPECT_EQ(fields.sessionId, "S");
  EXPECT_EQ(fields.sessionName, "SESS1");
  EXPECT_EQ(fields.uid, 7u);
  EXPECT_EQ(fields.userName, "ann");
  EXPECT_EQ(fields.firstName, "Ann");
  EXPECT_EQ(fields.lastName, "Lee");
  EXPECT_TRUE(fields.premium);

  struct Case {
    const char* reply;
    LoginResult result;
    std::uint32_t uid;
    bool premium;
    const char* token;
  };
  // Role key 4 with a text gives premium, while key 4 with a number or another key takes it away.
  // The uid arrives as text. A visitor, uid 0, still counts as a successful login and keeps the
  // premium flag of the copy.
  const Case cases[] = {
      {R"({"token":"N","sessid":"s","session_name":"n","user":{"uid":"9","name":"b","roles":{"4":"premium"}}})",
       LoginSucceeded, 9, true, "N"},
      {R"({"token":"N","user":{"uid":"9","name":"b","roles":{"4":4}}})", LoginSucceeded, 9, false, "N"},
      {R"({"token":"N","user":{"uid":"9","name":"b","roles":{"2":"x"}}})", LoginSucceeded, 9, false, "N"},
      // A visitor: the token and the session names are dropped.
      {R"({"token":"N","sessid":"s","session_name":"n","user":{"uid":"0"}})", LoginSucceeded, 0, true, ""},
      // A token that is not a text keeps the one before.
      {R"({"token":5,"sessid":"s"})", LoginUnauthorized, 7, true, "T"},
      {"null", LoginUnauthorized, 7, true, "T"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps rows independent. It holds uid 7, premium and token "T", so
    // a refused row that expects these values proves they were not touched.
    SessionFields f = fields;
    EXPECT_EQ(parseSessionObject(parseResponse(c.reply), f), c.result) << c.reply;
    EXPECT_EQ(f.uid, c.uid) << c.reply;
    EXPECT_EQ(f.premium, c.premium) << c.reply;
    EXPECT_EQ(f.csrfToken, c.token) << c.reply;
  }

  SessionFields bad;
  EXPECT_THROW(parseSessionObject(parseResponse(R"({"token":"Q","sessid":"s","user":{"uid":"abc"}})"), bad),
               std::invalid_argument);
  // The token and the session id are stored before the uid is converted, so they remain after the
  // throw. A caller that catches the exception must not take the fields as unchanged.
  EXPECT_EQ(bad.csrfToken, "Q");
  EXPECT_EQ(bad.sessionId, "s");
}

// The list is merged into the map, not swapped for it: uid 3 stays although the reply lacks it.
// For a repeated uid the last name wins, so 5 ends as "b", and a uid may be a text or a number.
TEST(CommunityReplies, UserList) {
  std::map<std::uint32_t, std::string> names{{3, "old"}};
  mergeUserList(parseResponse(R"([{"uid":"5","name":"a"},{"uid":"5","name":"b"},{"uid":6,"name":"c"}])"), names);
  EXPECT_EQ(names, (std::map<std::uint32_t, std::string>{{3, "old"}, {5, "b"}, {6, "c"}}));
  // Entries are stored one by one with no rollback: 8 is already in the map when "x" throws.
  EXPECT_THROW(mergeUserList(parseResponse(R"([{"uid":"8","name":"d"},{"uid":"x","name":"e"}])"), names),
               std::invalid_argument);
  EXPECT_EQ(names.at(8), "d");
  // 4294967296 is one more than 32 bits can hold and would wrap to 0, another user's key. In the
  // same way -1 would wrap to 4294967295. Both have to throw.
  EXPECT_THROW(mergeUserList(parseResponse(R"([{"uid":"4294967296","name":"e"}])"), names), std::invalid_argument);
  EXPECT_THROW(mergeUserList(parseResponse(R"([{"uid":"-1","name":"e"}])"), names), std::invalid_argument);
}

TEST(CommunityReplies, RegistrationResetAndUpload) {
  // With both errors present the mail error wins, so the name is reported only when the mail was
  // accepted.
  EXPECT_EQ(parseRegistrationReply(fakes::registrationRefusal(true, true)), RegistrationMailRejected);
  EXPECT_EQ(parseRegistrationReply(fakes::registrationRefusal(false, true)), RegistrationNameRejected);
  EXPECT_EQ(parseRegistrationReply(fakes::registrationRefusal(true, false)), RegistrationMailRejected);
  // A form error on another field gives the general failure, but form_errors set to null counts as
  // no error, even with nothing else in the reply.
  EXPECT_EQ(parseRegistrationReply(R"({"form_errors":{"pass":"x"}})"), RegistrationFailed);
  EXPECT_EQ(parseRegistrationReply(fakes::registrationReply(12)), RegistrationSucceeded);
  EXPECT_EQ(parseRegistrationReply(R"({"form_errors":null})"), RegistrationSucceeded);
  EXPECT_EQ(parseRegistrationReply("<html>"), RegistrationFailed);

  // The wording decides: the shorter "There is no user" is a plain failure. Success needs exactly
  // "1", so even a leading space fails.
  EXPECT_EQ(parseResetReply(fakes::resetReply("There is no user with ID 5")), ResetUnknownUser);
  EXPECT_EQ(parseResetReply(fakes::resetReply("There is no user")), ResetFailed);
  EXPECT_EQ(parseResetReply(fakes::resetReply("1")), ResetSucceeded);
  EXPECT_EQ(parseResetReply(fakes::resetReply(" 1")), ResetFailed);
  EXPECT_EQ(parseResetReply("<answer>1</answer>"), ResetFailed);
  // Text that is not XML throws instead of returning a result, so callers need a handler.
  // Well-formed XML without the expected answer, as in the line above, returns ResetFailed.
  EXPECT_THROW(parseResetReply("{\"result\":1}"), std::runtime_error);

  EXPECT_EQ(parseUploadReply(R"([{"fid":"42"}])"), boost::optional<std::uint32_t>(42));
  EXPECT_EQ(parseUploadReply(R"([{"fid":42}])"), boost::optional<std::uint32_t>(42));
  EXPECT_EQ(parseUploadReply(fakes::uploadReply(77)), boost::optional<std::uint32_t>(77));
  // Only an array of exactly one object with a nonzero numeric fid gives an id. Everything else,
  // broken JSON included, gives an empty optional and no exception.
  for (const char* none : {R"({"fid":42})", "[]", R"([{"fid":1},{"fid":2}])", R"([{"fid":null}])",
                           R"([{"fid":"x"}])", R"([{"fid":{}}])", R"([{"fid":"0"}])", R"([{"fid":-}])", R"([7])", "", "nonsense"})
    EXPECT_FALSE(parseUploadReply(none)) << none;
}

} // namespace
