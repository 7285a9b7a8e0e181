/*
 * Checks how the partner account is read from the settings and judged, and how the service's
 * addresses are built. The account tests go from a configuration to a DeepsearchAccount and then
 * to its two verdicts, one on the service credentials and one on the log-in site, where an empty
 * text means that nothing is wrong. The path tests build addresses from a base and identifiers and
 * mostly compare the fully encoded text, because a decoded one would hide whether a slash or
 * question mark stayed inside its segment.
 */
#include "partner/DeepsearchAccount.h"
#include "partner/DeepsearchPaths.h"

#include "engine/foundation/ini/INIFile.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pistora;

TEST(DeepsearchAccountTest, ComesFromTheSettingsWithoutDefaults) {
  INIFile ini;
  EXPECT_THROW(DeepsearchAccount::fromConfiguration(ini), std::runtime_error);
  ini.setString("DEEPSEARCH_SERVICE_URL", "https://service.example.org/api");
  ini.setString("DEEPSEARCH_SERVICE_USER", "abcdefgh");
  ini.setString("DEEPSEARCH_SERVICE_PASSWORD", "secret");
  // Service address, user and password are set, but the log-in address is still missing: one
  // absent setting is enough to throw.
  EXPECT_THROW(DeepsearchAccount::fromConfiguration(ini), std::runtime_error);
  ini.setString("DEEPSEARCH_LOGIN_URL", "https://www.example.org");
  const DeepsearchAccount account = DeepsearchAccount::fromConfiguration(ini);
  EXPECT_EQ(account.serviceUrl, QUrl("https://service.example.org/api"));
  EXPECT_EQ(account.serviceUser, "abcdefgh");
  EXPECT_EQ(account.servicePassword, "secret");
  EXPECT_TRUE(account.problem().isEmpty());
}

TEST(DeepsearchAccountTest, OnlyPrivateChannelsCarryCredentials) {
  DeepsearchAccount account;
  account.serviceUrl = QUrl("https://service.example.org");
  account.siteUrl = QUrl("https://www.example.org");
  account.serviceUser = "user";
  account.servicePassword = "secret";
  EXPECT_TRUE(account.problem().isEmpty());
  EXPECT_TRUE(account.logInProblem().isEmpty());
  // A plain site switches the log-in off, not the module.
  account.siteUrl = QUrl("http://www.example.org");
  EXPECT_TRUE(account.problem().isEmpty());
  // The message names the origin with its port written out, so an address without a port shows up
  // with ":80".
  EXPECT_TRUE(account.logInProblem().contains("http://www.example.org:80")) << account.logInProblem().toStdString();
  // Plain http passes for a loopback host, whatever the port.
  account.siteUrl = QUrl("http://127.0.0.1:8080");
  EXPECT_TRUE(account.problem().isEmpty());
  EXPECT_TRUE(account.logInProblem().isEmpty());
  account.serviceUrl = QUrl("http://service.example.org");
  EXPECT_FALSE(account.problem().isEmpty());
  account.serviceUrl = QUrl("https://service.example.org");
  account.servicePassword.clear();
  EXPECT_FALSE(account.problem().isEmpty());
  EXPECT_FALSE(account.problem().contains("secret"));

  EXPECT_TRUE(isPrivateChannel(QUrl("http://localhost:1/")));
  EXPECT_TRUE(isPrivateChannel(QUrl("http://[::1]:1/")));
  // This host merely begins with a loopback address, so a comparison by prefix would wrongly
  // accept it.
  EXPECT_FALSE(isPrivateChannel(QUrl("http://127.0.0.1.example.org/")));
  EXPECT_FALSE(isPrivateChannel(QUrl("ftp://127.0.0.1/")));
  // Scheme and host come out in lower case, the path is dropped and the default port is added, so
  // equal origins give equal texts.
  EXPECT_EQ(originOf(QUrl("HTTPS://Example.org/x")), "https://example.org:443");
  EXPECT_EQ(originOf(QUrl("http://example.org:81/")), "http://example.org:81");
}

TEST(DeepsearchPathsTest, EachValueStaysOneSegment) {
  const QUrl base("https://service.example.org/api/");
  EXPECT_EQ(paths::regions(base, "pistora").toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/customers/pistora/regions/");
  // The slash in "r/1" becomes %2F and the question mark in "a?2" becomes %3F; left raw, one would
  // add a segment and the other would start a query.
  EXPECT_EQ(paths::topicRoutes(base, "pistora", "r/1", "a?2").toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/customers/pistora/regions/r%2F1/areas/a%3F2/topic-routes/");
  EXPECT_EQ(paths::topicRouteDetail(base, "pistora", BasicDeepsearchId("r", "a", "#x")).toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/customers/pistora/regions/r/areas/a/topic-routes/%23x/");
  // Region and area come from the starting point; the destination gives only its object, after the
  // comma. Empty options leave no query behind.
  EXPECT_EQ(paths::routing(base, "pistora", BasicDeepsearchId("r", "a", "1"), BasicDeepsearchId("q", "b", "2"), "",
                           "")
                .toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/customers/pistora/regions/r/areas/a/routes/1,2");
  EXPECT_EQ(paths::routing(base, "pistora", BasicDeepsearchId("r", "a", "1"), BasicDeepsearchId("q", "b", "2"), "",
                           "fast")
                .query(),
            "style=fast");
  EXPECT_EQ(paths::diaries(base, 5).path(), "/api/v2/users/5/diaries");
  EXPECT_EQ(paths::favorites(base, 5).path(), "/api/v2/users/5/favorites");
  EXPECT_EQ(paths::diaryDetails(base, 5, "pistora", BasicDeepsearchId("r", "a", ""), "dev 1", QDate(2017, 2, 3))
                .toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/users/5/customers/pistora/regions/r/areas/a/diaries/devices/"
            "dev%201/2017-02-03");
  // The percent sign is encoded itself, giving "a%252"; left alone, "%2" followed by other
  // characters could be read as an escape.
  EXPECT_EQ(paths::favoritesFolder(base, 5, "pistora", BasicDeepsearchId("r", "a%2", "")).toString(QUrl::FullyEncoded),
            "https://service.example.org/api/v2/users/5/customers/pistora/regions/r/areas/a%252/favorites");
  EXPECT_EQ(paths::login(QUrl("https://www.example.org")).toString(), "https://www.example.org/auth/rest-login/");
  // A query on the configured site address does not carry over to the log-in site's paths.
  EXPECT_EQ(paths::logout(QUrl("https://www.example.org/?x=1")).toString(),
            "https://www.example.org/auth/rest-logout/");
}
