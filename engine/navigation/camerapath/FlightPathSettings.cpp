/*
 * Fills the settings struct from an INIFile, one key per field, so a path works on copies and
 * later changes to the store do not reach it.
 */
#include "engine/navigation/camerapath/FlightPathSettings.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"

// The temporary INIFile may end with this call, because the fields are plain numbers copied out of
// it.
FlightPathSettings::FlightPathSettings() : FlightPathSettings(INIFile()) {}

FlightPathSettings::FlightPathSettings(const INIFile& settings)
    : maxPathCurvature(settings.get(SETTING_FOLLOW_PATH_MAX_PATH_CURVATURE)),
      turnRadius(settings.get(SETTING_FOLLOW_PATH_TURN_RADIUS)),
      parallelThreshold(settings.get(SETTING_FOLLOW_PATH_PATH_PARALLEL_THRESHOLD)),
      sampleDistance(settings.get(SETTING_FOLLOW_PATH_SAMPLE_DISTANCE)),
      maxTangentLength(settings.get(SETTING_FOLLOW_PATH_MAX_TANGENT_LENGTH)),
      minTangentLength(settings.get(SETTING_FOLLOW_PATH_MIN_TANGENT_LENGTH)),
      maxClimbHeight(settings.get(SETTING_NM_FLYTO_MAX_CLIMB_HEIGHT)),
      isoDistanceToHeightFactor(settings.get(SETTING_NM_FLYTO_ISO_DISTANCE_TO_HEIGHT_FACTOR)),
      minFlightHeight(settings.get(SETTING_FOLLOW_PATH_MIN_FLIGHT_HEIGHT)),
      transitionPathOffset(settings.get(SETTING_FOLLOW_PATH_TRANSITION_PATH_OFFSET)),
      standardTransitionMinDistance(settings.get(SETTING_FOLLOW_PATH_STANDARD_TRANSITION_MIN_DISTANCE)) {}
