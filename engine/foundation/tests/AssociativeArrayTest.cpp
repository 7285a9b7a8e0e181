/*
 * Tests parseAssociativeArray, which turns comma-separated "key=value" text into a map or a vector
 * of pairs. The table compares return value, pairs and number of logged errors for each text; the
 * later tests cover the log line, the vector form and a result that already has entries.
 */
#include "engine/foundation/util/AssociativeArray.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using Map = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(AssociativeArray, ParseTable) {
  struct Case { std::string text; bool ok; Map expected; std::size_t errors; };
  // Only the first "=" splits, so "a=b=c" gives "b=c". A token without "=" or with an empty key is
  // logged and skipped, while unmatched or inner braces fail the whole text without a log line.
  const Case cases[] = {
      {"{ de = Haus , en = house }", true, {{"de", "Haus"}, {"en", "house"}}, 0},
      {"a=1", true, {{"a", "1"}}, 0},
      {"{a=1}", true, {{"a", "1"}}, 0},
      {" \t\r\n{a=1}\n", true, {{"a", "1"}}, 0},
      {"a=", true, {{"a", ""}}, 0},
      {"a=b=c", true, {{"a", "b=c"}}, 0},
      {"de=Haus,fr", true, {{"de", "Haus"}}, 1},
      {"", false, {}, 0},
      {"{}", false, {}, 0},
      {"{a=1", false, {}, 0},
      {"a=1}", false, {}, 0},
      {"x{a=1}", false, {}, 0},
      {"{a={b},c=d}", false, {}, 0},
      {"=1", false, {}, 1},
      {"a=1,a=2", true, {{"a", "2"}}, 0},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture capture;
    Map result;
    EXPECT_EQ(parseAssociativeArray(c.text, result), c.ok) << c.text;
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_EQ(capture.count(" [e] Invalid key-value pair "), c.errors) << c.text;
  }
}

TEST(AssociativeArray, ErrorLineNamesTheToken) {
  testsupport::LogCapture capture;
  Map result;
  EXPECT_TRUE(parseAssociativeArray("de=Haus,fr", result));
  EXPECT_EQ(capture.count(" [e] Invalid key-value pair fr"), 1u);
}

TEST(AssociativeArray, VectorFormKeepsOrderAndRepeats) {
  Pairs result;
  EXPECT_TRUE(parseAssociativeArray("b=2, a=1, b=3", result));
  EXPECT_EQ(result, (Pairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
}

TEST(AssociativeArray, ResultIsNotClearedAndCounts) {
  Map result{{"old", "x"}};
  EXPECT_TRUE(parseAssociativeArray("", result)); // earlier entries count
  Map untouched{{"old", "x"}};
  // A brace error fails the call even though the map already has an entry.
  EXPECT_FALSE(parseAssociativeArray("{a=1", untouched));
  EXPECT_EQ(untouched, (Map{{"old", "x"}}));
}
