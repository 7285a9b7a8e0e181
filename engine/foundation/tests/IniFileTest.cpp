/*
 * Feeds INI text to INIFile as streams, files and single lines and checks the resulting key map,
 * the typed and grouped reads, and the log. Section headers become a key prefix, as in S/KEY, and
 * values are stored with their ${...} references unresolved; each read resolves them before
 * converting to a type. A plain load replaces the store's content, while appendINI adds to it.
 * Reference and include cycles end in an error line instead of endless work. Log threshold,
 * numeric locale and working folder belong to the process, so tests that change them restore them.
 */
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

using Params = std::map<std::string, std::string>;

namespace {

// Uses a new store for each text, so no key or list counter carries over from one table row to the
// next.
Params parse(const std::string& text) {
  INIFile store;
  std::istringstream in(text);
  EXPECT_TRUE(store.loadINI(in));
  return store.getParameters();
}

using foundationtest::CountingStore;

} // namespace

TEST(IniFile, LineSyntaxTable) {
  struct Case { const char* name; std::string text; Params expected; };
  // A key ending in an underscore takes its number from a counter kept under the ### key, starting
  // at 0: x becomes LIST_0, y becomes LIST_1, and the counter ends at 2. An explicit L_0 does not
  // move the counter, so the next L_ gets number 0 as well and overwrites it.
  const Case cases[] = {
      {"bom", "\xEF\xBB\xBFTOP = 1\n", {{"TOP", "1"}}},
      {"section and value with = and #", "[NET]\nHOST = a=b#c \n", {{"NET/HOST", "a=b#c"}}},
      {"GLOBAL returns to plain keys", "[S]\n[GLOBAL]\nA/B = q\n", {{"A/B", "q"}}},
      {"empty header returns too", "[S]\n[ ]\nK=v\n", {{"K", "v"}}},
      {"qualified key inside a section", "[S]\nT/U = z\n", {{"S/T/U", "z"}}},
      {"GLOBAL qualifier kept", "GLOBAL/X = 1\n", {{"GLOBAL/X", "1"}}},
      {"header without ]", "[OPEN\nK=1\n", {{"OPEN/K", "1"}}},
      {"text after ] ignored", "[S] trailing\nK=1\n", {{"S/K", "1"}}},
      {"auto numbering", "LIST_ = x\nLIST_ = y\n", {{"LIST_0", "x"}, {"LIST_1", "y"}, {"LIST_###", "2"}}},
      {"numbering in a section", "[S]\nL_=a\n", {{"S/L_0", "a"}, {"S/L_###", "1"}}},
      {"explicit item then numbered", "L_0 = a\nL_ = b\n", {{"L_0", "b"}, {"L_###", "1"}}},
      {"blanks stripped, inner kept", " \tKEY  A \t= \t va lue \t\r\n", {{"KEY  A", "va lue"}}},
      {"CRLF", "[S]\r\nA = 1\r\nB=2\r\n", {{"S/A", "1"}, {"S/B", "2"}}},
      {"comments and junk", "# c\n  # c2\n\n   \nno equals\n#!includeX\n# K=1\n", {}},
      {"hash later is text", "K = v # not a comment\n", {{"K", "v # not a comment"}}},
      {"empty value", "K =\n", {{"K", ""}}},
      {"last line without line feed", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"last wins", "A=1\nA=2\n", {{"A", "2"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse(c.text), c.expected) << c.name;
}

TEST(IniFile, ConflictWarnsOnlyWhenValuesDiffer) {
  testsupport::LogCapture capture;
  parse("A=1\nA=1\nA=2\n");
  EXPECT_EQ(capture.count(" [w 50] INIFile: conflicting entries, overwriting key A with value 2, old setting was 1"),
            1u);
  // Counts the word at any level, which proves that the repeated A=1 logged nothing.
  EXPECT_EQ(capture.count("conflicting"), 1u);
}

TEST(IniFile, UserSettingsKeptAside) {
  INIFile store;
  // Lines in this section are kept whole, trimmed at both ends, and need no equals sign; they do
  // not become parameters. The next header ends the section.
  std::istringstream in("[USER_SETTINGS]\n  first line \nK=v\n[OTHER]\nX=1\n");
  store.loadINI(in);
  EXPECT_EQ(store.getUserSettings(), (std::set<std::string>{"first line", "K=v"}));
  EXPECT_EQ(store.getParameters(), (Params{{"OTHER/X", "1"}}));
}

TEST(IniFile, LoadReplacesAppendAdds) {
  testsupport::TempDir dir;
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xBF
  // escape.
  const auto more = dir.write("more.ini", "\xEF\xBB\xBF" "B=2\nL_=x\n");
  CountingStore store;
  store.setString("OLD", "1");
  std::istringstream in("A=1\nL_=w\n");
  store.loadINI(in);
  EXPECT_EQ(store.loadedCalls, 1);
  EXPECT_FALSE(store.hasParam("OLD"));
  EXPECT_TRUE(store.appendINI(more.string()));
  EXPECT_EQ(store.loadedCalls, 1); // no hook after append
  EXPECT_EQ(store.getString("A"), "1");
  EXPECT_TRUE(store.hasParam("\xEF\xBB\xBF" "B")); // append keeps a byte-order mark
  EXPECT_EQ(store.getString("L_1"), "x"); // numbering goes on across loads
  EXPECT_FALSE(store.appendINI((dir / "missing.ini").string()));
}

TEST(IniFile, LoadFromPath) {
  testsupport::TempDir dir;
  const auto file = dir.write("c.ini", "K=v\n");
  CountingStore store;
  store.setString("OLD", "x");
  EXPECT_FALSE(store.loadINI((dir / "missing.ini").string(), false, ""));
  // A file that cannot be opened neither clears the store nor calls the loaded hook.
  EXPECT_TRUE(store.hasParam("OLD"));
  EXPECT_EQ(store.loadedCalls, 0);
  const int threshold = DEBUG_INFO_LEVEL;
  // Raised so that the level 100 information line gets through; the old value is put back once the
  // lines are counted.
  DEBUG_INFO_LEVEL = 100;
  std::size_t lines = 0;
  {
    testsupport::LogCapture capture;
    EXPECT_TRUE(store.loadINI(file.string(), false, "ignored"));
    lines = capture.count(" [i 100] Loading ini " + file.string());
  }
  DEBUG_INFO_LEVEL = threshold;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(store.getParameters(), (Params{{"K", "v"}}));
  EXPECT_EQ(store.loadedCalls, 1);
}

TEST(IniFile, SingleKeyOperations) {
  INIFile store;
  // A value set from code is stored as given; blanks are stripped only when a line is parsed.
  EXPECT_TRUE(store.setString("B", "  raw  "));
  EXPECT_EQ(store.getString("B"), "  raw  ");
  store.setString("A", "1");
  EXPECT_EQ(store.getKeys(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(store.deleteParam("A"));
  EXPECT_FALSE(store.deleteParam("A"));
  EXPECT_FALSE(store.hasParam("A"));
  EXPECT_EQ(INIFile::stripWhitespace(" \t x y \t\r"), "x y");
  EXPECT_EQ(INIFile::stripWhitespace(" \t\r"), "");
  // The slash in the value 1/2 does not count: only the key part is split, at its last slash, and
  // blanks inside the section name stay. A text without an equals sign names no section, as the
  // A/B case shows.
  EXPECT_EQ(INIFile::getSectionName(" NET / A / B = 1/2"), "NET / A");
  EXPECT_EQ(INIFile::getSectionName("GLOBAL/A=1"), "");
  EXPECT_EQ(INIFile::getSectionName("A/B"), "");
  EXPECT_EQ(INIFile::toString(-42), "-42");
}

TEST(IniFile, RevisionMovesOnWithEveryChangeOnly) {
  INIFile store;
  INIFile other;
  // Two new stores already differ, so a revision taken from one store does not match the other by
  // accident of both being fresh.
  EXPECT_NE(store.revision(), other.revision());
  struct Case {
    const char* what;
    std::function<void(INIFile&)> change;
  };
  // The changes run in this order on one store: the second needs the A set by the first, and
  // deleteParam needs it to be still there. Writing an equal value counts as a change too.
  const Case cases[] = {
      {"setString", [](INIFile& s) { s.setString("A", "1"); }},
      {"setString, same value", [](INIFile& s) { s.setString("A", "1"); }},
      {"deleteParam", [](INIFile& s) { s.deleteParam("A"); }},
      {"setGroup", [](INIFile& s) { s.setGroup("G", {"x", "y"}); }},
      {"parseLine", [](INIFile& s) {
         // The current section belongs to the caller, who passes it by reference from one line to
         // the next.
         std::string section;
         s.parseLine("B=2", section, false);
       }},
      {"loadINI", [](INIFile& s) {
         std::istringstream in("C=3\n");
         s.loadINI(in);
       }},
      {"copyParametersFrom", [&other](INIFile& s) { s.copyParametersFrom(other); }},
      {"assignment", [&other](INIFile& s) { s = other; }},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = store.revision();
    c.change(store);
    EXPECT_NE(store.revision(), before) << c.what;
  }
  const std::uint64_t settled = store.revision();
  store.setString("D", "4");
  const std::uint64_t written = store.revision();
  EXPECT_NE(written, settled);
  (void)store.getString("D");
  (void)store.get<float>("D");
  (void)store.getKeys();
  (void)store.hasParam("D");
  EXPECT_EQ(store.revision(), written);
  const INIFile copy(store);
  // A copy has the same content but a revision of its own, so equal content does not mean equal
  // revisions.
  EXPECT_NE(copy.revision(), store.revision());
}

TEST(IniFile, ReferencesTable) {
  INIFile store;
  std::istringstream in("Y=base\nX=${Y}/p\nK=Y\nN=${${K}}\nS=${ Y }\nM=a${MISSING}b\nU=${Y\nL=}x{\n"
                        "A=${B}${B}\nB=${C}\nC=c\n");
  store.loadINI(in);
  struct Case { const char* key; const char* expected; };
  // N resolves from the inside out: ${K} gives Y, and ${Y} gives base. Blanks inside the braces
  // are ignored, an unknown key yields nothing, and an unclosed reference stays as text. A uses B
  // twice, which is no cycle, so both uses expand to c.
  const Case cases[] = {
      {"X", "base/p"}, {"N", "base"}, {"S", "base"}, {"M", "ab"}, {"U", "${Y"}, {"L", "}x{"}, {"A", "cc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(store.getString(c.key), c.expected) << c.key;
  EXPECT_EQ(store.resolveReferences("${Y}${Y}"), "basebase");
  store.setString("Y", "changed"); // resolved at every read
  EXPECT_EQ(store.getString("X"), "changed/p");
  EXPECT_EQ(store.getString("ABSENT", "${Y}"), "${Y}"); // a default is not resolved
}

TEST(IniFile, OpenReferenceLimit) {
  INIFile store;
  std::string deep;
  for (int i = 0; i < 257; ++i)
    deep += "${";
  testsupport::LogCapture capture;
  EXPECT_EQ(store.resolveReferences(deep), deep); // 257 open is still fine
  EXPECT_EQ(capture.count("Maximum recursion depth reached..."), 0u);
  // The 258th opening passes the limit; the text still comes back unchanged, but one error line is
  // logged. The capture spans both calls, so the count of one below belongs to this call alone.
  EXPECT_EQ(store.resolveReferences(deep + "${x"), deep + "${x");
  EXPECT_EQ(capture.count(" [e] Maximum recursion depth reached..."), 1u);
}

TEST(IniFile, ReferenceCyclesEndWithOneErrorLine) {
  // The last two also branch: with two or three references per value, the work would multiply at
  // every level if only depth were limited. The first error therefore has to end the whole
  // expansion, which the count of one line checks.
  const char* cycles[] = {
      "A=${A}\n",
      "A=x${B}\nB=y${A}\n",
      "A=${A}${A}\n",
      "A=${B}${B}${B}\nB=${A}${A}${A}\n",
  };
  for (const char* text : cycles) {
    INIFile store;
    std::istringstream in(text);
    store.loadINI(in);
    testsupport::LogCapture capture;
    // The async policy is needed: a deferred call would make wait_for return deferred at once and
    // never ready.
    auto result = std::async(std::launch::async, [&store] { return store.getString("A"); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << text;
    result.get();
    EXPECT_EQ(capture.count(" [e] Maximum recursion depth reached..."), 1u) << text;
  }
}

TEST(IniFile, RunawayExpansionIsBounded) {
  std::string text;
  // Each key names the next one twice, so there is no cycle and the depth is only 40, yet K0 would
  // grow to 2^40 characters. A depth limit alone does not stop this; the size of the result must
  // be bounded, here to 2^20 bytes.
  for (int i = 0; i < 40; ++i)
    text += "K" + std::to_string(i) + "=${K" + std::to_string(i + 1) + "}${K" + std::to_string(i + 1) + "}\n";
  text += "K40=x\n";
  INIFile store;
  std::istringstream in(text);
  store.loadINI(in);
  testsupport::LogCapture capture;
  const std::string value = store.getString("K0");
  EXPECT_LE(value.size(), 1u << 20);
  EXPECT_EQ(capture.count(" [e] Maximum recursion depth reached..."), 1u);
}

TEST(IniFile, TypedReads) {
  INIFile store;
  std::istringstream in("I=20\nNEG= -7x\nF=2.5e1abc\nW=true\nTWO=2\nZERO=0\nV=(1, 2, 3)\nBIG=99999999999\n"
                        "REF=${I}\nU=-1\n");
  store.loadINI(in);
  // The stored 20 is clamped to the upper bound 10. Clamping applies to values found in the store,
  // not to the default.
  EXPECT_EQ(store.getInt("I", 5, 0, 10), 10);
  EXPECT_EQ(store.getInt("I", 50, 0, 10), 20); // default outside the range: unclamped
  EXPECT_EQ(store.getInt("MISSING", 50, 0, 10), 50);
  // Conversion takes the leading number and ignores the rest: -7x gives -7, and 2.5e1abc gives 25.
  EXPECT_EQ(store.getInt("NEG"), -7);
  EXPECT_EQ(store.getInt("W"), 0);
  // A number too large for int stops at the largest int instead of wrapping.
  EXPECT_EQ(store.getInt("BIG"), 2147483647);
  EXPECT_EQ(store.getInt("REF"), 20);
  EXPECT_EQ(store.getInt("MISSING"), 0);
  EXPECT_FLOAT_EQ(store.getFloat("F"), 25.0f);
  // The default stands in only for a missing key; a value that is present but not a number reads
  // as 0.
  EXPECT_FLOAT_EQ(store.getFloat("W", 3.0f), 0.0f);
  EXPECT_FLOAT_EQ(store.getFloat("MISSING", 3.0f), 3.0f);
  EXPECT_DOUBLE_EQ(store.getDouble("F"), 25.0);
  // Booleans are read as numbers, so the word true has no number in it and gives false, while 2
  // gives true because it is not zero.
  EXPECT_FALSE(store.getBool("W", true));
  EXPECT_TRUE(store.getBool("TWO", false));
  EXPECT_FALSE(store.getBool("ZERO", true));
  EXPECT_TRUE(store.getBool("MISSING", true));
  EXPECT_EQ(store.get<int>("I"), 20);
  // The negative value wraps modulo 2^32, so -1 becomes 4294967295.
  EXPECT_EQ(store.get<unsigned int>("U"), 4294967295u);
  EXPECT_EQ(store.get<double>("W"), 0.0);
  EXPECT_TRUE(store.get<bool>("TWO"));
  EXPECT_FALSE(store.get<bool>("W"));
  EXPECT_EQ(store.get<Vector3<float>>("V"), Vector3<float>(1, 2, 3));
  EXPECT_EQ(store.get<std::string>("REF"), "20");
  EXPECT_EQ(store.get<std::string>("MISSING", std::string("d")), "d");
  EXPECT_EQ(store.get<int>("MISSING"), 0);
}

TEST(IniFile, FloatReadsIgnoreTheProcessLocale) {
  INIFile store;
  store.setString("F", "1.5");
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string saved = previous ? previous : "C";
  // The German locale uses a comma as decimal sign, so a locale-dependent read of 1.5 would stop
  // at the dot and give 1. setlocale returns null when the locale is not installed, and the
  // fallback then uses the dot.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    setlocale(LC_NUMERIC, "C.UTF-8");
  EXPECT_DOUBLE_EQ(store.getDouble("F"), 1.5);
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(IniFile, Groups) {
  INIFile store;
  std::istringstream in("G_0=a\nG_1=${G_0}b\nG_3=d\nBARE=7\nN_0=1\nN_1=x\n");
  store.loadINI(in);
  // Reading counts up from G_0 and stops at the first missing number, so G_3 is not returned while
  // G_2 is absent.
  EXPECT_EQ(store.getGroup<std::string>("G"), (std::vector<std::string>{"a", "ab"}));
  // A plain key without a number reads as a group of one item, although hasGroup does not count it
  // as a group.
  EXPECT_EQ(store.getGroup<int>("BARE"), (std::vector<int>{7}));
  EXPECT_TRUE(store.getGroup<int>("NONE").empty());
  EXPECT_EQ(store.getGroup<int>("N"), (std::vector<int>{1, 0}));
  EXPECT_TRUE(store.hasGroup("G"));
  EXPECT_FALSE(store.hasGroup("BARE"));
  EXPECT_EQ(INIFile::getGroupItemName("G", 12), "G_12");
  // The shorter list also removes G_1; otherwise the old second item would still be read after p.
  store.setGroup("G", {"p"});
  EXPECT_EQ(store.getGroup<std::string>("G"), (std::vector<std::string>{"p"}));
  EXPECT_TRUE(store.hasParam("G_3")); // beyond the first gap: untouched
  store.setGroup("G", {"p", "q", "r", "s", "t"});
  // The new items fill G_0 to G_4, closing the gap and overwriting the old G_3.
  EXPECT_EQ(store.getGroup<std::string>("G").size(), 5u);
}

TEST(IniFile, IncludesRelativeToTheIncludingFile) {
  testsupport::TempDir dir;
  dir.write("conf/inc.ini", "INC=1\n[IS]\nX=2\n");
  dir.write("conf/sub/deep.ini", "DEEP=1\n#!include ../inc2.ini\n");
  dir.write("conf/inc2.ini", "INC2=1\n");
  // An include neither inherits nor changes the section of the file around it: INC stays a plain
  // key, and AFTER is in S although inc.ini ended in IS. The path ../inc2.ini starts from
  // conf/sub, so it leads to conf/inc2.ini, still inside the folder of main.ini.
  const auto main = dir.write("conf/main.ini", "[S]\n#!include inc.ini\nAFTER=1\n#!include sub/deep.ini\n");
  INIFile store;
  ASSERT_TRUE(store.loadINI(main.string(), false, ""));
  EXPECT_EQ(store.getParameters(),
            (Params{{"INC", "1"}, {"IS/X", "2"}, {"S/AFTER", "1"}, {"DEEP", "1"}, {"INC2", "1"}}));
}

TEST(IniFile, IncludesInCrlfFilesWork) {
  testsupport::TempDir dir;
  dir.write("inc.ini", "INC=1\r\n");
  // The carriage return must be cut from the include name too; a name that still had it would
  // match no file and be skipped without an error line.
  const auto main = dir.write("main.ini", "A=1\r\n#!include inc.ini\r\nB=2\r\n");
  INIFile store;
  ASSERT_TRUE(store.loadINI(main.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"A", "1"}, {"INC", "1"}, {"B", "2"}}));
}

TEST(IniFile, IncludeCyclesEndWithErrorLine) {
  testsupport::TempDir dir;
  const auto self = dir.write("self.ini", "A=1\n#!include self.ini\nB=2\n");
  dir.write("x.ini", "X=1\n#!include y.ini\n");
  dir.write("y.ini", "Y=1\n#!include x.ini\n");
  // The chain is top, x, y and x again; the second x is skipped because it is still being read.
  // Only the repeated include is dropped, and the lines after it are still parsed, as B in
  // self.ini shows.
  const auto top = dir.write("top.ini", "#!include x.ini\n");
  testsupport::LogCapture capture;
  INIFile store;
  ASSERT_TRUE(store.loadINI(self.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(capture.count(" [e] INIFile: include cycle, skipping self.ini"), 1u);
  ASSERT_TRUE(store.loadINI(top.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"X", "1"}, {"Y", "1"}}));
  EXPECT_EQ(capture.count(" [e] INIFile: include cycle, skipping x.ini"), 1u);
}

TEST(IniFile, IncludesOutsideTheConfigurationFolderAreRefused) {
  testsupport::TempDir dir;
  dir.write("secret.ini", "SECRET=1\n");
  // One include climbs out with a relative path and the other names an absolute one. Both lead to
  // an existing file, so its key is absent because of the refusal and not because nothing was
  // found.
  const auto main = dir.write("conf/main.ini", "#!include ../secret.ini\n#!include " +
                                                   (dir / "secret.ini").string() + "\nA=1\n");
  testsupport::LogCapture capture;
  INIFile store;
  ASSERT_TRUE(store.loadINI(main.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"A", "1"}}));
  EXPECT_EQ(capture.count(" [e] INIFile: include outside the configuration folder refused: "), 2u);
}

TEST(IniFile, IncludeNamesWithANulByteAreRefused) {
  testsupport::TempDir dir;
  dir.write("other.ini", "OTHER=1\n");
  const char text[] = "A=1\n#!include other.ini\0x\n#!include main.ini\0y\nB=2\n";
  // The size is given because a string built from the bare pointer would end at the first NUL. The
  // names before the NUL bytes exist in the folder, so cutting them there would include other.ini
  // or report a cycle.
  const auto main = dir.write("main.ini", std::string(text, sizeof text - 1));
  testsupport::LogCapture capture;
  INIFile store;
  ASSERT_TRUE(store.loadINI(main.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(capture.count(" [e] INIFile: include name with a NUL byte refused"), 2u);
}

TEST(IniFile, MissingIncludeIsSkipped) {
  testsupport::TempDir dir;
  const auto main = dir.write("main.ini", "#!include nothere.ini\nA=1\n");
  INIFile store;
  testsupport::LogCapture capture;
  ASSERT_TRUE(store.loadINI(main.string(), false, ""));
  EXPECT_EQ(store.getParameters(), (Params{{"A", "1"}}));
  // A missing include is no error: the load succeeds and logs no error line.
  EXPECT_TRUE(capture.errLines().empty());
}

TEST(IniFile, ReplacingParseLineDropsEarlierSectionKeys) {
  INIFile store;
  store.setString("S/OLD", "1");
  store.setString("S/L_###", "4");
  store.setString("T/K", "7");
  std::string section;
  // In replacing mode, the first mention of a section drops the keys it held before, list counters
  // included, so numbering starts afresh.
  EXPECT_TRUE(store.parseLine("[S]", section, true));
  EXPECT_EQ(section, "S");
  EXPECT_FALSE(store.hasParam("S/OLD"));
  EXPECT_FALSE(store.hasParam("S/L_###"));
  EXPECT_TRUE(store.parseLine("A=1", section, true));
  EXPECT_TRUE(store.parseLine("[S]", section, true)); // second header keeps the load's keys
  EXPECT_TRUE(store.hasParam("S/A"));
  std::string none;
  // Outside a section, the qualifier of the key itself names the section, so T loses its earlier
  // keys just as it would under a [T] header.
  EXPECT_TRUE(store.parseLine("T/NEW=2", none, true)); // named by a qualified key
  EXPECT_FALSE(store.hasParam("T/K"));
  EXPECT_TRUE(store.hasParam("T/NEW"));
  // This record of sections already replaced is what tells a repeated header from a first one.
  EXPECT_EQ(store.getLoadedSections(), (std::set<std::string>{"S", "T"}));
}

TEST(IniFile, InstanceIsOneStoreForAllThreads) {
  std::vector<std::future<INIFile*>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, [] { return INIFile::instance(); }));
  // The main thread calls too while the tasks may still be running, so the first use can happen on
  // several threads at once.
  INIFile* first = INIFile::instance();
  for (auto& c : calls)
    EXPECT_EQ(c.get(), first);
}

TEST(IniFile, ReadersRunWhileAStoreIsReplaced) {
  INIFile published;
  published.setString("K", "0");
  INIFile source;
  source.setString("K", "1");
  source.setString("REF", "${K}");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      // An empty value here would mean that the reader saw the store cleared but not yet filled; a
      // replacement must appear as one step.
      const std::string value = published.getString("K");
      ASSERT_TRUE(value == "0" || value == "1") << value;
    }
  });
  // Each round publishes 1 by copying and then 0 by loading, so both ways of replacing the content
  // run against the reader.
  for (int i = 0; i < 200; ++i) {
    published.copyParametersFrom(source);
    std::istringstream in("K=0\n");
    published.loadINI(in);
  }
  // Must come before join, since the reader loops until it sees the flag.
  stop = true;
  reader.join();
  // The last load left only K, so REF has to come from this copy, and it resolves against the K
  // that came with it.
  published.copyParametersFrom(source);
  EXPECT_EQ(published.getString("REF"), "1");
}

TEST(IniFile, CopiesAreIndependent) {
  INIFile a;
  a.setString("K", "1");
  INIFile b(a);
  b.setString("K", "2");
  INIFile c;
  c = b;
  EXPECT_EQ(a.getString("K"), "1");
  EXPECT_EQ(c.getString("K"), "2");
}

TEST(IniFile, StreamIncludesAreRelativeToTheWorkingFolder) {
  testsupport::TempDir dir;
  testsupport::TempDir outside;
  dir.write("inc.ini", "INC=1\n");
  const auto elsewhere = outside.write("x.ini", "X=1\n");
  const auto saved = boost::filesystem::current_path();
  // A stream has no folder of its own, so the working folder both anchors relative includes and
  // bounds what may be included. It is shared by the whole process and is set back before the
  // checks and before the temporary folder goes away.
  boost::filesystem::current_path(dir.path());
  INIFile store;
  std::istringstream in("#!include inc.ini\n#!include " + elsewhere.string() + "\n");
  testsupport::LogCapture capture;
  store.loadINI(in);
  const std::size_t refused = capture.count("include outside the configuration folder refused");
  boost::filesystem::current_path(saved);
  EXPECT_EQ(store.getParameters(), (Params{{"INC", "1"}}));
  EXPECT_EQ(refused, 1u);
}
