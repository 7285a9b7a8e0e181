#pragma once
// A quadtree domain together with the dataset's projection: turns any point
// of any cell into geodetic coordinates. Owns (shared with its copies) the
// render-space transform centred on the root cell, which owns the dataset's
// coordinate transform. Immutable after construction.

#include "engine/geodata/georef/QuadtreeDomain.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <memory>
#include <string>

class CoordinateTransform;
class RenderSpaceTransform;

class GeoRefFactory : public QuadtreeDomain {
public:
  GeoRefFactory(const QuadtreeDomain& domain, const trProjection& projection);
  GeoRefFactory(const GeoRefFactory& other);
  GeoRefFactory& operator=(const GeoRefFactory&) = delete;
  ~GeoRefFactory() override;

  // (0, 0) when the conversion fails.
  virtual GeodCoordT<double> getGeodeticCoordinate(unsigned x, unsigned y, unsigned level,
                                                   float u, float v) const;
  // A point of the root cell.
  virtual GeodCoordT<double> getGeodeticCoordinate(float u, float v) const;

  const CoordinateTransform& getCoordinateTransform() const;
  RenderSpaceTransform& getRenderSpace() const { return *m_renderSpace; }

  // The georeference of a dataset, owned by the caller; null when the
  // projection has no usable coordinate transform. A composed projection
  // finds its reference file in `directory`, the dataset's own folder.
  static GeoRefFactory* createInstance(const QuadtreeDomain& domain,
                                       const trProjection& projection,
                                       const std::string& directory = ".");
  // With tile offsets 0 and min level 0.
  static GeoRefFactory* createInstance(const TerrainQuadtreeHeader& header, unsigned crownLevels,
                                       const std::string& directory = ".");

protected:
  // Composed zones may be composed in turn; `nesting` counts how deep, so a
  // reference file that names itself cannot recurse without end.
  static GeoRefFactory* createNested(const QuadtreeDomain& domain, const trProjection& projection,
                                     const std::string& directory, unsigned nesting);

private:
  std::shared_ptr<RenderSpaceTransform> m_renderSpace;
};
