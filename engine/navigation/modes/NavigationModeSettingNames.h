/*
 * Declares the typed configuration keys as constants shared between source files. A reader passes
 * one to INIFile::get and receives the value, as NavigationMode::initialize does for the height
 * function and the global speed factor. The template argument fixes the type in which a value is
 * read, and the caller converts it where it computes in another one. Each key that is used needs
 * exactly one definition with the same type as here.
 */
#pragma once
// The navigation's configuration keys. Keys built from a mode's or a
// device's name (NAME/SPEED, NAME/IGNORE_INPUT_DEVICE, DEVICE/AXIS_SPEED_I,
// MODE/DEVICE-MAPAXIS_I, ...) are spelled where they are read.

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/math/Vector.h"

#include <string>

using ini_parameters::IniParameter;

// Without extern, a const object at namespace scope would be private to each source file that
// includes this header. Because the objects are defined elsewhere, the initializer of another
// file's static object should not rely on them being constructed already.
extern const IniParameter<float> SETTING_FLYTO_DISTANCE;
extern const IniParameter<std::string> SETTING_START_NAVIGATIONMODE;
extern const IniParameter<int> SETTING_MINIMAL_FRAME_TIME;
extern const IniParameter<std::string> SETTING_BENCHMARK_BENCHMARK_PATH;
// Height at which the linear part of getSpeedAtHeight arrives at the maximum speed; the next key
// gives the height for the minimum speed. Together they set the slope, so they must hold different
// values.
extern const IniParameter<float> SETTING_HEIGHTFUNC_MAX_SPEED_AT;
extern const IniParameter<float> SETTING_HEIGHTFUNC_MIN_SPEED_AT;
// This key and the next are both the end points of the interpolation and the limits of the result,
// whatever the degree does in between.
extern const IniParameter<float> SETTING_HEIGHTFUNC_MAX_SPEED;
extern const IniParameter<float> SETTING_HEIGHTFUNC_MIN_SPEED;
// Not an exponent: the speed is squared degree - 1 times, so 1 stays linear, 2 gives the square, 3
// the fourth power and 4 the eighth. Values below 1 act like 1.
extern const IniParameter<int> SETTING_HEIGHTFUNC_DEGREE;
// Read as an int, so the factor comes in whole steps. It multiplies the axis values in getAxis on
// top of each mode's own factors; getSpeedAtHeight does not apply it.
extern const IniParameter<int> SETTING_GLOBAL_SPEED_FACTOR;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MAX_PATH_CURVATURE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MAX_TANGENT_LENGTH;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MIN_TANGENT_LENGTH;
extern const IniParameter<float> SETTING_FOLLOW_PATH_PATH_PARALLEL_THRESHOLD;
extern const IniParameter<float> SETTING_FOLLOW_PATH_TURN_RADIUS;
// A double among float neighbours. Changing the type here means changing the definition as well,
// since the two declarations must agree.
extern const IniParameter<double> SETTING_FOLLOW_PATH_SAMPLE_DISTANCE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_STANDARD_TRANSITION_MIN_DISTANCE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_TRANSITION_PATH_OFFSET;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MIN_FLIGHT_HEIGHT;
extern const IniParameter<double> SETTING_NM_FLYTO_MAX_CLIMB_HEIGHT;
extern const IniParameter<float> SETTING_NM_FLYTO_ISO_DISTANCE_TO_HEIGHT_FACTOR;
extern const IniParameter<float> SETTING_NM_FLYTO_TURNING_SPEED;
extern const IniParameter<float> SETTING_NM_FLYTO_PITCH_SPEED;
extern const IniParameter<float> SETTING_NM_FLYTO_ROLL_SPEED;
extern const IniParameter<int> SETTING_NM_FLYTO_SPEED;
extern const IniParameter<int> SETTING_NM_FLYTO_CLIMB_SPEED;
extern const IniParameter<int> SETTING_NM_FLYTO_ISO_CLIMB_SPEED;
extern const IniParameter<int> SETTING_NM_FLYTO_ISO_FALL_SPEED;
extern const IniParameter<double> SETTING_NM_FLYTO_ACCELERATION_TIME;
extern const IniParameter<double> SETTING_NM_FLYTO_SPEED_HEIGHT_DEPENDENCE_FACTOR;
extern const IniParameter<double> SETTING_NM_FLYTO_DECELERATION_DISTANCE;
extern const IniParameter<float> SETTING_NM_FLYTO_ANGULAR_ACCELERATION;
extern const IniParameter<float> SETTING_NM_FLYTO_ACCELERATION;
extern const IniParameter<float> SETTING_NM_FLYTO_SPEED_TRANSITION;
extern const IniParameter<double> SETTING_BENCHMARK_STEP_SIZE;

// Declared for configurations that carry them; nothing reads their values.
extern const IniParameter<Vector3<double>> SETTING_START_CAMERA_POSITION;
// A key of this type stands for three components at once, which is why the header includes
// Vector.h.
extern const IniParameter<Vector3<double>> SETTING_START_CAMERA_UPVECTOR;
extern const IniParameter<int> SETTING_START_CAMERA_UTM_ZONE;
extern const IniParameter<Vector3<double>> SETTING_START_POI_POSITION;
extern const IniParameter<Vector3<double>> SETTING_START_CAMERA_DIRECTION;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MIN_SLIDER_DISTANCE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MAX_SLIDER_DISTANCE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_VIEW_DISTANCE;
extern const IniParameter<double> SETTING_NM_HELICOPTER_GROUND_PULLUP_SPEEDFACTOR;
extern const IniParameter<double> SETTING_NM_HELICOPTER_GROUND_PULLUP_FACTOR;
extern const IniParameter<float> SETTING_NM_HELICOPTER_MAX_SPEED;
extern const IniParameter<float> SETTING_FOLLOW_PATH_FOLLOW_PATH;
extern const IniParameter<float> SETTING_FOLLOW_PATH_TANGENT_SMOOTHING_FACTOR;
extern const IniParameter<float> SETTING_FOLLOW_PATH_GROUND_PATH_SMOOTHING_FACTOR;
extern const IniParameter<float> SETTING_FOLLOW_PATH_CAMERA_PATH_SMOOTHING_FACTOR;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MIN_PATH_HEIGHT;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MIN_DISTANCE_ANGLE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_MAX_DISTANCE_ANGLE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_VIEW_HEIGHT;
// The height function takes a height alone; neither this angle nor the next enters
// getSpeedAtHeight.
extern const IniParameter<float> SETTING_HEIGHTFUNC_MAX_SPEED_ANGLE;
extern const IniParameter<float> SETTING_HEIGHTFUNC_MIN_SPEED_ANGLE;
extern const IniParameter<double> SETTING_NM_FLYTOPOI_MAX_SPEED;
extern const IniParameter<double> SETTING_NM_FLYTOPOI_MAX_ROTATION_SPEED;
extern const IniParameter<float> SETTING_NM_FOLLOW_PATH_MIN_DISTANCE_SPEED;
extern const IniParameter<float> SETTING_NM_FOLLOW_PATH_MAX_DISTANCE_SPEED;
extern const IniParameter<double> SETTING_NM_FOLLOW_PATH_VANTAGE_POINT_ANGLE;
extern const IniParameter<double> SETTING_NM_FOLLOW_PATH_VANTAGE_POINT_DISTANCE_SCALE;
extern const IniParameter<float> SETTING_FOLLOW_PATH_VANTAGE_POINT_HEIGHT_TO_DISTANCE_RATIO;
extern const IniParameter<float> SETTING_NM_PANNING_MAX_DISTANCE;
extern const IniParameter<float> SETTING_NM_PANNING_MIN_DISTANCE;
extern const IniParameter<float> SETTING_NM_PANNING_MAX_PITCH;
extern const IniParameter<float> SETTING_NM_PANNING_MIN_PITCH;
extern const IniParameter<float> SETTING_NM_PANNING_MAX_VERT_MOVEMENT;
extern const IniParameter<float> SETTING_NM_POI_MAX_DISTANCE;
extern const IniParameter<float> SETTING_NM_POI_MIN_DISTANCE;
extern const IniParameter<float> SETTING_NM_POI_MAX_PITCH;
extern const IniParameter<float> SETTING_NM_POI_MIN_PITCH;
extern const IniParameter<float> SETTING_NM_POI_MAX_VERT_MOVEMENT;
extern const IniParameter<std::string> SETTING_NM_POI_CURSORCLOSEDHAND;
extern const IniParameter<std::string> SETTING_NM_POI_CURSOROPENHAND;
extern const IniParameter<std::string> SETTING_DESCRIPTION_FILE;
