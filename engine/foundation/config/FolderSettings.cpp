/*
 * Defines the descriptors through which PathConfig and other readers look up folders and names in
 * the dataset configuration. The first argument is the key and the second, where given, the
 * default. Relative search folders are resolved against the dataset's base path when PathConfig
 * registers them.
 */
#include "engine/foundation/config/FolderSettings.h"

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_IMAGE_DIR("IMAGE_DIR", "images");
const IniParameter<std::string> SETTING_TERRAIN_DIR("TERRAIN_DIR", "terrain");
const IniParameter<std::string> SETTING_FONT_DIR("FONT_DIR", "fonts");
const IniParameter<std::string> SETTING_HTML_DIR("HTML_DIR", "html_img/html");
const IniParameter<std::string> SETTING_SHAPE_DIR("SHAPE_DIR", "shapes");
const IniParameter<std::string> SETTING_OVERVIEW_MAP_DIR("OVERVIEW_MAP_DIR", "terrain");
const IniParameter<std::string> SETTING_MESH_DIR("MESH_DIR", "mesh");
// PathConfig registers "." as the base path itself.
const IniParameter<std::string> SETTING_CADMESH_DIR("CADMESH_DIR", ".");
const IniParameter<std::string> SETTING_DATA_CACHE_PATH("DATA_CACHE_PATH");
// Only the last component counts: the default gives netcache/netcache and persistents/netcache
// below the application's cache folder.
const IniParameter<std::string> SETTING_NETWORK_DISKCACHE_PATH("NETWORK/DISKCACHE_PATH", "netcache");
const IniParameter<std::string> SETTING_NETWORK_DATASET_PERSISTENTS("NETWORK/DATASET_PERSISTENTS", "persistent");
const IniParameter<std::string> SETTING_BASE_DIR("BASE_DIR", ".");
const IniParameter<std::string> SETTING_REGISTRY_VENDOR("REGISTRY_VENDOR", "Altiplex");
const IniParameter<std::string> SETTING_REGISTRY_APPNAME("REGISTRY_APPNAME", "KorvaneVis");
const IniParameter<std::string> SETTING_PACKAGENAME("PACKAGENAME");
const IniParameter<std::string> SETTING_SUPPORTED_LANGUAGES("SUPPORTED_LANGUAGES", "de, en, it");
