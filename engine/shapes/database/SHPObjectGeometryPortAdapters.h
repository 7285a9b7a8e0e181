#pragma once
// A shape's geometry port seen as the geometry the shape render stage takes:
// a line string for line shapes, a point for point shapes. The adapters read
// the port live whenever a renderable rebuilds, so they must not outlive it.

#include "engine/geodata/geo/LineString.h"
#include "engine/shapes/render/Point3.h"

#include <string>

namespace shp {
class SHPObjectGeometryPort;
}

class SHPObjectGeometryPortLineString3fAdapter : public LineString3<float> {
public:
  // Takes only 2.5D line strings; throws std::runtime_error otherwise.
  SHPObjectGeometryPortLineString3fAdapter(shp::SHPObjectGeometryPort* geometryPort, const std::string& srs);

  std::string getSRS() const override { return m_srs; }
  unsigned getVertexCount() const override;
  // No range check of its own.
  Vector3<float> getVertex(unsigned index) const override;

private:
  shp::SHPObjectGeometryPort* m_geometryPort;
  std::string m_srs;
};

class SHPObjectGeometryPortPoint3fAdapter : public Point3<float> {
public:
  // Takes only ports of exactly one point; throws std::runtime_error otherwise.
  SHPObjectGeometryPortPoint3fAdapter(shp::SHPObjectGeometryPort* geometryPort, const std::string& srs);

  std::string getSRS() const override { return m_srs; }
  Vector3<float> getPoint() const override;

private:
  shp::SHPObjectGeometryPort* m_geometryPort;
  std::string m_srs;
};
