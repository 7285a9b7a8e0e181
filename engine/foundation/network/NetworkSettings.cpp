/*
 * Defines the stall time-out setting: default 60 seconds, range 0 to 86400.
 */
#include "engine/foundation/network/NetworkSettings.h"

ini_parameters::IniParameter<int> SETTING_NETWORK_TRANSFER_STALL_TIMEOUT(
    "NETWORK/TRANSFER_STALL_TIMEOUT", 60, ini_parameters::MinMaxValidator(0, 24 * 3600));
