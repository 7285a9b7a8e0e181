// The command line and links of the ax3d scheme, case by case.

#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <QUrl>

namespace {

// Ends in a slash, so the expected addresses below are this plus a dataset name and a closing
// slash, as in kBase + "alps/".
const std::string kBase = "https://update.korvane.example/update_2.0/public/configs/";

// Each test starts with the same download folder in GlobalConfig, a process-wide object, because
// the remote addresses that StartupOptions derives are checked against it.
class StartupOptionsTest : public ::testing::Test {
protected:
  void SetUp() override { GlobalConfig::instance()->configDownloadUrl = kBase; }

  // The pointers in argv lead into the strings of `arguments`, which is held by value and so
  // outlives the parse. "korvane" fills the place of the program name, so parse({}) passes an argc
  // of 1, not 0.
  static StartupOptions::State parse(std::vector<std::string> arguments) {
    std::vector<const char*> argv{"korvane"};
    for (const auto& a : arguments)
      argv.push_back(a.c_str());
    StartupOptions options;
    options.parse(static_cast<int>(argv.size()), argv.data());
    return options.state();
  }
  // Goes to parseUri directly, so the result holds only what the link says. A link without a
  // region leaves 0xFFFFFFFF here, where a parsed command line without one gives 0.
  static StartupOptions::DatasetState uri(const std::string& link) {
    return StartupOptions::parseUri(QUrl(QString::fromStdString(link)));
  }
};

// Keeps an absent address apart from an empty one, which is what a refused link derives to.
std::string remoteOf(const StartupOptions::State& s) { return s.dataset.remoteUrl.value_or("<absent>"); }

} // namespace

TEST_F(StartupOptionsTest, SwitchesAndDefaults) {
  const auto plain = parse({});
  EXPECT_FALSE(plain.resume || plain.offline || plain.devUtils || plain.terminateInstances || plain.keepWorkingDir);
  EXPECT_EQ(plain.dataset.regionIndex, 0u); // the option's default, not "none"
  EXPECT_FALSE(plain.dataset.remoteUrl);
  EXPECT_FALSE(plain.dataset.configurationFile);
  // Options that were never parsed still hold the "none" value; it is parse() that puts the
  // default 0 in its place.
  EXPECT_EQ(StartupOptions().state().dataset.regionIndex, 0xFFFFFFFFu);

  // Covers both ways to give a value, as the next word and after "=", and strews in words that
  // belong to no option. Those must not disturb the options around them.
  const auto all = parse({"--resume", "--offline", "--dev-utils", "--show-db-ids", "--terminate-instances", "-k",
                          "--region-name", "Nord", "--region-index=3", "bare", "--unknown", "x"});
  EXPECT_TRUE(all.resume && all.offline && all.devUtils && all.terminateInstances && all.keepWorkingDir);
  EXPECT_TRUE(all.dataset.showDbIds);
  EXPECT_EQ(all.dataset.regionName.value_or(""), "Nord");
  EXPECT_EQ(all.dataset.regionIndex, 3u);

  // A switch may carry a value of its own, so its mere presence does not mean true.
  EXPECT_FALSE(parse({"--offline=false"}).offline);
  EXPECT_TRUE(parse({"--keep-working-dir=1"}).keepWorkingDir);
}

TEST_F(StartupOptionsTest, DatasetSourcesAndWhichWins) {
  // Each of the three lines adds one more source to the one before, which shows the order: a
  // branding beats a remote name, and a link beats both.
  EXPECT_EQ(remoteOf(parse({"--remote", "alps"})), kBase + "alps/");
  EXPECT_EQ(remoteOf(parse({"--remote", "alps", "--branding", "beta"})), kBase + "beta/");
  EXPECT_EQ(remoteOf(parse({"--remote", "alps", "--branding", "beta", "--webstart", "ax3d://gamma"})),
            kBase + "gamma/");

  // The URI form replaces the whole dataset state, the token form only what it names.
  const auto uriForm = parse({"--configuration-file", "/data/a.cfg", "--webstart", "ax3d://alps"});
  EXPECT_FALSE(uriForm.dataset.configurationFile);
  // The link is kept as it was given, besides being applied to the dataset.
  EXPECT_EQ(uriForm.webstart, "ax3d://alps");
  const auto tokenForm = parse({"--configuration-file", "/data/a.cfg", "--webstart", "ax3d:remote/alps"});
  EXPECT_EQ(tokenForm.dataset.configurationFile.value_or(""), "/data/a.cfg");
  EXPECT_EQ(remoteOf(tokenForm), kBase + "alps/");
}

TEST_F(StartupOptionsTest, RelativeConfigurationFileIsResolvedWhereTheProgramStarted) {
  testsupport::TempDir dir;
  // The old working directory is back before the result is checked, so the path must have been
  // made absolute during the parse. The test creates no sub/region.cfg, so this must work without
  // the file being there.
  const auto saved = boost::filesystem::current_path();
  boost::filesystem::current_path(dir.path());
  const auto state = parse({"--configuration-file", "sub/region.cfg"});
  boost::filesystem::current_path(saved);
  EXPECT_EQ(state.dataset.configurationFile.value_or(""), (dir / "sub/region.cfg").string());
}

TEST_F(StartupOptionsTest, MalformedValuesThrow) {
  // 4294967296 is 2^32, one more than a 32-bit index can hold, and must be refused rather than
  // wrap to 0. The last two lines end before the value their option needs.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--region-index", "abc"}, {"--region-index=4294967296"}, {"--offline=maybe"},
        {"--remote"}, {"--region-index"}}) {
    EXPECT_ANY_THROW(parse(bad)) << bad[0];
  }
}

TEST_F(StartupOptionsTest, LinksInUriForm) {
  struct Case {
    std::string link;
    std::string remote, regionName, token, sessionId, sessionName, track;
    std::uint32_t regionIndex;
    bool showDbIds;
  };
  // Stands for an optional without a value, in the table as well as in the comparisons, so an
  // empty string still counts as a difference.
  const std::string none = "<absent>";
  // The less obvious rows: "anonymous" counts as no token and no session id but stays as a session
  // name; the fragment "West" beats the region-name "Ost"; of two region indexes the last one, 5,
  // holds; an index that is no number gives 0, not "none"; show-db-ids is read as a number, so 2
  // is true while "yes" and an empty value are false; %C3%A9 is decoded to the two UTF-8 bytes of
  // one letter.
  const std::vector<Case> cases = {
      {"ax3d://alps", kBase + "alps/", none, none, none, none, none, 0xFFFFFFFFu, false},
      {"ax3d://alps?token=anonymous&sess_id=anonymous&sess_name=anonymous", kBase + "alps/", none, none, none,
       "anonymous", none, 0xFFFFFFFFu, false},
      {"ax3d://alps?token=t1&sess_id=s1&trackid=7&track=8", kBase + "alps/", none, "t1", "s1", none, "8",
       0xFFFFFFFFu, false},
      {"ax3d://alps?region-name=Ost#West", kBase + "alps/", "West", none, none, none, none, 0xFFFFFFFFu, false},
      {"ax3d://alps?region-index=2&region-index=5", kBase + "alps/", none, none, none, none, none, 5, false},
      {"ax3d://alps?region-index=abc", kBase + "alps/", none, none, none, none, none, 0, false},
      {"ax3d://alps?show-db-ids=", kBase + "alps/", none, none, none, none, none, 0xFFFFFFFFu, false},
      {"ax3d://alps?show-db-ids=2", kBase + "alps/", none, none, none, none, none, 0xFFFFFFFFu, true},
      {"ax3d://alps?show-db-ids=yes", kBase + "alps/", none, none, none, none, none, 0xFFFFFFFFu, false},
      {"ax3d://alps?region-name=Caf%C3%A9", kBase + "alps/", "Caf\xC3\xA9", none, none, none, none, 0xFFFFFFFFu,
       false},
  };
  for (const auto& c : cases) {
    const auto s = uri(c.link);
    EXPECT_EQ(s.remoteUrl.value_or(none), c.remote) << c.link;
    EXPECT_EQ(s.regionName.value_or(none), c.regionName) << c.link;
    EXPECT_EQ(s.token.value_or(none), c.token) << c.link;
    EXPECT_EQ(s.sessionId.value_or(none), c.sessionId) << c.link;
    EXPECT_EQ(s.sessionName.value_or(none), c.sessionName) << c.link;
    EXPECT_EQ(s.trackId.value_or(none), c.track) << c.link;
    EXPECT_EQ(s.regionIndex, c.regionIndex) << c.link;
    EXPECT_EQ(s.showDbIds, c.showDbIds) << c.link;
  }
}

TEST_F(StartupOptionsTest, RemoteUrlsOfLinks) {
  // A lone host is taken as the dataset name, but once a path follows, the host is dropped and the
  // path names the dataset. An empty expectation means the link is refused as a whole: a "." or
  // ".." segment is not resolved, and writing it as %2E%2E makes no difference.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ax3d:///alps", kBase + "alps/"},
      {"ax3d://alps", kBase + "alps/"},
      {"ax3d://alps/", kBase + "alps/"},
      {"ax3d:alps", kBase + "alps/"},
      {"ax3d:demo/alps", kBase + "demo/alps/"},
      // A path from the root still lies inside the configuration folder.
      {"ax3d:///demo/alps", kBase + "demo/alps/"},
      {"ax3d:////demo//alps", kBase + "demo//alps/"},
      // Host, user information and port of a link are not used.
      {"ax3d://other.example:8443/alps", kBase + "alps/"},
      {"ax3d://user:pw@other.example/demo/alps", kBase + "demo/alps/"},
      // No climbing out of the configuration folders.
      {"ax3d:///demo/../../alps", ""},
      {"ax3d:..", ""},
      {"ax3d:demo/%2E%2E/alps", ""},
      {"ax3d:///./alps", ""},
  };
  for (const auto& [link, expected] : cases)
    EXPECT_EQ(StartupOptions::deriveRemoteUrl(QUrl(QString::fromStdString(link))).toString().toStdString(), expected)
        << link;
  EXPECT_TRUE(StartupOptions::deriveRemoteUrl(QUrl("ax3d://a b@[x")).isEmpty());
  // parseUri keeps the failed address as present but empty. Were it absent, the broken link would
  // look like one that names no dataset at all.
  EXPECT_EQ(uri("ax3d://a b@[x").remoteUrl.value_or("<absent>"), "");
  // An empty name must give nothing, not the address of the configuration folder itself.
  EXPECT_EQ(StartupOptions::deriveRemoteUrlFromName(""), "");
  EXPECT_EQ(StartupOptions::deriveRemoteUrlFromName("demo/alps"), kBase + "demo/alps/");
}

TEST_F(StartupOptionsTest, ALinkFitsTheRunningDatasetWhenBothNameTheSameOrNeitherNamesOne) {
  StartupOptions::DatasetState remote, local, bare;
  // Three running states: one with a remote dataset, one with a local file and no remote address,
  // and one with neither. Only the first has a remoteUrl.
  remote.remoteUrl = kBase + "alps/";
  local.configurationFile = "/data/alps.cfg";
  // Started from a link that named no dataset.
  bare = uri("ax3d:///?region-name=Ost");
  const struct {
    const char* link;
    const StartupOptions::DatasetState* running;
    bool fits;
  } cases[] = {
      {"ax3d://alps?trackid=7", &remote, true},
      {"ax3d:///alps/?trackid=7", &remote, true},
      {"ax3d://dolomites?trackid=7", &remote, false},
      {"ax3d:///?trackid=7", &remote, false},
      // A local configuration file: links with parameters only reach it,
      // links naming a remote dataset do not.
      {"ax3d:///?trackid=7", &local, true},
      {"ax3d:?region-name=Ost", &local, true},
      {"ax3d://?token=t1", &local, true},
      {"ax3d://alps?trackid=7", &local, false},
      {"ax3d:///demo/../../alps", &local, false},
      {"ax3d:///?trackid=7", &bare, true},
      {"ax3d://alps?trackid=7", &bare, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartupOptions::linkFitsDataset(uri(c.link), *c.running), c.fits)
        << c.link << " on " << c.running->remoteUrl.value_or("<absent>");
}

TEST_F(StartupOptionsTest, LinksInTokenForm) {
  StartupOptions options;
  // %7C is an encoded "|", the separator, so this link holds three tokens: remote/alps, region=2
  // and region-name=Nord.
  options.parseWebstart("ax3d:remote/alps%7Cregion=2%7Cregion-name=Nord");
  EXPECT_EQ(remoteOf(options.state()), kBase + "alps/");
  EXPECT_EQ(options.state().dataset.regionIndex, 2u);
  EXPECT_EQ(options.state().dataset.regionName.value_or(""), "Nord");

  // Later tokens win; a region that is no number and unknown tokens change nothing.
  options.parseWebstart("ax3d:bundles/beta|region=x|region=-1|region=99999999999|whatever");
  EXPECT_EQ(remoteOf(options.state()), kBase + "beta/");
  // The 2 is left from the first link, since both calls work on the same object: "x", "-1" and
  // 99999999999, which exceeds 32 bits, are all passed over.
  EXPECT_EQ(options.state().dataset.regionIndex, 2u);

  StartupOptions untouched;
  // In the token form a dataset needs its prefix, such as remote/ or bundles/. The same text given
  // to deriveRemoteUrl does name the dataset alps.
  untouched.parseWebstart("ax3d:alps");
  EXPECT_FALSE(untouched.state().dataset.remoteUrl);
  EXPECT_EQ(untouched.state().dataset.regionIndex, 0xFFFFFFFFu);
}

TEST_F(StartupOptionsTest, OpenWebstartTakesOnlyItsScheme) {
  StartupOptions options;
  // The scheme is compared with its case. A refused link returns false and leaves the state as it
  // was.
  EXPECT_FALSE(options.openWebstart("AX3D://alps"));
  EXPECT_FALSE(options.openWebstart("http://x"));
  EXPECT_FALSE(options.state().dataset.remoteUrl);
  // True means that the scheme is the program's own, not that a dataset was named.
  EXPECT_TRUE(options.openWebstart("ax3d:"));
  EXPECT_FALSE(options.state().dataset.remoteUrl);
  EXPECT_TRUE(options.openWebstart("ax3d://alps?region-index=1"));
  EXPECT_EQ(remoteOf(options.state()), kBase + "alps/");
  EXPECT_EQ(options.state().dataset.regionIndex, 1u);
  // Unlike a parsed --webstart, a link opened this way is applied without being recorded in
  // `webstart`.
  EXPECT_TRUE(options.state().webstart.empty());
}

TEST_F(StartupOptionsTest, HelpersSplitAndName) {
  std::string name, directory;
  // The cut is at the last slash, which ends up in neither part. The name comes first among the
  // outputs, the directory second.
  StartupOptions::splitPath("a/b/c", name, directory);
  EXPECT_EQ(name, "c");
  EXPECT_EQ(directory, "a/b");
  StartupOptions::splitPath("plain", name, directory);
  EXPECT_EQ(name, "plain");
  // The directory still held "a/b" from the call before, so a path without a slash has to clear
  // it.
  EXPECT_EQ(directory, "");

  StartupOptions::State state;
  EXPECT_EQ(state.remoteName(), "");
  state.dataset.remoteUrl = kBase + "alps/";
  // The closing slash of the address must not make the last segment empty.
  EXPECT_EQ(state.remoteName(), "alps");
}

// Options that are not declared, "--help" and "--version" among them, and
// bare arguments change nothing: the state is the one the rest of the line
// gives.
TEST_F(StartupOptionsTest, UndeclaredOptionsAndBareArgumentsAreIgnored) {
  // Each entry is tried before and after a valid line. The bare link matters most: without
  // --webstart in front of it, it must not be opened.
  const std::vector<std::vector<std::string>> extras = {
      {"--help"},
      {"-h"},
      {"--version"},
      {"-v"},
      {"--bogus", "--other=2", "-x"},
      {"bare", "ax3d://alps"},
      // What a desktop hands to any Qt program.
      {"-platform", "offscreen", "-reverse", "-style", "fusion"},
  };
  const auto parsed = [](const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"korvane"};
    for (const auto& a : arguments)
      argv.push_back(a.c_str());
    StartupOptions options;
    options.parse(static_cast<int>(argv.size()), argv.data());
    return options.state();
  };
  // These values differ from the defaults, index 1 instead of 0 for one, so a line that was
  // dropped by mistake would show.
  const std::vector<std::string> rest = {"--offline", "--region-index", "1", "--remote", "alps"};
  const StartupOptions::State plain = parsed(rest);
  // Without this, two parses that both ignored everything would compare as equal.
  ASSERT_TRUE(plain.offline);
  for (const auto& extra : extras) {
    for (bool before : {true, false}) {
      std::vector<std::string> arguments = before ? extra : rest;
      const std::vector<std::string>& second = before ? rest : extra;
      arguments.insert(arguments.end(), second.begin(), second.end());
      SCOPED_TRACE(extra[0] + (before ? " before" : " after"));
      StartupOptions::State state;
      // `state` is declared outside because the macro wraps its statement in a scope of its own.
      ASSERT_NO_THROW(state = parsed(arguments));
      EXPECT_EQ(state.offline, plain.offline);
      EXPECT_EQ(state.dataset.regionIndex, plain.dataset.regionIndex);
      EXPECT_EQ(state.dataset.remoteUrl, plain.dataset.remoteUrl);
      EXPECT_FALSE(state.dataset.configurationFile);
      EXPECT_TRUE(state.webstart.empty());
    }
  }
}

// A line of many thousand options that are not the program's reads as the
// rest of it does; so do declared options among them, also abbreviated,
// with their values.
TEST_F(StartupOptionsTest, ALongRunOfUndeclaredOptionsIsReadAsTheRest) {
  std::vector<std::string> arguments;
  // Two of three words are distinct unknown long options; the multiples of 3 alternate between
  // "word" and "-x": 0 gives "word", 3 gives "-x", 6 gives "word".
  for (int i = 0; i < 80000; ++i)
    arguments.push_back(i % 3 ? "--u" + std::to_string(i) : (i % 2 ? "-x" : "word"));
  // "--rem" and "--of" are short for --remote and --offline. In the middle of the run they have
  // unknown words on both sides.
  arguments.insert(arguments.begin() + 40000, {"--rem", "alps", "--of"});
  arguments.insert(arguments.end(), {"--region-index", "2", "-k"});
  // The pointers are collected only after the last insertion, as growing the vector could move the
  // strings they lead to.
  std::vector<const char*> argv{"korvane"};
  for (const auto& a : arguments)
    argv.push_back(a.c_str());
  StartupOptions options;
  options.parse(static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(options.state().offline);
  EXPECT_TRUE(options.state().keepWorkingDir);
  EXPECT_EQ(options.state().dataset.regionIndex, 2u);
  EXPECT_EQ(remoteOf(options.state()), kBase + "alps/");
  // 80000 words plus the two groups of three make 80006; the program name is not counted among the
  // arguments.
  EXPECT_EQ(options.arguments().size(), arguments.size());
  // Undeclared options do not hide the fault of a declared one.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--bogus", "--remote"}, {"--re", "x", "--other"}, {"-x", "--region-index", "y"}}) {
    std::vector<const char*> bad{"korvane"};
    for (const auto& a : line)
      bad.push_back(a.c_str());
    // The faults are a --remote without a value, "--re", which fits --resume and --remote alike,
    // and an index that is no number.
    EXPECT_THROW(options.parse(static_cast<int>(bad.size()), bad.data()), std::exception) << line[0];
  }
}

// The menu entry runs "--webstart=%u", which without a link is an empty
// value: a start without one. The option without any value is malformed,
// and that reaches the caller like every other malformed value.
TEST_F(StartupOptionsTest, AnEmptyWebstartLinkIsAStartWithoutOneAndAMissingOneIsMalformed) {
  for (const std::vector<std::string>& line : {std::vector<std::string>{"--webstart="}, {"--webstart=", "--offline"}}) {
    SCOPED_TRACE(line.back());
    std::vector<const char*> argv{"korvane"};
    for (const auto& a : line)
      argv.push_back(a.c_str());
    StartupOptions options;
    ASSERT_NO_THROW(options.parse(static_cast<int>(argv.size()), argv.data()));
    EXPECT_TRUE(options.state().webstart.empty());
    EXPECT_FALSE(options.state().dataset.remoteUrl);
    // Only the second line has two words, and only that one contains --offline.
    EXPECT_EQ(options.state().offline, line.size() == 2);
  }
  // --webstart stands last in both lines, so no following word can be taken for its value.
  for (const std::vector<std::string>& line : {std::vector<std::string>{"--webstart"}, {"--offline", "--webstart"}}) {
    SCOPED_TRACE(line.front());
    std::vector<const char*> argv{"korvane"};
    for (const auto& a : line)
      argv.push_back(a.c_str());
    StartupOptions options;
    EXPECT_THROW(options.parse(static_cast<int>(argv.size()), argv.data()), std::exception);
  }
  // With its link, it takes the link.
  const char* argv[] = {"korvane", "--webstart", "ax3d://alps"};
  StartupOptions options;
  options.parse(3, argv);
  EXPECT_EQ(options.state().webstart, "ax3d://alps");
  EXPECT_EQ(remoteOf(options.state()), kBase + "alps/");
}
