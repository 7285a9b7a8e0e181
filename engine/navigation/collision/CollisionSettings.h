/*
 * Declares the typed parameter objects through which ground and boundary code reads its settings,
 * one shared object for each setting.
 */
#pragma once
// Settings of the ground and boundary model. The collision-info values and
// the smoothing height come from the process-wide INI store, the rest from
// the dataset configuration.

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/math/Vector.h"

#include <string>

// The extern is needed: a const at namespace scope has internal linkage in C++, so without it each
// including source file would have to define an object of its own.
extern const ini_parameters::IniParameter<double> SETTING_COLLISION_ISO_SURFACE_HEIGHT;
extern const ini_parameters::IniParameter<double> SETTING_COLLISION_ISO_SURFACE_OFFSET;
extern const ini_parameters::IniParameter<double> SETTING_COLLISION_MIN_TERRAIN_HEIGHT;
// IsoField copies this once at construction, from the INI settings or, when it gets none, from
// getDefault(). Its getNormal samples the ground at that iso height, so a later change of the
// setting does not reach an existing field.
extern const ini_parameters::IniParameter<double> SETTING_GROUNDPOS_SMOOTHING_HEIGHT;
extern const ini_parameters::IniParameter<std::string> SETTING_ISO_SURFACE_FILE;
extern const ini_parameters::IniParameter<float> SETTING_ISO_SURFACE_HEIGHT;
extern const ini_parameters::IniParameter<bool> SETTING_ISO_ENCRYPTED;
extern const ini_parameters::IniParameter<bool> SETTING_WORLD_ELLIPSOID;
extern const ini_parameters::IniParameter<Vector3<double>> SETTING_ELLIPSOID_CENTER;
extern const ini_parameters::IniParameter<int> SETTING_ELLIPSOID_UTM;
extern const ini_parameters::IniParameter<double> SETTING_ELLIPSOID_LENGTHX;
extern const ini_parameters::IniParameter<double> SETTING_ELLIPSOID_LENGTHY;
extern const ini_parameters::IniParameter<double> SETTING_ELLIPSOID_LENGTHZ;
extern const ini_parameters::IniParameter<double> SETTING_ELLIPSOID_ROTATION;
extern const ini_parameters::IniParameter<double> SETTING_INNER_OUTER_ELLIPSOID_SCALE;
extern const ini_parameters::IniParameter<Vector3<double>> SETTING_INNER_ELLIPSOID_CENTER;
extern const ini_parameters::IniParameter<int> SETTING_INNER_ELLIPSOID_UTM;
extern const ini_parameters::IniParameter<double> SETTING_INNER_ELLIPSOID_LENGTHX;
extern const ini_parameters::IniParameter<double> SETTING_INNER_ELLIPSOID_LENGTHY;
extern const ini_parameters::IniParameter<double> SETTING_INNER_ELLIPSOID_LENGTHZ;
extern const ini_parameters::IniParameter<double> SETTING_INNER_ELLIPSOID_ROTATION;
