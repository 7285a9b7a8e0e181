/*
 * Defines the region settings, each tying a key of the configuration to the value given beside it.
 */
#include "engine/regions/RegionSettings.h"

const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_REGION("DEFAULT_REGION", "");
const ini_parameters::IniParameter<std::string> SETTING_DYNAMIC_REGIONS_COUNTRY_ORDER("DYNAMIC_REGIONS/COUNTRY_ORDER",
                                                                                      "de,at,ch,it");
