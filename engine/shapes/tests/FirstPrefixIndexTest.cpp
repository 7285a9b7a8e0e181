// The first path taken that is a prefix of a category, as a scan of the
// paths in their order gives it.

#include "engine/shapes/layers/FirstPrefixIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using shapelayers::FirstPrefixIndex;

namespace {

// The reference answer: the position of the earliest matching path, not of the longest. compare
// sees at most as many characters as the path has, so a text shorter than the path never matches,
// and an empty path matches every text.
std::size_t scanned(const std::vector<std::string>& paths, const std::string& text) {
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (text.compare(0, paths[i].size(), paths[i]) == 0)
      return i;
  return FirstPrefixIndex::kNone;
}

} // namespace

TEST(FirstPrefixIndex, FindsTheFirstPathTakenThatIsAPrefixAsAScanWould) {
  // Order matters here: "Lifts" comes before both the longer "Lifts/Chair" and the shorter "Li",
  // so neither length decides. Prefixes are plain bytes and need not end at a slash: "Ski/Blue3"
  // matches "Ski/Blue".
  const std::vector<std::string> paths{"Ski/Blue2", "Ski/Blue", "Lifts", "Lifts/Chair", "Li", "Huts/Gr\xc3\xbcn", ""};
  const std::vector<std::string> texts{"Ski/Blue2/Night", "Ski/Blue", "Ski/Blu", "Ski/Blue3", "Lifts/Chair/Fast",
                                       "Lift", "Lifts", "Huts/Gr\xc3\xbcne Alm", "Huts", "", "Z"};
  // After each path is added, every text answers as the scan of the paths
  // added so far.
  FirstPrefixIndex index;
  std::vector<std::string> added;
  // The checks run before each add, so the first round covers the empty index, and the state with
  // all seven paths is left to the lines after the loop.
  for (const std::string& path : paths) {
    for (const std::string& text : texts) {
      EXPECT_EQ(scanned(added, text), index.firstPrefixOf(text)) << added.size() << " paths, " << text;
      EXPECT_EQ(std::find(added.begin(), added.end(), text) != added.end(), index.contains(text))
          << added.size() << " paths, " << text;
    }
    index.add(path);
    added.push_back(path);
  }
  EXPECT_EQ(added, index.paths());
  EXPECT_EQ(1u, index.firstPrefixOf("Ski/Blue/Night"));
  EXPECT_EQ(0u, index.firstPrefixOf("Ski/Blue2"));
  // Only the empty path, added last at position 6, is a prefix of "Z".
  EXPECT_EQ(6u, index.firstPrefixOf("Z"));
}

TEST(FirstPrefixIndex, ManyPathsAnswerAsTheScan) {
  FirstPrefixIndex index;
  std::vector<std::string> added;
  for (int i = 0; i < 3000; ++i) {
    // 7 and 3000 share no factor, so each number from 0 to 2999 comes up once, out of order. "Hut
    // 13" is taken at 859, "Hut 1" at 2143 and "Hut 130" at 2590, so the text "Shelters/Hut 130"
    // must answer 859.
    const std::string path = "Shelters/Hut " + std::to_string(i * 7 % 3000);
    index.add(path);
    added.push_back(path);
  }
  // Running to 3100 also asks for numbers that have no path of their own, which only a shorter
  // number can match.
  for (int i = 0; i < 3100; i += 13)
    for (const char* suffix : {"", "/Room", "0", " annex"}) {
      const std::string text = "Shelters/Hut " + std::to_string(i) + suffix;
      EXPECT_EQ(scanned(added, text), index.firstPrefixOf(text)) << text;
      EXPECT_EQ(std::find(added.begin(), added.end(), text) != added.end(), index.contains(text)) << text;
    }
}
