/*
 * Drives a terrain header through the georeferencing code and discards the answers, so what counts
 * is that the calls return. probeHeader is the entry point: it corrects the caller's header in
 * place, then builds a plain domain, a factory, a raster and a coordinate transform from it. The
 * domain and the factory both pass through probeDomain, which walks their cells with forEachCell.
 * Only the factory can also answer geodetic queries.
 */
#pragma once
// Asks a dataset's georeference what the engine asks while it opens and
// draws a terrain: the domain's cells, extents and scales, projected and
// geodetic coordinates, and the raster georeference and coordinate
// transform made from the same header.

#include "QuadtreeProbe.h"

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include <memory>
#include <sstream>
#include <stdexcept>

namespace fuzzsupport {

// With `geodetic` false, or a domain that is not a GeoRefFactory, the cast result stays null and
// the walk skips the geodetic conversions.
inline void probeDomain(const QuadtreeDomain& domain, bool geodetic) {
  const GeoRefFactory* factory = geodetic ? dynamic_cast<const GeoRefFactory*>(&domain) : nullptr;
  domain.getDatasetExtent();
  domain.getDatasetOrigin();
  domain.getMeterPerSample();
  domain.min_level();
  domain.getCellCoordinate(Vector2<double>(domain.origin().x, domain.origin().y));
  // PROJ conversions are slow: a few per input.
  unsigned conversions = 0;
  // The walk also visits a cell just off each level's grid, so the queries below must cope with
  // coordinates outside the domain.
  forEachCell(domain.levels(), domain.levels() + domain.crownLevels(), 8, 4,
              [&](unsigned x, unsigned y, unsigned level) {
                domain.isInsideDomain(x, y, level, true);
                domain.isInsideDomain(x, y, level, false);
                bool lowY = false, highY = false, lowX = false, highX = false;
                domain.isDatasetBorder(x, y, level, lowY, highY, lowX, highX);
                domain.getLocalPatchExtent(x, y, level);
                domain.getSamplePatchExtent(x, y, level);
                domain.getProjectedPatchExtent(x, y, level);
                domain.getLocalScale(x, y, level);
                domain.getSampleScale(x, y, level);
                domain.getProjectedScale(x, y, level);
                domain.getProjectedCoordinate(x, y, level, 0.5f, 0.25f);
                // The budget goes to the first cells visited: with three or more trunk levels,
                // level 0 takes 2, level 1 takes 5 and level 2 the remaining 9.
                if (factory && conversions++ < 16)
                  factory->getGeodeticCoordinate(x, y, level, 0.0f, 1.0f);
              });
}

// The header as a dataset reads it: dumped, corrected, then georeferenced
// (a composed projection finds its reference file in `directory`).
inline void probeHeader(TerrainQuadtreeHeader& header, unsigned crownLevels,
                        const std::string& directory) {
  // Comes before applyCorrections so that the dump meets the values as they were read.
  std::ostringstream dump;
  dump << static_cast<const TerrainQuadtreeHeaderV1&>(header);
  // A runtime_error here ends only this block; the georeference is still probed.
  try {
    header.lodMeshSettings.getVertexPoolString();
    header.lodMeshSettings.getTextureFlipVString();
  } catch (const std::runtime_error&) {
  }
  header.applyCorrections();

  const QuadtreeDomain domain(header, crownLevels, 0, 0, 0);
  probeDomain(domain, false);
  std::unique_ptr<GeoRefFactory> factory(
      GeoRefFactory::createInstance(header, crownLevels, directory));
  if (factory) {
    probeDomain(*factory, true);
    factory->getGeodeticCoordinate(0.5f, 0.5f);
  }

  const trGeoTransform t = header.geoTransform;
  // Converting a double that unsigned cannot hold is undefined, so negative, huge, infinite and
  // NaN quotients become 0. An extent of -2560 over a scale of -10 gives 256.
  auto truncated = [](double value) -> unsigned {
    return value >= 0 && value < 4294967296.0 ? unsigned(value) : 0u;
  };
  RasterGeoReference raster(Vector2<float>(float(t.originX), float(t.originY)),
                            Vector2<float>(float(t.unitScaleX), float(t.unitScaleY)),
                            truncated(t.extentX / t.unitScaleX), truncated(t.extentY / t.unitScaleY));
  for (unsigned corner = 0; corner < 4; ++corner)
    raster.transformProjectedToRange(raster.getCorner(corner));

  const trProjection projection = header.projection;
  std::unique_ptr<CoordinateTransform> transform =
      CoordinateTransform::factory()->createInstance(projection);
  // Round trip: the geodetic result of the header's origin is the input of the way back.
  if (transform && transform->isInitialised()) {
    GeodCoordT<double> g;
    transform->transformProjectedToGeodetic(Vector2<double>(t.originX, t.originY), g);
    Vector2<double> p;
    transform->transformGeodeticToProjected(g, p);
  }
}

} // namespace fuzzsupport
