/*
 * Wraps a shape's geometry port so that it can be read as a line string or a point, without
 * copying any coordinates. The port's kind is checked once, on construction, and each later read
 * goes straight to the port. The adapters own the reference system's name but not the port.
 */
#include "engine/shapes/database/SHPObjectGeometryPortAdapters.h"

#include "engine/shapes/shp/SHPObjectGeometryPort.h"

#include <stdexcept>

SHPObjectGeometryPortLineString3fAdapter::SHPObjectGeometryPortLineString3fAdapter(
    shp::SHPObjectGeometryPort* geometryPort, const std::string& srs)
    : m_geometryPort(geometryPort), m_srs(srs) {
  if (!m_geometryPort || m_geometryPort->getType() != wkbLineString25D)
    throw std::runtime_error("SHPObjectGeometryPortLineString3fAdapter: Unsupported geometry type.");
}

unsigned SHPObjectGeometryPortLineString3fAdapter::getVertexCount() const {
  return static_cast<unsigned>(m_geometryPort->getNumPoints());
}

Vector3<float> SHPObjectGeometryPortLineString3fAdapter::getVertex(unsigned index) const {
  return m_geometryPort->getPoint(static_cast<int>(index));
}

SHPObjectGeometryPortPoint3fAdapter::SHPObjectGeometryPortPoint3fAdapter(shp::SHPObjectGeometryPort* geometryPort,
                                                                         const std::string& srs)
    : m_geometryPort(geometryPort), m_srs(srs) {
  // The test is on the number of points, not the geometry type, so getPoint can rely on index 0.
  if (!m_geometryPort || m_geometryPort->getNumPoints() != 1)
    throw std::runtime_error("SHPObjectGeometryPortPoint3fAdapter: Unsupported geometry type.");
}

Vector3<float> SHPObjectGeometryPortPoint3fAdapter::getPoint() const { return m_geometryPort->getPoint(0); }
