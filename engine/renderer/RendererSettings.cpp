/*
 * Defines the configuration keys of the renderer and its streamed collections as global constants,
 * each tying a key's text to a value type and, where a second argument stands, a default.
 * TerrainDatasetSettings::read uses four of them to turn the terrain lists into vectors matched by
 * index. The header has to stay included here: a const global is private to its source file unless
 * an extern declaration comes first, and other files could then not link to these.
 */
#include "engine/renderer/RendererSettings.h"

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_SKYBOX_IMAGE("SKYBOX_IMAGE");
// The terrain height marker further down has the same default colour under its own key, so
// changing one leaves the other as it is.
const IniParameter<Vector4<float>> SETTING_USER_TRACK_COLOR("USER_TRACK_COLOR",
                                                            Vector4<float>(0.4f, 0.42f, 1.0f, 1.0f));
const IniParameter<Vector4<float>>
    SETTING_USER_TRACK_HIGHLIGHT_COLOR("USER_TRACK_HIGHLIGHT_COLOR", Vector4<float>(1.0f, 1.0f, 0.0f, 1.0f));
const IniParameter<float> SETTING_USER_TRACK_EXTRUSION_HEIGHT("USER_TRACK_EXTRUSION_HEIGHT", 8.0f);
const IniParameter<float> SETTING_USER_TRACK_EXTRUSION_WIDTH("USER_TRACK_EXTRUSION_WIDTH", 10.0f);
// By default fading has the smaller distance, 400000 against 1000000 for culling. updateUserTrack
// passes these two on in the opposite order, cull first.
const IniParameter<float> SETTING_USER_TRACK_FADE_DISTANCE("USER_TRACK_FADE_DISTANCE", 400000.0f);
const IniParameter<float> SETTING_USER_TRACK_CULL_DISTANCE("USER_TRACK_CULL_DISTANCE", 1000000.0f);
const IniParameter<bool> SETTING_USER_TRACK_ENABLE_SIMPLIFICATION("USER_TRACK_ENABLE_SIMPLIFICATION", false);
const IniParameter<std::string> SETTING_LINKFILE("LINKFILE");
const IniParameter<bool> SETTING_LINKFILE_ENCRYPTED("LINKFILE_ENCRYPTED", false);
const IniParameter<std::string> SETTING_TERRAIN_NAME("TERRAIN_NAME");
// Read in two ways by TerrainDatasetSettings::read: as a single value, which becomes the fallback,
// and as a list with one flag per dataset.
const IniParameter<bool> SETTING_TERRAIN_DATASET_ENCRYPTED("TERRAIN_DATASET_ENCRYPTED", false);
const IniParameter<std::string> SETTING_LODMESH_NAME("LODMESH_NAME");
const IniParameter<std::string> SETTING_CADMESH_MESHFILE("CADMESH_MESHFILE");
const IniParameter<std::string> SETTING_CADMESH_TEXTUREFILE("CADMESH_TEXTUREFILE");
// The empty string is a real default here, unlike the keys above that are given no second argument
// at all.
const IniParameter<std::string> SETTING_TERRAIN_MESHES("TERRAIN_MESHES", "");
const IniParameter<std::string> SETTING_TERRAIN_INSTANCED_MESHES("TERRAIN_INSTANCED_MESHES", "");
const IniParameter<float> SETTING_MIN_NEAR_PLANE("MIN_NEAR_PLANE", 25.0f);
// initializeNewShapeRenderStage reads this as a list through its key text alone and hands it to
// the font renderer together with FIXED_FONT_SIZE.
const IniParameter<std::string> SETTING_ALTERNATIVE_FONT("ALTERNATIVE_FONT");
const IniParameter<unsigned int> SETTING_FIXED_FONT_SIZE("FIXED_FONT_SIZE", 35u);
const IniParameter<float> SETTING_USER_POSITION_MARKER_SIZE("USER_POSITION_MARKER_SIZE", 8.0f);
const IniParameter<float> SETTING_USER_POSITION_MARKER_MIN_SIZE("USER_POSITION_MARKER_MIN_SIZE", 12.0f);
const IniParameter<Vector4<float>>
    SETTING_USER_POSITION_MARKER_COLOR("USER_POSITION_MARKER_COLOR", Vector4<float>(0.9f, 0.8f, 0.15f, 1.0f));
const IniParameter<Vector4<float>>
    SETTING_TERRAIN_HEIGHT_MARKER_COLOR("TERRAIN_HEIGHT_MARKER_COLOR", Vector4<float>(0.4f, 0.42f, 1.0f, 1.0f));
const IniParameter<Vector4<float>> SETTING_USER_POSITION_MARKER_INACTIVE_COLOR(
    "USER_POSITION_MARKER_INACTIVE_COLOR", Vector4<float>(0.6f, 0.6f, 0.6f, 0.4f));
const IniParameter<std::string> SETTING_USER_POSITION_MARKER_ICON("USER_POSITION_MARKER_ICON",
                                                                  "icon_user_pos.png");
const IniParameter<float> SETTING_VERTICAL_FOV("VERTICAL_FOV", 60.0f);
const IniParameter<std::string> SETTING_DEFAULT_TEXTURE_CHANNEL("DEFAULT_TEXTURE_CHANNEL", "texturemap");
const IniParameter<bool> SETTING_ONLY_SYNC_ONCE_PER_DAY("ONLY_SYNC_ONCE_PER_DAY", false);
const IniParameter<float> SETTING_MINIMUM_ICON_HEIGHT_FACTOR("MINIMUM_ICON_HEIGHT_FACTOR", 0.25f);
const IniParameter<std::string> SETTING_DATASET_BBNAME("DATASET_BBNAME", "");

// The part before the slash belongs to the key; in the global's name the slash becomes an
// underscore, so NETWORK/ACTIVE is SETTING_NETWORK_ACTIVE.
const IniParameter<bool> SETTING_NETWORK_ACTIVE("NETWORK/ACTIVE", false);
const IniParameter<bool> SETTING_NETWORK_HTTP_PROTOCOL("NETWORK/HTTP_PROTOCOL", false);
const IniParameter<bool> SETTING_NETWORK_STATELESS_PROTOCOL("NETWORK/STATELESS_PROTOCOL", false);
// No data server of ours is known by name; a configuration always names it.
const IniParameter<std::string> SETTING_NETWORK_SERVER_NAME("NETWORK/SERVER_NAME", "localhost");
const IniParameter<int> SETTING_NETWORK_SERVER_PORT("NETWORK/SERVER_PORT", 4242);
const IniParameter<std::string> SETTING_NETWORK_LANGUAGE_ID("NETWORK/LANGUAGE_ID", "DE");
const IniParameter<std::string> SETTING_NETWORK_SERVER_COLLECTION_ID("NETWORK/SERVER_COLLECTION_ID",
                                                                     "default_collection");
const IniParameter<std::string> SETTING_NETWORK_COLLECTION_PREFIX("NETWORK/COLLECTION_PREFIX", "");
// Written without the NETWORK/ part although it stands among those keys, so a configuration has to
// name it bare.
const IniParameter<std::string> SETTING_FILE_STREAMING_INFO_URL("FILE_STREAMING_INFO_URL");
const IniParameter<std::string> SETTING_NETWORK_IGNORE_PERSISTENT_FILE("NETWORK/IGNORE_PERSISTENT_FILE");

TerrainDatasetSettings TerrainDatasetSettings::read(const INIFile& configuration) {
  TerrainDatasetSettings settings;
  // The names come first, with 0 where the later lists pass count, because their number sizes the
  // other lists.
  settings.names = configuration.getGroup(SETTING_TERRAIN_NAME, 0);
  const unsigned count = static_cast<unsigned>(settings.names.size());
  const bool plain = configuration.get(SETTING_TERRAIN_DATASET_ENCRYPTED);
  // With three names, a plain value of false and an item for the second name alone that says true,
  // the flags become false, true, false. Item i of each list belongs to name i.
  settings.encrypted = configuration.getGroupWithDefault(SETTING_TERRAIN_DATASET_ENCRYPTED, plain, count);
  settings.meshes = configuration.getGroup(SETTING_TERRAIN_MESHES, count);
  settings.instancedMeshes = configuration.getGroup(SETTING_TERRAIN_INSTANCED_MESHES, count);
  return settings;
}
