#pragma once
// What the shape database needs of the renderer beyond its service interface:
// the shape render stage that draws the shapes, the older shapefile stage
// that holds the collections' in-memory shapefiles, and the height scale of
// shape geometry. The renderer service hands it out as a facet
// (ServiceFacets.h); tests give the database a small host with a real stage.

class ShapeRenderStage;

namespace shp {
class SHPShapefileRenderer;
}

class ShapeRenderStageHost {
public:
  virtual ~ShapeRenderStageHost() = default;
  // Made on first use.
  virtual ShapeRenderStage* getNewShapeRenderStage() = 0;
  // Made on first use; null when the renderer cannot make it yet.
  virtual shp::SHPShapefileRenderer* getShapeRenderStage() = 0;
  virtual float getShapeZScale() const = 0;
};
