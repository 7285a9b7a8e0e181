/*
 * Reads interface settings with a fallback to their defaults. A start-up text is asked from the
 * splash service by key; an empty one gives the descriptor's default, and the load screen tries a
 * region's own key before the plain one.
 */
#include "engine/foundation/config/InterfaceSettings.h"

#include "engine/foundation/services/SplashScreenAPI.h"

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_SPLASHSCREEN_QML_COMPONENT("SPLASHSCREEN/QML_COMPONENT",
                                                                   "qrc:/qml/SplashScreen.qml");
const IniParameter<std::string> SETTING_SPLASHSCREEN_LOADSCREEN("SPLASHSCREEN/LOADSCREEN",
                                                                "qrc:/qml/images/ax3d_background.jpg");
const IniParameter<std::string> SETTING_SPLASHSCREEN_SPLASH("SPLASHSCREEN/SPLASH",
                                                            "qrc:/qml/images/splashscreen_generic.jpg");
const IniParameter<std::string> SETTING_UI_COMPONENT("UI_COMPONENT", "qrc:/qml/default/DefaultUI.qml");
const IniParameter<bool> SETTING_DEEPSEARCH("DEEPSEARCH", false);
const IniParameter<std::string> SETTING_DISPLAY_NAME("DISPLAY_NAME", "");
const IniParameter<std::string> SETTING_APPLICATION_ICON("APPLICATION_ICON");

namespace interface_settings {

std::string readSplashSetting(SplashScreenAPI* splash, const IniParameter<std::string>& setting, bool* wasEmpty) {
  const std::string text = splash ? splash->getParameter(setting.getKey()) : std::string();
  // Reported apart from the result, because a default returned in its place hides that the text
  // was empty.
  if (wasEmpty)
    *wasEmpty = text.empty();
  if (text.empty())
    return setting.getDefault();
  return setting.getValue(text);
}

// Region 2 asks for SPLASHSCREEN/LOADSCREEN_2 first, then for SPLASHSCREEN/LOADSCREEN, whose
// default comes last.
std::string readLoadScreen(SplashScreenAPI* splash, unsigned long regionIndex) {
  bool empty = true;
  const std::string value =
      readSplashSetting(splash, SETTING_SPLASHSCREEN_LOADSCREEN.deriveArrayIndex(regionIndex), &empty);
  // Tests the flag and not the value, which may be a default.
  if (!empty)
    return value;
  return readSplashSetting(splash, SETTING_SPLASHSCREEN_LOADSCREEN);
}

} // namespace interface_settings
