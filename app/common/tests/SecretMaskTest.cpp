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
      {"mail me@host and a:b@c", "mail me@host and a:b@c"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(maskSecrets(in), out) << in;
}
