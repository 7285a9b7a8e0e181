#pragma once
// The object classes the factory makes, one per geometry kind, with their
// drawing side: the vertex lists in the shapefile renderer's render space
// (relative to SHPMap::m_clOffset) and the draw calls. Lines are extruded
// into a ribbon with two walls; points get a ten-sided prism as volume;
// polygons draw nothing.

#include "engine/shapes/shp/SHPObject.h"

#include <cstdint>
#include <vector>

namespace shp {

class SHPGeometryObject : public SHPObject {
public:
  SHPGeometryObject(SHPShapefile* shapefile, SHPObjectDataPort* port, std::uint32_t kindBit);

  VertexList& updateVolumeGeometry(SHPShapefileRenderer*) override { return m_vertices; }
  void renderTexture() override {}
  void renderVolume() override {}
  void renderTextureEditable() override {}
  void renderVolumeEditable() override {}

protected:
  VertexList m_vertices;
};

class SHPPoint : public SHPGeometryObject {
public:
  SHPPoint(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 1u) {}

  // The geometry stays marked dirty after a rebuild, so the prism follows
  // every change of the point.
  VertexList& updateVolumeGeometry(SHPShapefileRenderer* renderer) override;
  // Refreshes the GL array only; points are not drawn as volumes.
  void renderVolume() override;
  void updateBoundingBox() override;

  // Ten-sided prism of 42 vertices from 0 to 1510 m above the datum.
  void createVolume(SHPShapefileRenderer* renderer);
  const VertexList& getVolume() const { return m_vertices; }
};

class SHPLineString : public SHPGeometryObject {
public:
  SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* port);

  VertexList& updateVolumeGeometry(SHPShapefileRenderer* renderer) override;
  VertexList& updateExtrudedGeometry(SHPShapefileRenderer* renderer) override;
  // The ribbon (first third of the vertices) opaque, the two walls with the
  // extrusion alpha.
  void renderExtruded() override;
  void renderTubed() override {}

  // The port's points in scaled geodetic metres, draped on the terrain (or,
  // for lines with their own heights, smoothed in z) and simplified. False
  // (logged) for a missing port or fewer than two points.
  bool prepareGeometry(SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer, VertexList& out);
  // Appends ribbon, right wall and left wall.
  void createExtruded(SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer);
  // A closed prism from below the lowest to above the highest terrain along
  // the line; only its bounding box is used.
  void createVolume(SHPShapefileRenderer* renderer);
  // One left and one right edge point per centre point, half the object's
  // line width away.
  void extrudeLineString(const VertexList& centre, VertexList& left, VertexList& right,
                         SHPShapefileRenderer* renderer) const;

  const VertexList& getGeometry() const { return m_vertices; }
  void setMitreJoins(bool on) { m_bMitreJoins = on; }

protected:
  float m_fSmoothingSupport;
  float m_fSmoothingExponent;
  float m_fSimplificationError;
  float m_fThinLineWidth;
  bool m_bMitreJoins = true;
};

class SHPMultiLineString : public SHPLineString {
public:
  using SHPLineString::SHPLineString;

  VertexList& updateVolumeGeometry(SHPShapefileRenderer*) override { return m_vertices; }
  VertexList& updateExtrudedGeometry(SHPShapefileRenderer* renderer) override;
  void renderExtruded() override;

  // After each part, the number of vertices so far.
  const std::vector<std::uint32_t>& getPartEnds() const { return m_partEnds; }

private:
  std::vector<std::uint32_t> m_partEnds;
};

class SHPPolygon : public SHPGeometryObject {
public:
  SHPPolygon(SHPShapefile* shapefile, SHPObjectDataPort* port);

  VertexList& updateVolumeGeometry(SHPShapefileRenderer*) override;
  // Reads the rings; polygons have no drawing of their own.
  void renderTexture() override;
  void renderVolume() override { renderTexture(); }
};

class SHPMultiPolygon : public SHPPolygon {
public:
  using SHPPolygon::SHPPolygon;

  void renderTexture() override;
  void renderVolume() override {}
};

} // namespace shp
