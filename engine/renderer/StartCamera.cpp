/*
 * Builds the opening view from two raster corners, averaged in projected coordinates, converted to
 * geodetic ones and placed on the datum as eye, target and up direction.
 */
#include "engine/renderer/StartCamera.h"

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/terrain/stage/Terrain.h"

Camera getCameraStartPositionOnTerrain(const Terrain& terrain) {
  Camera camera;
  const RasterGeoReference* raster = terrain.getRasterGeoReference();
  const CoordinateTransform* transform = terrain.getCoordinateTransform();
  // Without a georeference or a transform there is nothing to aim at, and the camera is returned
  // as constructed.
  if (!raster || !transform)
    return camera;
  const Vector2<float> c0f = raster->getCorner(0), c3f = raster->getCorner(3);
  const Vector2<double> c0(c0f.x, c0f.y), c3(c3f.x, c3f.y);
  // Averaged in doubles and before the conversion: corners (0, 0) and (1000, 600) give (500, 300).
  const Vector2<double> middle = c0 * 0.5 + c3 * 0.5;
  // Each stays at (91, 181) when its conversion fails.
  GeodCoordT<double> gMiddle, gCorner3, gCorner0;
  transform->transformProjectedToGeodetic(middle, gMiddle);
  transform->transformProjectedToGeodetic(c3, gCorner3);
  transform->transformProjectedToGeodetic(c0, gCorner0);
  const trDatum& datum = transform->getDatum();
  const Vector3<double> eye = datum.toCartesian(gMiddle, 3500.0);
  const Vector3<double> target = datum.toCartesian(gCorner3, 0.0);
  const Vector3<double> up = datum.getNormalVector(gCorner0);
  camera.setLookAt(eye, target, up);
  return camera;
}
