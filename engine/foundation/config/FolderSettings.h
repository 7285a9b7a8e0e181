#pragma once
// Folder settings of a dataset configuration, read by PathConfig. The search
// folders are lists: KEY_0, KEY_1, ... come before the plain KEY.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

extern const ini_parameters::IniParameter<std::string> SETTING_IMAGE_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_TERRAIN_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_FONT_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_HTML_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_OVERVIEW_MAP_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_MESH_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_CADMESH_DIR;
// No default: when set, the data cache folder.
extern const ini_parameters::IniParameter<std::string> SETTING_DATA_CACHE_PATH;
// Its last component names the dataset's disk cache and persistent folders;
// PathConfig::registerFolders overwrites it with the full disk cache folder.
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_DISKCACHE_PATH;
// Overwritten with the full persistent dataset folder.
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_DATASET_PERSISTENTS;
// The base path of the dataset, written by ConfigurationAPI.
extern const ini_parameters::IniParameter<std::string> SETTING_BASE_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_REGISTRY_VENDOR;
// Last component of the per-user data and cache folders.
extern const ini_parameters::IniParameter<std::string> SETTING_REGISTRY_APPNAME;
// No default: the middle component of the per-user data folder. Every
// configuration a PathConfig is made over must hold it.
extern const ini_parameters::IniParameter<std::string> SETTING_PACKAGENAME;
// Read by the languages service.
extern const ini_parameters::IniParameter<std::string> SETTING_SUPPORTED_LANGUAGES;
