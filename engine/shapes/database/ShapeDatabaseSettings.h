#pragma once
// The settings of the shape database service. A group is read as the
// numbered keys KEY_0, KEY_1, ... (or the single plain key).

#include "engine/foundation/ini/IniParameter.h"

#include <string>

// Prefix of the per-language groups of the user-defined tree order.
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_TREE_ORDER;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_DATABASE_SEARCHABLE_ATTRIBUTE;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_DATABASE_FIELD_NAME_TRANSLATION;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_DATABASE_CLASS_NAME_TRANSLATION;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_DATABASE_CLASSES_IN_SEARCH_CATEGORY;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPETREE_CLASS_TO_SHAPETREE;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPETREE_ATTRIBUTE_TO_SHAPETREE;
extern const ini_parameters::IniParameter<bool> SETTING_SHAPETREE_USE_CLASS_TO_SHAPETREE_MAPPING;
extern const ini_parameters::IniParameter<bool> SETTING_SHAPETREE_USE_ATTRIBUTE_TO_SHAPETREE_MAPPING;
extern const ini_parameters::IniParameter<bool> SETTING_AVAILABILITY_TOC_SHAPEFILE;
extern const ini_parameters::IniParameter<bool> SETTING_AVAILABILITY_LOCAL_TOC_SHAPEFILE;
extern const ini_parameters::IniParameter<std::string> SETTING_LOCAL_SHAPE_TOC_BASENAME;
extern const ini_parameters::IniParameter<std::string> SETTING_FORCE_OVERRIDE_TOC_BASENAME;
extern const ini_parameters::IniParameter<float> SETTING_SHAPELIB_SHAPE_DATABASE_EXPECTED_ICON_HEIGHT;
extern const ini_parameters::IniParameter<float> SETTING_SHAPELIB_SHAPE_DATABASE_ICONS_PER_SCREEN_COLUMN;
extern const ini_parameters::IniParameter<bool> SETTING_SHAPELIB_SHAPE_DATABASE_SHAPETOC_IS_UTF8;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPELIB_SHAPE_DATABASE_SUPPORTED_LANGUAGES;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_REMAPPING;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_VALUE_PREFIX;
// The older place of the two icon groups below.
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_ITEM_ICON_NAME;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPE_ITEM_ICON_FILE;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPETREE_ICONS_SHAPE_ITEM_ICON_NAME;
extern const ini_parameters::IniParameter<std::string> SETTING_SHAPETREE_ICONS_SHAPE_ITEM_ICON_FILE;
extern const ini_parameters::IniParameter<bool> SETTING_OPENSTATUS_VMS_MODE;
// Seconds between two fetches of the open-status feed; 0 fetches nothing.
extern const ini_parameters::IniParameter<unsigned int> SETTING_OPENSTATUS_UPDATE_INTERVAL;
extern const ini_parameters::IniParameter<std::string> SETTING_OPENSTATUS_UPDATE_URL;
extern const ini_parameters::IniParameter<std::string> SETTING_GROUP_SHAPES_BY;
// Least viewing distance of a fly-to, and the attribute that holds a point's own.
extern const ini_parameters::IniParameter<float> SETTING_DATABASE_FLYTO_DISTANCE;
extern const ini_parameters::IniParameter<std::string> SETTING_DATABASE_FLYTO_DISTANCE_FIELD;
