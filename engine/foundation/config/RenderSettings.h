/*
 * Declares typed descriptors that are handed to the configuration store to read or write a value,
 * so the key, the type and any default are fixed in one place for all readers. The objects are
 * constants shared by the program and hold no current value; that lives in the store. Because
 * const objects at namespace scope are otherwise private to their source file, the file defining
 * them needs these extern declarations in view.
 */
#pragma once
// Settings of the renderer, the terrain and LOD-mesh traversals, the quadtree
// caches and the shape model, and the renderer's proxy settings. Keys have
// no section part unless named; the global for a key is SETTING_ + key.
// Some have no reader; they keep their keys and defaults so configurations
// that set them stay valid.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

// PathConfig::registerFolders does not register this folder, so it is not among the search folders
// looked up by type.
extern const ini_parameters::IniParameter<std::string> SETTING_VERTEX_POOL_DIR;
// Unsigned, whereas SETTING_LODMESH_MIN_LEVEL is a signed int: take care when both go through
// shared code, as a negative level would turn into a huge one here.
extern const ini_parameters::IniParameter<unsigned int> SETTING_TERRAIN_MINLEVEL;
// Separate from SETTING_LODMESH_PIXEL_ERROR: the two keys are stored independently, so changing
// one leaves the other as it was. The same holds for the texture mapping, wireframe and bounding
// box switches and their LODMESH counterparts.
extern const ini_parameters::IniParameter<float> SETTING_PIXEL_ERROR;
extern const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_REGIONNAME;
extern const ini_parameters::IniParameter<float> SETTING_EYE_SEPARATION;
extern const ini_parameters::IniParameter<float> SETTING_FOCAL_LENGTH;
extern const ini_parameters::IniParameter<float> SETTING_FIELD_OF_VIEW;
extern const ini_parameters::IniParameter<bool> SETTING_PROGRESSIVE_RENDERING;
extern const ini_parameters::IniParameter<bool> SETTING_TEXTURE_MAPPING;
extern const ini_parameters::IniParameter<bool> SETTING_RENDER_LODMESHES;
extern const ini_parameters::IniParameter<bool> SETTING_VIEW_DEPENDENT_LODMESHES;
extern const ini_parameters::IniParameter<int> SETTING_MAX_CELL_INITS;
extern const ini_parameters::IniParameter<bool> SETTING_BOUNDING_BOXES;
extern const ini_parameters::IniParameter<bool> SETTING_FOG;
extern const ini_parameters::IniParameter<bool> SETTING_LABELS;
extern const ini_parameters::IniParameter<bool> SETTING_NORMAL_MAPPING;
extern const ini_parameters::IniParameter<float> SETTING_PROGRESSIVE_TIMEOUT; // milliseconds
extern const ini_parameters::IniParameter<bool> SETTING_STEREO_RENDERING;
extern const ini_parameters::IniParameter<bool> SETTING_SHAPE_MAPPING;
extern const ini_parameters::IniParameter<bool> SETTING_WIREFRAME;
extern const ini_parameters::IniParameter<bool> SETTING_LODMESH_TEXTURE_MAPPING;
extern const ini_parameters::IniParameter<bool> SETTING_LODMESH_WIREFRAME;
extern const ini_parameters::IniParameter<bool> SETTING_LODMESH_BOUNDING_BOXES;
extern const ini_parameters::IniParameter<float> SETTING_LODMESH_PIXEL_ERROR;
extern const ini_parameters::IniParameter<float> SETTING_LODMESH_RAMP;
extern const ini_parameters::IniParameter<int> SETTING_LODMESH_MIN_LEVEL;
extern const ini_parameters::IniParameter<bool> SETTING_FLIP_LODMESH_TEXCOORD_V;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_ZSCALE;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_EXTRUSION_HEIGHT;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_SIMPLIFICATION_ERROR;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_SMOOTHING_EXPONENT;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_SMOOTHING_SUPPORT;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_THIN_LINEWIDTH;
// Without a default, a reader has to provide for the missing key itself, as
// PathConfig::getDataCachePath does by calling hasParam before get.
extern const ini_parameters::IniParameter<std::string> SETTING_NO_ENTRY;  // no default
extern const ini_parameters::IniParameter<bool> SETTING_SHOW_POI_POINTS;
// The only double among these settings; the other fractional ones are float, so storing this value
// with them narrows it.
extern const ini_parameters::IniParameter<double> SETTING_SHAPE_LINEWIDTH;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_FADESLOPE;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_FADESLOPE_NEAR;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_POINTSIZE;
extern const ini_parameters::IniParameter<bool> SETTING_SHAPE_SHOW_ICON_DEFAULT;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_MINIMUM_ICON_HEIGHT_FACTOR;
extern const ini_parameters::IniParameter<int> SETTING_DRAG_THRESHOLD;
extern const ini_parameters::IniParameter<int> SETTING_COLOR_PICKING_RADIUS;
extern const ini_parameters::IniParameter<float> SETTING_TEXT_HIGHLIGHT_SCALE_FACTOR;
extern const ini_parameters::IniParameter<float> SETTING_ICON_HIGHLIGHT_SCALE_FACTOR;
extern const ini_parameters::IniParameter<int> SETTING_TMAP_BLEND_VALUE;  // clamped into 0..100
extern const ini_parameters::IniParameter<bool> SETTING_TMAP_BLEND_ENABLE;
extern const ini_parameters::IniParameter<std::string> SETTING_TMAP_BLEND_SRC_CHN;
extern const ini_parameters::IniParameter<std::string> SETTING_TMAP_BLEND_DST_CHN;
// This name and the next have no fallback, unlike the source and destination channels above, so a
// missing key must be handled by the reader.
extern const ini_parameters::IniParameter<std::string> SETTING_TMAP_CHN_INT_NAME;  // no default
extern const ini_parameters::IniParameter<std::string> SETTING_TMAP_CHN_EXT_NAME;  // no default
extern const ini_parameters::IniParameter<int> SETTING_TMAP_BLEND_CHN_SRC_START;
extern const ini_parameters::IniParameter<int> SETTING_TMAP_BLEND_CHN_DST_START;
extern const ini_parameters::IniParameter<unsigned int> SETTING_INSTANCE_CACHE_NODES;
// Converting megabytes to bytes in 32-bit int arithmetic overflows from 2048 up, as 2048 * 1024 *
// 1024 is 2^31; widen the value before multiplying. The node limits beside it are unsigned and the
// sizes signed, so mixed comparisons need care as well.
extern const ini_parameters::IniParameter<int> SETTING_INSTANCE_CACHE_SIZE_MB;
extern const ini_parameters::IniParameter<unsigned int> SETTING_COMPRESSED_CACHE_NODES;
extern const ini_parameters::IniParameter<int> SETTING_COMPRESSED_CACHE_SIZE_MB;
extern const ini_parameters::IniParameter<std::string> SETTING_GPX_TREE_ENTRY;
// Not to be confused with SETTING_FONT_DIR, which PathConfig registers as a font search folder.
extern const ini_parameters::IniParameter<std::string> SETTING_FONT;  // no default
extern const ini_parameters::IniParameter<float> SETTING_MEASURE_PRECISION_HIGH;
extern const ini_parameters::IniParameter<int> SETTING_VERTEX_POOL_BASELEVEL;
extern const ini_parameters::IniParameter<bool> SETTING_FORCE_VERTEX_POOL;
extern const ini_parameters::IniParameter<int> SETTING_TOOLTIP_DELAY;
extern const ini_parameters::IniParameter<bool> SETTING_LINKFILE_COMPAT_HACK;
extern const ini_parameters::IniParameter<int> SETTING_LEFT_PANEL_BORDER;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_DEFAULT_FADE_DISTANCE;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_DEFAULT_CULL_DISTANCE;
// Neither this switch nor SETTING_TEMP_DIR moves PathConfig's temporary folder, which is always
// "tmp" below the application's cache folder.
extern const ini_parameters::IniParameter<bool> SETTING_USE_LOCAL_TEMP_DIR;
extern const ini_parameters::IniParameter<std::string> SETTING_TEMP_DIR;

// The proxy through which the data-server connection is made; an empty name
// means no proxy. The configuration service always writes both from the
// start parameters, the port as -1 when none was given; the default 0 is
// what a store that did not pass through it reads.
extern const ini_parameters::IniParameter<std::string> SETTING_NETWORK_PROXY_SERVER_NAME;
// Signed so that it can hold the -1. ConfigurationAPIProvider writes it after loading the file, so
// a port in the dataset configuration is replaced, and so is a proxy name, even by an empty one.
// The application name differs: it is overwritten only when the start parameters give one.
extern const ini_parameters::IniParameter<int> SETTING_NETWORK_PROXY_SERVER_PORT;
