#pragma once
// The settings that shape a flight path and a transition flight, read once
// from the settings store of whoever builds the path.

class INIFile;

struct FlightPathSettings {
  // What a store without these keys gives.
  FlightPathSettings();
  explicit FlightPathSettings(const INIFile& settings);

  float maxPathCurvature;
  float turnRadius;
  float parallelThreshold;
  double sampleDistance;
  float maxTangentLength;
  float minTangentLength;
  double maxClimbHeight;
  float isoDistanceToHeightFactor;
  float minFlightHeight;
  float transitionPathOffset;
  float standardTransitionMinDistance;
};
