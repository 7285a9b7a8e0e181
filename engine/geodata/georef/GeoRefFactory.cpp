/*
 * Turns points of quadtree cells into geodetic coordinates and builds the factory that suits a
 * dataset's projection. A point goes from cell to projected coordinates through the domain, then
 * through the coordinate transform held by the shared render space. Both createInstance overloads
 * end in createNested, which picks the class and hands over the result only if its transform
 * reports itself initialised.
 */
#include "engine/geodata/georef/GeoRefFactory.h"

#include "engine/geodata/georef/ComposedGeoRefFactory.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"

GeoRefFactory::GeoRefFactory(const QuadtreeDomain& domain, const trProjection& projection)
    : QuadtreeDomain(domain) {
  // The domain's own centre, whatever a derived factory makes of cells.
  const Vector2<double> centre = QuadtreeDomain::getProjectedCoordinate(0, 0, 0, 0.5f, 0.5f);
  m_renderSpace = std::make_shared<RenderSpaceTransform>(projection, centre);
}

// Shares the render space instead of building another, so a change made through getRenderSpace()
// shows in the source and in its copies.
GeoRefFactory::GeoRefFactory(const GeoRefFactory& other)
    : QuadtreeDomain(other), m_renderSpace(other.m_renderSpace) {}

GeoRefFactory::~GeoRefFactory() = default;

GeodCoordT<double> GeoRefFactory::getGeodeticCoordinate(unsigned x, unsigned y, unsigned level,
                                                        float u, float v) const {
  // A virtual call: a derived factory that places cells differently changes this result too.
  const Vector2<double> p = getProjectedCoordinate(x, y, level, u, v);
  GeodCoordT<double> g;
  if (!getCoordinateTransform().transformProjectedToGeodetic(p, g))
    return GeodCoordT<double>(0.0, 0.0);
  return g;
}

GeodCoordT<double> GeoRefFactory::getGeodeticCoordinate(float u, float v) const {
  return getGeodeticCoordinate(0, 0, 0, u, v);
}

const CoordinateTransform& GeoRefFactory::getCoordinateTransform() const {
  return m_renderSpace->getCoordinateTransform();
}

GeoRefFactory* GeoRefFactory::createInstance(const QuadtreeDomain& domain,
                                             const trProjection& projection,
                                             const std::string& directory) {
  return createNested(domain, projection, directory, 0);
}

GeoRefFactory* GeoRefFactory::createInstance(const TerrainQuadtreeHeader& header,
                                             unsigned crownLevels, const std::string& directory) {
  const trProjection projection = header.projection;
  return createInstance(QuadtreeDomain(header, crownLevels, 0, 0, 0), projection, directory);
}

GeoRefFactory* GeoRefFactory::createNested(const QuadtreeDomain& domain,
                                           const trProjection& projection,
                                           const std::string& directory, unsigned nesting) {
  std::unique_ptr<GeoRefFactory> factory;
  if (projection.kind == PROJECTION_COMPOSED)
    factory = std::make_unique<ComposedGeoRefFactory>(domain, projection, directory, nesting);
  else
    factory = std::make_unique<GeoRefFactory>(domain, projection);
  // Returning here lets the unique_ptr delete the factory; release() below passes ownership to the
  // caller instead.
  if (!factory->getCoordinateTransform().isInitialised())
    return nullptr;
  return factory.release();
}
