#pragma once
// Settings of the HTTP transfer service.

#include "engine/foundation/ini/IniParameter.h"

// Seconds a transfer may move less than one byte per second before it fails
// as stalled, so that one silent peer can't hold up every later download;
// 0 switches the limit off. Read for each transfer.
extern ini_parameters::IniParameter<int> SETTING_NETWORK_TRANSFER_STALL_TIMEOUT;
