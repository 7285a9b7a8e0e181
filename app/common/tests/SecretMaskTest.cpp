#include "app/common/SecretMask.h"

#include <gtest/gtest.h>

TEST(SecretMask, MasksTokensSessionsAndPasswords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--webstart=ax3d://alps?token=abc&sess_id=s1&sess_name=Bob#West",
       "--webstart=ax3d://alps?token=***&sess_id=***&sess_name=Bob#West"},
      {"ax3d:remote/alps%7Ctoken=abc%7Cregion=2", "ax3d:remote/alps%7Ctoken=***%7Cregion=2"},
      {"ax3d:remote/alps|TOKEN=abc|region=2", "ax3d:remote/alps|TOKEN=***|region=2"},
      {"ax3d://alps?access_token=x1&password=p:w", "ax3d://alps?access_token=***&password=***"},
      {"ax3d://alps?token%3Dabc", "ax3d://alps?token%3D***"},
      {"http://user:secret@proxy.example:3128/", "http://user:***@proxy.example:3128/"},
      {"content 'ax3d://alps?sess_id=42'\nnext token=zz", "content 'ax3d://alps?sess_id=***'\nnext token=***"},
      {"token=", "token="},
      {"--remote alps", "--remote alps"},
      {"tokens and passwords", "tokens and passwords"},
      {"mail me@host and a@b:c", "mail me@host and a@b:c"},
      // Names as a link's reader decodes them, and other secrets' names.
      {"ax3d://alps?to%6Ben=abc&x=1", "ax3d://alps?to%6Ben=***&x=1"},
      {"ax3d://alps?%74%6F%6B%65%6E%3Dabc", "ax3d://alps?%74%6F%6B%65%6E%3D***"},
      {"ax3d://alps?sess%5Fid=s1", "ax3d://alps?sess%5Fid=***"},
      {"x?secret=s1&api_key=k1&client_secret=c1&APIKEY=k2", "x?secret=***&api_key=***&client_secret=***&APIKEY=***"},
      {"to%6Ben", "to%6Ben"},
      {"to%6en=abc to%zzen=abc", "to%6en=abc to%zzen=abc"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(maskSecrets(in), out) << in;
}

TEST(SecretMask, LongTextsAreMaskedWithoutDeepRecursion) {
  // A link on the command line with 30,000 letters once overflowed the stack
  // of the mask's regular expression; a million keep well within a test.
  const std::string letters(1000000, 'x');
  EXPECT_EQ(maskSecrets("ax3d:///demo?region-name=" + letters), "ax3d:///demo?region-name=" + letters);
  EXPECT_EQ(maskSecrets("ax3d:///demo?token=" + letters + "&a=b"), "ax3d:///demo?token=***&a=b");
  EXPECT_EQ(maskSecrets("ax3d://u" + letters + ":" + letters + "@host/"), "ax3d://u" + letters + ":***@host/");
  EXPECT_EQ(maskSecrets("ax3d://" + letters + ":" + letters), "ax3d://" + letters + ":" + letters);
}

TEST(SecretMask, UserInfoNeedsASchemeAndEndsAtTheFirstStop) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1http://u:p@h", "1http://u:***@h"},
      {"+.-://u:p@h", "+.-://u:p@h"},
      {"a://u:p@h b://v:q@k", "a://u:***@h b://v:***@k"},
      {"a://u:p:q@h", "a://u:***@h"},
      {"a://u:p/x@h", "a://u:p/x@h"},
      {"a://u:p x@h", "a://u:p x@h"},
      {"a://u:@h", "a://u:***@h"},
      {"a://:p@h", "a://:***@h"},
      {"a://u:p@h@k", "a://u:***@h@k"},
      {"x://a://u:p@h", "x://a://u:***@h"},
      // After the quote a word of its own begins.
      {"a://u'x:p@h", "a://u'x:***@h"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(maskSecrets(in), out) << in;
}

// "user:password@host" without a scheme, alone or as an option's value.
TEST(SecretMask, UserInfoWithoutASchemeIsMaskedInAWordOfItsOwn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alice:hunter2@host", "alice:***@host"},
      {"alice:hunter2@host.example:8080/path", "alice:***@host.example:8080/path"},
      {"--user=alice:hunter2@host", "--user=alice:***@host"},
      {"proxy 'bob:pw@10.0.0.1' and carol:x:y@h", "proxy 'bob:***@10.0.0.1' and carol:***@h"},
      {"alice:@host", "alice:***@host"},
      // No host, no '@', or a path before the '@': nothing to mask.
      {"alice:hunter2@", "alice:hunter2@"},
      {"alice:hunter2@ next", "alice:hunter2@ next"},
      {"me@host", "me@host"},
      {"ax3d:remote/alps|region=2", "ax3d:remote/alps|region=2"},
      {"ax3d:demo/x:y@z", "ax3d:demo/x:y@z"},
      {"10:30", "10:30"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(maskSecrets(in), out) << in;
  // Linear however the words are built.
  std::string many;
  for (int i = 0; i < 200000; ++i)
    many += "a:b=";
  EXPECT_EQ(maskSecrets(many), many);
}

TEST(SecretMask, ArgumentsOfSecretOptionsAreMaskedInEitherForm) {
  using Line = std::vector<std::string>;
  const std::vector<std::pair<Line, Line>> cases = {
      {{"--password", "hunter2", "--offline"}, {"--password", "***", "--offline"}},
      {{"--passwd=hunter2", "--api-key", "k1", "-secret", "s"}, {"--passwd=***", "--api-key", "***", "-secret", "***"}},
      {{"--Session-Token", "--offline"}, {"--Session-Token", "***"}},
      {{"--token="}, {"--token="}},
      {{"--remote", "alps", "password", "plain"}, {"--remote", "alps", "password", "plain"}},
      // The rest of each argument as maskSecrets gives it.
      {{"--webstart", "ax3d://alps?token=abc"}, {"--webstart", "ax3d://alps?token=***"}},
      {{"--password"}, {"--password"}},
      // The short names of a password, and user information in a value.
      {{"--pw", "hunter2", "-p", "hunter3", "--offline"}, {"--pw", "***", "-p", "***", "--offline"}},
      {{"--pw=hunter2", "-p=x", "-P", "y"}, {"--pw=***", "-p=***", "-P", "***"}},
      {{"--user=alice:hunter2@host", "alice:hunter2@host"}, {"--user=alice:***@host", "alice:***@host"}},
      {{"--port", "80", "-pretty", "x"}, {"--port", "80", "-pretty", "x"}},
      // A password right after "-p", and an option and its value in one
      // argument.
      {{"-pPASS", "--offline"}, {"-p***", "--offline"}},
      {{"-phunter2", "-p1234"}, {"-p***", "-p***"}},
      {{"--password hunter2", "--offline"}, {"--password ***", "--offline"}},
      {{"--api-key\tk1", "--password "}, {"--api-key\t***", "--password "}},
      {{"--remote alps"}, {"--remote alps"}},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(maskArguments(in), out) << in[0];
}
