#pragma once
// A polyline of earth-centred points with what camera paths need: arc-length
// interpolation, a curvature measure, offsetting along the path, re-sampling
// of a stretch and cubic Bezier sampling. Its flight constructor builds a
// smooth flight between two points with given directions, with a height
// profile that climbs at a limited slope, stays under a ceiling taken from
// the distance-dependent iso surfaces and keeps clear of the terrain.

#include "engine/foundation/math/Vector.h"
#include "engine/navigation/camerapath/FlightPathSettings.h"

#include <iosfwd>
#include <limits>
#include <vector>

class CollisionInfo;
struct trDatum;

class CartesianPath {
public:
  // `settings` shape the flights built; without them, the settings' defaults.
  CartesianPath(const CollisionInfo* info, const trDatum& datum,
                const FlightPathSettings& settings = FlightPathSettings());
  CartesianPath(Vector3<double> start, Vector3<double> startDirection, Vector3<double> end,
                Vector3<double> endDirection, const CollisionInfo* info, const trDatum& datum,
                const FlightPathSettings& settings = FlightPathSettings());

  // The plane shape of a flight, without a height profile.
  void createPath(Vector3<double> start, Vector3<double> startDirection, Vector3<double> end,
                  Vector3<double> endDirection, bool invertStartTurn, bool invertEndTurn);
  double getMaxCurvature() const;
  double getLength() const;
  void getInterpolatedIndex(double distance, unsigned int& index, double& fraction,
                            int from) const;
  Vector3<double> getInterpolatedPoint(double distance, int from) const;
  Vector3<double> getInterpolatedPoint(unsigned int index, double fraction) const;
  void offsetPath(double maxOffset, double offset, double factor);
  void retesselate(double from, double to, int count);
  void addBezierCurve(Vector3<double> p0, Vector3<double> p1, Vector3<double> p2,
                      Vector3<double> p3, unsigned int steps);
  void addDelayAtStart(int count);
  void addPoint(Vector3<double> point);
  // A decimal count and that many points in the vector text form. False
  // when the count or a point is missing; the points read so far stay.
  bool load(std::istream& stream);
  // The form load reads: the count, then the points, one to a line.
  void save(std::ostream& stream) const;

  unsigned int getPointCount() const { return unsigned(m_points.size()); }
  const std::vector<Vector3<double>>& getPoints() const { return m_points; }
  const CollisionInfo* getCollisionInfo() const { return m_collisionInfo; }
  const trDatum& getDatum() const { return *m_datum; }

private:
  void applyHeightProfile();
  void changed() { m_length = std::numeric_limits<double>::infinity(); }

  const CollisionInfo* m_collisionInfo;
  const trDatum* m_datum;
  FlightPathSettings m_settings;
  std::vector<Vector3<double>> m_points;
  mutable double m_length = std::numeric_limits<double>::infinity();
};
