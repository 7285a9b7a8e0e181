/*
 * Estimates how many levels finer than a node a viewer at some distance needs, from the bound
 * dataset's projected sample size.
 */
#include "engine/terrain/lod/DatasetCullingVisitor.h"

#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"

#include <cmath>

void DatasetCullingVisitor::setDataset(TerrainDatasetInterface* dataset) {
  m_dataset = dataset;
  m_geoRefFactory = dataset ? dataset->getGeoRefFactory() : nullptr;
}

unsigned DatasetCullingVisitor::select_crown_level(unsigned x, unsigned y, unsigned level,
                                                   float distance) const {
  if (distance <= 0)
    return 0xFFFFFFFFu;
  if (!m_geoRefFactory)
    return 0;
  const float sample = std::fabs(m_geoRefFactory->getProjectedScale(x, y, level).x);
  // The distance at which one sample spans exactly the pixel error; it halves per finer level. For
  // reach 1000 and distance 300: 500, 250, so n = 2.
  float reach = pixelProjection(1.0f) * sample / m_pixelError;
  unsigned n = 0;
  while (reach > distance && n < 32) {
    reach /= 2;
    ++n;
  }
  return n;
}
