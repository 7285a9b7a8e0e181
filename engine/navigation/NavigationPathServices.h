#pragma once
// The services a path builder reaches through the navigation service: the
// geography, geo-processing and collision services given to it at
// construction (they live as long as it does) and the shape geometry set
// later.

#include <memory>

class GeoProcessingAPI;
class GeographyAPI;
class LegacyCollisionAPI;
class ShapeGeometrySource;

class NavigationPathServices {
public:
  virtual ~NavigationPathServices() = default;
  virtual const GeographyAPI& getGeography() const = 0;
  virtual const GeoProcessingAPI& getGeoProcessing() const = 0;
  virtual const LegacyCollisionAPI& getCollision() const = 0;
  // Null until the shape database is known.
  virtual std::shared_ptr<const ShapeGeometrySource> getShapeGeometrySource() const = 0;
};
