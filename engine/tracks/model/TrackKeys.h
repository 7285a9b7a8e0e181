/*
 * Holds the fixed texts for track types and origins, and sorts origins into four display groups.
 * The constants are plain pointers, so compare their text, as originGroup does through
 * std::string, and not the pointers.
 */
#pragma once
// Track type and origin keys, stored verbatim in tracks and track files.
// TrackManagerAPI exposes them under the same names.

#include <string>

namespace trackKeys {
constexpr const char* TypeUndefined = "Undefined";
constexpr const char* TypeBicycle = "Bicycle";
constexpr const char* TypeMTB = "MTB";
constexpr const char* TypeRacingCycle = "RacingCycle";
constexpr const char* TypeViaFerrata = "ViaFerrata";
constexpr const char* TypeHike = "Hike";
constexpr const char* TypeMountainHike = "MountainHike";
constexpr const char* TypeAlpineTour = "AlpineTour";
constexpr const char* TypeSkiTour = "SkiTour";
constexpr const char* TypeAlpineSkiing = "AlpineSkiing";
constexpr const char* TypeJogging = "Jogging";
constexpr const char* TypeFlight = "Flight";
constexpr const char* TypeOther = "Other";

// Same text as TypeUndefined, so the value alone does not tell a type from an origin.
constexpr const char* OriginUndefined = "Undefined";
constexpr const char* OriginUserTracking = "UserTracking";
constexpr const char* OriginGPXImport = "GPXImport";
constexpr const char* OriginIGCImport = "IGCImport";
constexpr const char* OriginPlanned = "Planned";
constexpr const char* OriginShared = "Shared";
// TrackSessionIndex and the setters of TrackLog test for this origin.
constexpr const char* OriginMLTSession = "MLTSession";
// The group keys are results of originGroup, not origins it knows: passing "GroupOwn" gives
// "GroupImported".
constexpr const char* OriginGroupOwn = "GroupOwn";
constexpr const char* OriginGroupImported = "GroupImported";
constexpr const char* OriginGroupShared = "GroupShared";
constexpr const char* OriginGroupMLT = "GroupMLT";

// The group an origin is shown and coloured with.
inline std::string originGroup(const std::string& origin) {
  if (origin == OriginShared) return OriginGroupShared;
  if (origin == OriginUserTracking || origin == OriginUndefined) return OriginGroupOwn;
  if (origin == OriginMLTSession) return OriginGroupMLT;
  // Imports and planned tracks end here, and so does any origin text not tested above.
  return OriginGroupImported;
}
} // namespace trackKeys
