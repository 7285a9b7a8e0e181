/*
 * Feeds JSON replies to loadJson and checks the fields read back, the joined full name and the
 * replies that must be refused. Each reply gets a fresh profile, so no field carries over from an
 * earlier one.
 */
#include "partner/UserProfile.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using pistora::UserProfile;

TEST(UserProfileTest, LoadsAFullProfile) {
  UserProfile profile;
  ASSERT_TRUE(profile.loadJson(R"({"user":{"id":5,"email":"eva@example.org","salutation":"Frau",
      "firstname":"Eva","lastname":"Berg","address":"Weg 1","zip":"6020","city":"Innsbruck","country":"AT",
      "lastLoginDate":"2016-12-01 10:00","registrationDate":"2015-01-02"},"token":"t0k"})"));
  EXPECT_EQ(profile.id(), 5);
  EXPECT_EQ(profile.email(), "eva@example.org");
  EXPECT_EQ(profile.zipCode(), "6020");
  EXPECT_EQ(profile.city(), "Innsbruck");
  EXPECT_EQ(profile.country(), "AT");
  EXPECT_EQ(profile.lastLoginDate(), "2016-12-01 10:00");
  EXPECT_EQ(profile.registrationDate(), "2015-01-02");
  EXPECT_EQ(profile.token(), "t0k");
  EXPECT_EQ(profile.fullName(), "Frau Eva Berg");
}

TEST(UserProfileTest, FullNameJoinsWhatIsThere) {
  UserProfile onlyFirst;
  ASSERT_TRUE(onlyFirst.loadJson(R"({"user":{"id":5,"firstname":"Eva"},"token":"t"})"));
  // The space after the first name stays even when no last name follows.
  EXPECT_EQ(onlyFirst.fullName(), "Eva ");
  EXPECT_TRUE(onlyFirst.email().isEmpty());
  UserProfile noFirst;
  // The id is a string here and a number in the other cases; both forms must load.
  ASSERT_TRUE(noFirst.loadJson(R"({"user":{"id":"12","salutation":"Herr","lastname":"Moser"},"token":"t"})"));
  EXPECT_EQ(noFirst.id(), 12);
  EXPECT_EQ(noFirst.fullName(), "Herr Moser");
}

TEST(UserProfileTest, RejectsBadReplies) {
  // In turn: an id that is not a number, no token, no id, a fractional id, a missing closing
  // brace, empty text, and an array instead of an object.
  const char* bad[] = {
      R"({"user":{"id":"abc"},"token":"t"})", R"({"user":{"id":5}})", R"({"user":{"email":"x"},"token":"t"})",
      R"({"user":{"id":5.5},"token":"t"})",   R"({"user":{"id":5},"token":"t")", "", "[1,2]",
  };
  for (const char* text : bad) {
    UserProfile profile;
    testsupport::LogCapture capture;
    EXPECT_FALSE(profile.loadJson(text)) << text;
    EXPECT_EQ(capture.out(), "parsing failed\n") << text;
  }
}

TEST(UserProfileTest, ReadsUpToTheFirstNulByte) {
  UserProfile profile;
  // Appending '\0' as a char puts a real NUL into the array; the text behind it would break the
  // JSON if it were parsed.
  const QByteArray reply = QByteArray(R"({"user":{"id":9},"token":"t"})") + '\0' + "garbage";
  ASSERT_TRUE(profile.loadJson(reply));
  EXPECT_EQ(profile.id(), 9);
}
