#pragma once
// Turns a path measured in metres into one measured in seconds: a kinematic
// simulation along the wrapped path, with speed sections that accelerate
// and brake the flight and limit how fast the view may turn, gives every
// point a time stamp; states between them follow a cubic that keeps the
// speed continuous across points.

#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/camerapath/CameraPath.h"

#include <memory>
#include <vector>

class ReparameterizedCameraPath : public CameraPath {
public:
  struct SpeedSection {
    double start = 0.0;        // metres along the wrapped path
    double speed = 1.0;        // m/s
    double acceleration = 1.0; // m/s^2, also for braking
    double turningSpeed = 1.0; // rad/s
    bool heightDependent = false;
  };

  // Takes ownership of path.
  ReparameterizedCameraPath(CameraPath* path, const trDatum& datum);
  ~ReparameterizedCameraPath() override = default;

  // Sections are expected in increasing start.
  void addSpeedSection(double start, double speed, double acceleration, double turningSpeed,
                       bool heightDependent);
  void addSpeedSection(SpeedSection section);

  unsigned int getPointCount() const override;
  double getPathLength() const override;
  CameraState state(unsigned int index) const override;
  CameraState interpolatedState(double t) const override;

  // As last computed; call getPathLength() first to bring them up to date.
  std::vector<double> getTimeStamps() const { return m_timeStamps; }
  void recalculateTimestamps() const;

private:
  std::vector<SpeedSection> m_sections;
  trDatum m_datum;
  std::unique_ptr<CameraPath> m_wrapped;
  mutable bool m_dirty = true;
  mutable std::vector<double> m_timeStamps;
};
