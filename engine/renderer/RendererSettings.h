#pragma once
// Settings of the renderer service and of its streamed collections. Keys
// have no section part unless named; the global for a key is SETTING_ +
// key. Some have no reader; they keep their keys and defaults so that
// configurations setting them stay valid. The proxy keys, the cache and
// persistent folders, DEFAULT_REGIONNAME and TERRAIN_MINLEVEL live with the
// foundation's settings.

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/math/Vector.h"

#include <string>

// ---- the renderer ----
extern const ini_parameters::IniParameter<std::string> SETTING_SKYBOX_IMAGE; // list, no default
extern const ini_parameters::IniParameter<Vector4<float>> SETTING_USER_TRACK_COLOR;
extern const ini_parameters::IniParameter<Vector4<float>> SETTING_USER_TRACK_HIGHLIGHT_COLOR;
extern const ini_parameters::IniParameter<float> SETTING_USER_TRACK_EXTRUSION_HEIGHT;
extern const ini_parameters::IniParameter<float> SETTING_USER_TRACK_EXTRUSION_WIDTH;
extern const ini_parameters::IniParameter<float> SETTING_USER_TRACK_FADE_DISTANCE;
extern const ini_parameters::IniParameter<float> SETTING_USER_TRACK_CULL_DISTANCE;
extern const ini_parameters::IniParameter<bool> SETTING_USER_TRACK_ENABLE_SIMPLIFICATION;
extern const ini_parameters::IniParameter<std::string> SETTING_LINKFILE;          // no default
extern const ini_parameters::IniParameter<bool> SETTING_LINKFILE_ENCRYPTED;
extern const ini_parameters::IniParameter<std::string> SETTING_TERRAIN_NAME;      // list, no default
extern const ini_parameters::IniParameter<bool> SETTING_TERRAIN_DATASET_ENCRYPTED; // also a list
extern const ini_parameters::IniParameter<std::string> SETTING_LODMESH_NAME;      // no default
extern const ini_parameters::IniParameter<std::string> SETTING_CADMESH_MESHFILE;  // no default
extern const ini_parameters::IniParameter<std::string> SETTING_CADMESH_TEXTUREFILE; // no default
extern const ini_parameters::IniParameter<std::string> SETTING_TERRAIN_MESHES;    // list
extern const ini_parameters::IniParameter<std::string> SETTING_TERRAIN_INSTANCED_MESHES; // list
extern const ini_parameters::IniParameter<float> SETTING_MIN_NEAR_PLANE;
extern const ini_parameters::IniParameter<std::string> SETTING_ALTERNATIVE_FONT;  // list, no default
extern const ini_parameters::IniParameter<unsigned int> SETTING_FIXED_FONT_SIZE;
extern const ini_parameters::IniParameter<float> SETTING_USER_POSITION_MARKER_SIZE;
extern const ini_parameters::IniParameter<float> SETTING_USER_POSITION_MARKER_MIN_SIZE;
extern const ini_parameters::IniParameter<Vector4<float>> SETTING_USER_POSITION_MARKER_COLOR;
extern const ini_parameters::IniParameter<Vector4<float>> SETTING_TERRAIN_HEIGHT_MARKER_COLOR;
extern const ini_parameters::IniParameter<Vector4<float>> SETTING_USER_POSITION_MARKER_INACTIVE_COLOR;
extern const ini_parameters::IniParameter<std::string> SETTING_USER_POSITION_MARKER_ICON;
extern const ini_parameters::IniParameter<float> SETTING_VERTICAL_FOV;
extern const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_TEXTURE_CHANNEL;
extern const ini_parameters::IniParameter<bool> SETTING_ONLY_SYNC_ONCE_PER_DAY;
extern const ini_parameters::IniParameter<float> SETTING_MINIMUM_ICON_HEIGHT_FACTOR;
extern const ini_parameters::IniParameter<std::string> SETTING_DATASET_BBNAME;

// ---- the streamed collections ----
extern const ini_parameters::IniParameter<bool> SETTING_NETWORK_ACTIVE;
extern const ini_parameters::IniParameter<bool> SETTING_NETWORK_HTTP_PROTOCOL;
extern const ini_parameters::IniParameter<bool> SETTING_NETWORK_STATELESS_PROTOCOL;
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_SERVER_NAME;
extern const ini_parameters::IniParameter<int> SETTING_NETWORK_SERVER_PORT;
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_LANGUAGE_ID;
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_SERVER_COLLECTION_ID;
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_COLLECTION_PREFIX;
extern const ini_parameters::IniParameter<std::string> SETTING_FILE_STREAMING_INFO_URL; // no default
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_IGNORE_PERSISTENT_FILE; // list

// The terrain datasets a configuration names, as the renderer reads them:
// the names (every item of the list, empty ones too), one enciphered flag
// per name (a missing item takes the plain key's value) and the two mesh
// lists, one item per name.
struct TerrainDatasetSettings {
  std::vector<std::string> names;
  std::vector<bool> encrypted;
  std::vector<std::string> meshes;
  std::vector<std::string> instancedMeshes;

  static TerrainDatasetSettings read(const INIFile& configuration);
};
