/*
 * Checks when startDeepsearch turns a dataset's INI settings into a manager and when it returns
 * null. A helper supplies a full set of accepted settings, from which the tests change or remove
 * single entries before looking at the returned pointer, the manager's account and the captured
 * log. A stub viewer without application or dataset is enough for a start. The tests own the
 * returned managers through unique_ptr, and the viewer has to outlive them.
 */
#include "app/DeepsearchStart.h"

#include "bridge/core/BridgeViewer.h"
#include "engine/foundation/ini/INIFile.h"
#include "partner/DeepsearchManager.h"

#include "tests/support/LogCapture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NoViewer : public qmlbridge::BridgeViewer {
public:
  QObject* viewerObject() override { return &m_object; }
  KorvaneApplication* heldKorvaneApplication() const override { return nullptr; }
  bool datasetReady() const override { return false; }
  void updatePickedEntity(int, int, qmlbridge::KorvaneEntity*) override {}
  qmlbridge::KorvaneEntity* pickedEntity() const override { return nullptr; }

private:
  QObject m_object;
};

INIFile partnerSettings(const char* serviceUrl, const char* siteUrl) {
  INIFile ini;
  ini.setString("DEEPSEARCH", "1");
  ini.setString("DEEPSEARCH_SERVICE_URL", serviceUrl);
  ini.setString("DEEPSEARCH_SERVICE_USER", "abcdefgh");
  ini.setString("DEEPSEARCH_SERVICE_PASSWORD", "s3cret-pass");
  ini.setString("DEEPSEARCH_LOGIN_URL", siteUrl);
  return ini;
}

} // namespace

TEST(DeepsearchStartTest, OnlyADatasetThatAsksWithACompleteSafeAccountGetsAManager) {
  // Declared first, so it is destroyed after the managers below, which hold a pointer to it.
  NoViewer viewer;
  INIFile off;
  EXPECT_EQ(startDeepsearch(off, viewer, nullptr), nullptr);

  std::unique_ptr<pistora::DeepsearchManager> manager(
      startDeepsearch(partnerSettings("https://service.example.org", "https://www.example.org"), viewer, nullptr));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->viewer(), &viewer);
  EXPECT_EQ(manager->account().serviceUser, "abcdefgh");

  // The capture begins after the two earlier starts, so the counts of 2 cover just the failing
  // ones below: one with nothing but the switch set, one with a service address in plain HTTP.
  testsupport::LogCapture capture;
  INIFile incomplete;
  incomplete.setString("DEEPSEARCH", "1");
  EXPECT_EQ(startDeepsearch(incomplete, viewer, nullptr), nullptr);
  EXPECT_EQ(startDeepsearch(partnerSettings("http://service.example.org", "https://www.example.org"), viewer, nullptr),
            nullptr);
  EXPECT_EQ(capture.count("partner module not started: "), 2u);
  // Both messages name this setting: the first start lacks it, the second has it with the wrong
  // scheme.
  EXPECT_EQ(capture.count("DEEPSEARCH_SERVICE_URL"), 2u);
  EXPECT_EQ(capture.count("s3cret"), 0u);

  // A partner site in plain HTTP switches off the log-in alone.
  std::unique_ptr<pistora::DeepsearchManager> plainSite(
      startDeepsearch(partnerSettings("https://service.example.org", "http://www.example.org"), viewer, nullptr));
  ASSERT_NE(plainSite, nullptr);
  EXPECT_FALSE(plainSite->logInProblem().isEmpty());
  EXPECT_TRUE(manager->logInProblem().isEmpty());
  // Still 2, because the start with the plain HTTP site gave a manager and logged no failure.
  EXPECT_EQ(capture.count("partner module not started: "), 2u);
}

// The service password may be left out (the partner's published one is
// the default); every other setting must be there, and a start that fails
// says which one is missing or wrong, never the password.
TEST(DeepsearchStartTest, TheServicePasswordHasADefaultAndAFailedStartNamesTheSetting) {
  NoViewer viewer;
  INIFile withoutPassword = partnerSettings("https://service.example.org", "https://www.example.org");
  withoutPassword.deleteParam("DEEPSEARCH_SERVICE_PASSWORD");
  std::unique_ptr<pistora::DeepsearchManager> manager(startDeepsearch(withoutPassword, viewer, nullptr));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->account().servicePassword, "!quarrytin7kb5hsol!");

  // A missing key and an empty one are separate cases. For the password they differ in outcome:
  // missing falls back to the default, empty makes the start fail.
  const struct {
    const char* setting;
    const char* value; // nullptr: left out
  } cases[] = {{"DEEPSEARCH_SERVICE_USER", nullptr},
               {"DEEPSEARCH_SERVICE_USER", ""},
               {"DEEPSEARCH_SERVICE_URL", nullptr},
               {"DEEPSEARCH_SERVICE_URL", "http://service.example.org"},
               {"DEEPSEARCH_LOGIN_URL", nullptr},
               {"DEEPSEARCH_LOGIN_URL", "not an address"},
               {"DEEPSEARCH_SERVICE_PASSWORD", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + "=" + (c.value ? c.value : "(none)"));
    INIFile ini = partnerSettings("https://service.example.org", "https://www.example.org");
    // Without a configured password the default is in use, so the last check of the loop can tell
    // whether the default reaches the log. The final case then sets the key again, to an empty
    // text.
    ini.deleteParam("DEEPSEARCH_SERVICE_PASSWORD");
    if (c.value)
      ini.setString(c.setting, c.value);
    else
      ini.deleteParam(c.setting);
    testsupport::LogCapture capture;
    EXPECT_EQ(startDeepsearch(ini, viewer, nullptr), nullptr);
    EXPECT_EQ(capture.count("partner module not started: "), 1u);
    EXPECT_EQ(capture.count(c.setting), 1u);
    EXPECT_EQ(capture.count("quarrytin"), 0u);
  }
}
