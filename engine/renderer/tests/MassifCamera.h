/*
 * Builds the camera's axes by transforming neighbouring geodetic points and normalizing their
 * differences, so it works without knowing how render space is oriented at that place.
 */
#pragma once
// A camera south-west of Blanca Peak, 5000 m up, looking along a heading and
// a little down: the view the renderer's tests and benchmark draw.

#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/render/Camera.h"
#include "engine/terrain/stage/Terrain.h"

#include <cmath>

// The terrain must already have a dataset with a geo reference factory, as both are dereferenced
// unchecked.
inline Camera massifCamera(const Terrain& terrain, int width, int height, double headingDegrees = 45) {
  Camera camera;
  camera.setResolution(width, height, 0, 0, 1.0);
  camera.setFoV(45);
  const RenderSpaceTransform& space = terrain.getDataset()->getGeoRefFactory()->getRenderSpace();
  const auto at = [&](double lat, double lon, double h) {
    return space.transformGeodeticToRenderSpace<double>(GeodCoordT<double>(lat, lon), h);
  };
  const double lat = 37.515, lon = -105.565, altitude = 5000, step = 1e-4;
  const double pi = 3.14159265358979323846, heading = headingDegrees * pi / 180, pitch = 6 * pi / 180;
  const Vector3<double> position = at(lat, lon, altitude);
  const Vector3<double> up = (at(lat, lon, altitude + 1) - position).normalized();
  const Vector3<double> north = (at(lat + step, lon, altitude) - position).normalized();
  const Vector3<double> east = (at(lat, lon + step, altitude) - position).normalized();
  // Heading 0 looks north and 90 east; the default 45 weighs both equally, which is north-east.
  const Vector3<double> level = north * std::cos(heading) + east * std::sin(heading);
  // Forward and top are level and up turned by the same pitch, so they stay perpendicular.
  const Vector3<double> forward = level * std::cos(pitch) - up * std::sin(pitch);
  const Vector3<double> top = level * std::sin(pitch) + up * std::cos(pitch);
  camera.setLookAt(position, position + forward * 1000.0, top);
  return camera;
}
