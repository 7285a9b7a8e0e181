/*
 * Declares the typed settings from which WindTurbineModel::init() fills one turbine type per item
 * number.
 */
#pragma once
// The dataset settings of the turbine types: numbered items of the group
// WIND_TURBINES ("WIND_TURBINES/MODEL_PUBLIC_NAME_0" and so on), from 0
// without gaps.

#include "engine/foundation/ini/IniParameter.h"

#include <string>

extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_PUBLIC_NAME;
extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_INTERNAL_NAME;
// The one optional setting: when it cannot be read or is empty, init() takes its default model
// file. Failing to read any other ends the list of types at that number.
extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_FILE_PATH;
// The tower, rotor and gondola nodes become the model's control points, which each turbine scales.
extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_TOWER_NODE;
extern const ini_parameters::IniParameter<double> SETTING_WIND_TURBINES_MODEL_TOWER_SIZE;
extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_ROTOR_NODE;
extern const ini_parameters::IniParameter<double> SETTING_WIND_TURBINES_MODEL_ROTOR_SIZE;
extern const ini_parameters::IniParameter<std::string> SETTING_WIND_TURBINES_MODEL_GONDOLA_NODE;
extern const ini_parameters::IniParameter<double> SETTING_WIND_TURBINES_MODEL_GONDOLA_SIZE;
extern const ini_parameters::IniParameter<Vector3<float>> SETTING_WIND_TURBINES_MODEL_TRANSLATE;
