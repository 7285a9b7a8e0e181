#pragma once
// The object classes the factory makes, one per geometry kind. They record
// their kind in the shapefile; building and drawing their vertices is not
// done here yet, so their vertex lists stay empty and they draw nothing.

#include "engine/shapes/shp/SHPObject.h"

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
};

class SHPLineString : public SHPGeometryObject {
public:
  SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 2u) {}
};

class SHPMultiLineString : public SHPGeometryObject {
public:
  SHPMultiLineString(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 2u) {}
};

class SHPPolygon : public SHPGeometryObject {
public:
  SHPPolygon(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 4u) {}
};

class SHPMultiPolygon : public SHPGeometryObject {
public:
  SHPMultiPolygon(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 4u) {}
};

} // namespace shp
