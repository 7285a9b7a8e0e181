// The interface settings and their reads through the splash service.

#include "engine/foundation/config/InterfaceSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/registry/Image.h"
#include "engine/foundation/services/SplashScreenAPI.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Answers getParameter from a table; nothing else is used.
class TableSplash : public SplashScreenAPI {
public:
  explicit TableSplash(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
  bool waitForSplashEvent(EventType&) override { return false; }
  EventType waitForSplashEvent() override { return Error; }
  float getProgress() override { return 0; }
  std::string getLastMessage() override { return {}; }
  std::shared_ptr<Image> getLastImage() override { return {}; }
  // A missing key and a key with an empty value look the same to the caller, as both give an empty
  // string. Code that reads through this interface can therefore only treat empty as missing.
  std::string getParameter(const std::string& key) override {
    auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
  }
  bool executeOpenGLThreadCallback() override { return false; }

private:
  std::map<std::string, std::string> m_values;
};

} // namespace

TEST(InterfaceSettings, KeysAndDefaults) {
  const struct {
    // Points at the shared setting objects, so the table checks these themselves and not copies.
    const ini_parameters::IniParameter<std::string>* setting;
    std::string key;
    std::string value;
  } cases[] = {
      {&SETTING_SPLASHSCREEN_QML_COMPONENT, "SPLASHSCREEN/QML_COMPONENT", "qrc:/qml/SplashScreen.qml"},
      {&SETTING_SPLASHSCREEN_LOADSCREEN, "SPLASHSCREEN/LOADSCREEN", "qrc:/qml/images/ax3d_background.jpg"},
      {&SETTING_SPLASHSCREEN_SPLASH, "SPLASHSCREEN/SPLASH", "qrc:/qml/images/splashscreen_generic.jpg"},
      {&SETTING_UI_COMPONENT, "UI_COMPONENT", "qrc:/qml/default/DefaultUI.qml"},
      {&SETTING_DISPLAY_NAME, "DISPLAY_NAME", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.setting->getKey(), c.key);
    EXPECT_EQ(c.setting->getDefault(), c.value);
  }
  // These two stay out of the table: the first holds a bool, and the second has no default, so
  // getDefault would throw.
  EXPECT_EQ(SETTING_DEEPSEARCH.getKey(), "DEEPSEARCH");
  EXPECT_FALSE(SETTING_DEEPSEARCH.getDefault());
  EXPECT_EQ(SETTING_APPLICATION_ICON.getKey(), "APPLICATION_ICON");
  EXPECT_FALSE(SETTING_APPLICATION_ICON.hasDefault());
}

TEST(InterfaceSettings, DatasetConfigurationReads) {
  INIFile store;
  // Nothing is stored yet, so the results come from the declared defaults. An empty default, as
  // for the display name, still counts as one; the icon has none at all and throws.
  EXPECT_FALSE(store.get(SETTING_DEEPSEARCH));
  EXPECT_EQ(store.get(SETTING_DISPLAY_NAME), "");
  try {
    store.get(SETTING_APPLICATION_ICON);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no default value available for INI parameter 'APPLICATION_ICON'");
  }
  store.setString("DEEPSEARCH", "1");
  EXPECT_TRUE(store.get(SETTING_DEEPSEARCH));
  store.setString("DEEPSEARCH", "true");
  // The unreadable value is reported and not replaced by the default false.
  EXPECT_THROW(store.get(SETTING_DEEPSEARCH), std::runtime_error);
}

TEST(InterfaceSettings, SplashSettingsFallBackToTheirDefaults) {
  // Starts as false, so the check after the first call proves that the function set it.
  bool empty = false;
  // Without a splash service the declared default is returned and the flag reports that nothing
  // was configured.
  EXPECT_EQ(interface_settings::readSplashSetting(nullptr, SETTING_SPLASHSCREEN_SPLASH, &empty),
            "qrc:/qml/images/splashscreen_generic.jpg");
  EXPECT_TRUE(empty);

  TableSplash splash({{"SPLASHSCREEN/SPLASH", "qrc:/x.jpg"}, {"SPLASHSCREEN/QML_COMPONENT", ""}});
  EXPECT_EQ(interface_settings::readSplashSetting(&splash, SETTING_SPLASHSCREEN_SPLASH, &empty), "qrc:/x.jpg");
  // The flag was still true from the call before, so it must be written when a value is found as
  // well.
  EXPECT_FALSE(empty);
  // An empty value counts as missing.
  EXPECT_EQ(interface_settings::readSplashSetting(&splash, SETTING_SPLASHSCREEN_QML_COMPONENT, &empty),
            "qrc:/qml/SplashScreen.qml");
  EXPECT_TRUE(empty);
}

TEST(InterfaceSettings, LoadScreenOfTheStartRegion) {
  TableSplash withPlain({{"SPLASHSCREEN/LOADSCREEN_2", "qrc:/two.jpg"}, {"SPLASHSCREEN/LOADSCREEN", "qrc:/plain.jpg"}});
  TableSplash withoutPlain({{"SPLASHSCREEN/LOADSCREEN_2", "qrc:/two.jpg"}, {"SPLASHSCREEN/LOADSCREEN_3", ""}});
  // The lookup goes from the numbered key to the plain key to the declared default. With index 3,
  // withPlain has no numbered entry and gives plain.jpg; withoutPlain has an empty one, which
  // counts as missing, and no plain key either, so the default is left. A null service leads
  // straight to the default.
  const struct {
    SplashScreenAPI* splash;
    unsigned long index;
    std::string expected;
  } cases[] = {
      {&withPlain, 2, "qrc:/two.jpg"},
      {&withPlain, 3, "qrc:/plain.jpg"},
      {&withoutPlain, 3, "qrc:/qml/images/ax3d_background.jpg"},
      {nullptr, 2, "qrc:/qml/images/ax3d_background.jpg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(interface_settings::readLoadScreen(c.splash, c.index), c.expected) << c.index;
}
