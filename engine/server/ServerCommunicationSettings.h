#pragma once
// Settings of the web clients (sections SERVER_COMMUNICATION and
// SERVER_COMMUNICATION_VMS). The service addresses default to names under
// ".invalid", which never resolve: a build talks to a real service only when
// the dataset's configuration names it. Accounts and secrets have no default.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_MLT_HOST;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_USER;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_COMMUNITY_HOST_AUTH_PASSWORD;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_COMMUNITY_MODULE;
extern ini_parameters::IniParameter<int> SETTING_SERVER_COMMUNICATION_VMS_MIN_REGION_ID;
extern ini_parameters::IniParameter<int> SETTING_SERVER_COMMUNICATION_VMS_MAX_REGION_ID;
extern ini_parameters::IniParameter<int> SETTING_SERVER_COMMUNICATION_VMS_MIN_CIRCUIT_REGION_ID;
extern ini_parameters::IniParameter<int> SETTING_SERVER_COMMUNICATION_VMS_MAX_CIRCUIT_REGION_ID;
extern ini_parameters::IniParameter<unsigned int> SETTING_SERVER_COMMUNICATION_VMS_JSONS_UPDATE_INTERVAL;

// The partner log-in's account and shared secret: empty unless configured.
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_SEC_USER;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_MAGIC_KEY;

// The partner's information service and mobile site: base addresses (scheme
// and host) and the service's account. Neither the information service's
// address nor the account has a default: without the address the partner's
// clients fetch nothing.
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_INFO_BASE_URL;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_INFO_USER;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_INFO_PASSWORD;
extern ini_parameters::IniParameter<std::string> SETTING_SERVER_COMMUNICATION_VMS_MOBILE_BASE_URL;
