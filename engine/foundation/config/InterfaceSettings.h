#pragma once
// Settings of the interface around the rendered terrain: the load screen,
// the dataset's QML interface, its name and icon, and the partner search.
// The three SPLASHSCREEN/ settings come from the dataset's start-up settings
// through the splash service; the others from the dataset configuration.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

class SplashScreenAPI;

extern const ini_parameters::IniParameter<std::string> SETTING_SPLASHSCREEN_QML_COMPONENT;
extern const ini_parameters::IniParameter<std::string> SETTING_SPLASHSCREEN_LOADSCREEN;
extern const ini_parameters::IniParameter<std::string> SETTING_SPLASHSCREEN_SPLASH;
extern const ini_parameters::IniParameter<std::string> SETTING_UI_COMPONENT;
extern const ini_parameters::IniParameter<bool> SETTING_DEEPSEARCH;
extern const ini_parameters::IniParameter<std::string> SETTING_DISPLAY_NAME;
// No default: the window icon changes only when the configuration has the key.
extern const ini_parameters::IniParameter<std::string> SETTING_APPLICATION_ICON;

namespace interface_settings {

// A start-up setting through the splash service: without a service, or when
// its text is empty or missing, the descriptor's default; otherwise the
// descriptor's conversion of the text. `wasEmpty`, when given, tells whether
// the text was empty.
std::string readSplashSetting(SplashScreenAPI* splash, const ini_parameters::IniParameter<std::string>& setting,
                              bool* wasEmpty = nullptr);

// The load screen's background for the start region `regionIndex`: the key
// with "_" and the index when its text is not empty, else the plain key.
std::string readLoadScreen(SplashScreenAPI* splash, unsigned long regionIndex);

} // namespace interface_settings
