#pragma once
// One 3D point with the PROJ.4 text of its spatial reference; the point
// counterpart of LineString3. Renderables keep the object and read it again
// whenever they rebuild, so an implementation may present live data.

#include "engine/foundation/math/Vector.h"

#include <string>
#include <utility>

template <typename T> struct PointData3 {
  Vector3<T> point;
  std::string srs;
};

template <typename T> class Point3 {
public:
  virtual ~Point3() = default;
  virtual std::string getSRS() const = 0;
  virtual Vector3<T> getPoint() const = 0;
  virtual PointData3<T> toPointData() const { return {getPoint(), getSRS()}; }
};

// The in-memory point.
template <typename T> class ResidentPoint3 : public Point3<T> {
public:
  ResidentPoint3(const Vector3<T>& point, std::string srs)
      : m_point(point), m_srs(std::move(srs)) {}

  std::string getSRS() const override { return m_srs; }
  Vector3<T> getPoint() const override { return m_point; }
  PointData3<T> toPointData() const override { return {m_point, m_srs}; }

  void setPoint(const Vector3<T>& point) { m_point = point; }

private:
  Vector3<T> m_point;
  std::string m_srs;
};
