#pragma once
// Settings of the main configuration that belong to the regions.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

// NAME of the region activated at start when the start-up names none.
extern const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_REGION;
// Comma-separated country codes in the order the interface lists them.
extern const ini_parameters::IniParameter<std::string> SETTING_DYNAMIC_REGIONS_COUNTRY_ORDER;
