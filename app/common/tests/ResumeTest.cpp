// The resume files: "resume.cfg" (command-line lines, consumed) and the older
// "laststartup.cfg" (XML) it falls back to.

#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

const std::string kConfigsUrl = "https://update.korvane.example/update_2.0/public/configs/";

class ResumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    GlobalConfig::instance()->configDownloadUrl = kConfigsUrl;
    GlobalConfig::instance()->applicationDataPath = m_dir.path().string();
    const char* argv[] = {"korvane", "--resume", "--remote", "cli", "--configuration-file", "/cli.cfg",
                          "--region-name", "Cli"};
    m_options.parse(8, argv);
  }
  fs::path resume() const { return m_dir / "resume.cfg"; }
  fs::path old() const { return m_dir / "laststartup.cfg"; }

  testsupport::TempDir m_dir;
  StartupOptions m_options;
};

} // namespace

TEST_F(ResumeTest, ResumeFileReplacesTheCommandLineAndIsConsumed) {
  m_dir.write("resume.cfg", "--remote\nalps\n--region-index=4\n");
  m_dir.write("laststartup.cfg", "<options><branding>beta</branding></options>");
  m_options.load(true);
  const auto& s = m_options.state();
  EXPECT_EQ(s.dataset.remoteUrl.value_or(""), kConfigsUrl + "alps/");
  EXPECT_EQ(s.dataset.regionIndex, 4u);
  EXPECT_FALSE(s.dataset.configurationFile);
  EXPECT_FALSE(s.dataset.regionName);
  EXPECT_FALSE(s.resume);
  EXPECT_EQ(m_options.arguments(), (std::vector<std::string>{"--remote", "alps", "--region-index=4"}));
  EXPECT_FALSE(fs::exists(resume()));
  EXPECT_TRUE(fs::exists(old()));

  // Kept when not asked to delete; a CR stays part of its line.
  m_dir.write("resume.cfg", "--remote=alps\r\n");
  m_options.load(false);
  EXPECT_EQ(m_options.arguments(), std::vector<std::string>{"--remote=alps\r"});
  EXPECT_TRUE(fs::exists(resume()));
}

TEST_F(ResumeTest, WithoutResumeFileTheOldFileSetsTheDataset) {
  m_dir.write("laststartup.cfg", "<options><branding>beta</branding></options>");
  m_options.load(true);
  const auto& s = m_options.state();
  EXPECT_EQ(s.dataset.remoteUrl.value_or(""), kConfigsUrl + "beta/");
  EXPECT_EQ(s.dataset.regionIndex, 0u);
  EXPECT_EQ(s.dataset.configurationFile.value_or("<absent>"), "");
  EXPECT_EQ(s.dataset.regionName.value_or(""), "Cli"); // not named by the file: kept
  EXPECT_TRUE(s.resume);
  EXPECT_FALSE(fs::exists(old()));
}

TEST_F(ResumeTest, OldFileFields) {
  struct Case {
    std::string xml, remote;
    std::uint32_t index;
    std::string configuration;
  };
  const std::vector<Case> cases = {
      {"<options><remoteName>alps</remoteName><branding>beta</branding><region-index>7</region-index>"
       "<configuration-file>/d/x.cfg</configuration-file></options>",
       kConfigsUrl + "alps/", 7, "/d/x.cfg"},
      {"<options><region-index>x7</region-index></options>", "", 0, ""},
      {"<options><region-index>-1</region-index></options>", "", 0, ""},
  };
  for (const auto& c : cases) {
    m_dir.write("laststartup.cfg", c.xml);
    StartupOptions options;
    options.load(false);
    EXPECT_EQ(options.state().dataset.remoteUrl.value_or("<absent>"), c.remote) << c.xml;
    EXPECT_EQ(options.state().dataset.regionIndex, c.index) << c.xml;
    EXPECT_EQ(options.state().dataset.configurationFile.value_or("<absent>"), c.configuration) << c.xml;
  }
}

TEST_F(ResumeTest, BrokenFilesFallBackOrChangeNothing) {
  // A resume file that does not parse falls back to the old file and stays.
  m_dir.write("resume.cfg", "--region-index\nabc\n");
  m_dir.write("laststartup.cfg", "<options><remoteName>alps</remoteName></options>");
  m_options.load(true);
  EXPECT_EQ(m_options.state().dataset.remoteUrl.value_or(""), kConfigsUrl + "alps/");
  EXPECT_EQ(m_options.state().dataset.regionName.value_or(""), "Cli");
  EXPECT_TRUE(fs::exists(resume()));
  EXPECT_FALSE(fs::exists(old()));

  // A malformed old file, and no files at all: nothing changes.
  for (const std::string xml : {"<options><remoteName>alps</options>", "\x01\x02", ""}) {
    fs::remove(resume());
    m_dir.write("laststartup.cfg", xml);
    StartupOptions options;
    options.load(true);
    EXPECT_FALSE(options.state().dataset.remoteUrl) << xml;
    EXPECT_EQ(options.state().dataset.regionIndex, 0xFFFFFFFFu);
  }
  fs::remove(old());
  m_options.load(true);
  EXPECT_EQ(m_options.state().dataset.regionName.value_or(""), "Cli");
}
