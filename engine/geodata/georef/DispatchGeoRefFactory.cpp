/*
 * Forwards its overridden cell queries to the factory of the dataset the manager names for the
 * cell, and falls back to its own GeoRefFactory part, copied at construction, when there is none.
 * The holder is looked up anew on every call, so the answers follow the manager's current state.
 * The minimum level and the sample spacing are asked of the manager's base dataset instead.
 */
#include "engine/geodata/georef/DispatchGeoRefFactory.h"

#include "engine/geodata/datasets/DispatchManager.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"

DispatchGeoRefFactory::DispatchGeoRefFactory(const GeoRefFactory& base, DispatchManager& manager)
    : GeoRefFactory(base), m_manager(&manager) {}

// Null means either that no dataset has the cell or that the dataset has no factory; callers treat
// both alike.
const GeoRefFactory* DispatchGeoRefFactory::holder(unsigned x, unsigned y, unsigned level) const {
  TerrainDatasetInterface* dataset = m_manager->getDataset(x, y, level, 0, 0);
  return dataset ? dataset->getGeoRefFactory() : nullptr;
}

// The manager must have a base dataset by the time this is called, since the pointer is used
// directly.
const GeoRefFactory* DispatchGeoRefFactory::baseFactory() const {
  const GeoRefFactory* factory = m_manager->getBaseDataset()->getGeoRefFactory();
  // A base that answers with this very factory would recurse.
  return factory == this ? nullptr : factory;
}

bool DispatchGeoRefFactory::isInsideDomain(unsigned x, unsigned y, unsigned level,
                                           bool exact) const {
  const GeoRefFactory* f = holder(x, y, level);
  // The address is passed on unchanged, so sub-datasets number their cells as the dispatch dataset
  // does, unlike zones that act as their own root.
  return f && f->isInsideDomain(x, y, level, exact);
}

// The qualified GeoRefFactory::Name call is not virtual, so the fallback reads the copy and does
// not enter this override again.
#define KORVANE_DISPATCH_CELL_QUERY(Result, Name)                                                \
  Result DispatchGeoRefFactory::Name(unsigned x, unsigned y, unsigned level) const {             \
    const GeoRefFactory* f = holder(x, y, level);                                                \
    return f ? f->Name(x, y, level) : GeoRefFactory::Name(x, y, level);                          \
  }

KORVANE_DISPATCH_CELL_QUERY(Vector2<float>, getLocalPatchExtent)
KORVANE_DISPATCH_CELL_QUERY(Vector2<float>, getSamplePatchExtent)
KORVANE_DISPATCH_CELL_QUERY(Vector2<float>, getProjectedPatchExtent)
KORVANE_DISPATCH_CELL_QUERY(Vector3<float>, getLocalScale)
KORVANE_DISPATCH_CELL_QUERY(Vector3<float>, getSampleScale)
KORVANE_DISPATCH_CELL_QUERY(Vector3<float>, getProjectedScale)

#undef KORVANE_DISPATCH_CELL_QUERY

Vector2<double> DispatchGeoRefFactory::getProjectedCoordinate(unsigned x, unsigned y,
                                                              unsigned level, float u,
                                                              float v) const {
  const GeoRefFactory* f = holder(x, y, level);
  return f ? f->getProjectedCoordinate(x, y, level, u, v)
           : GeoRefFactory::getProjectedCoordinate(x, y, level, u, v);
}

GeodCoordT<double> DispatchGeoRefFactory::getGeodeticCoordinate(unsigned x, unsigned y,
                                                                unsigned level, float u,
                                                                float v) const {
  const GeoRefFactory* f = holder(x, y, level);
  return f ? f->getGeodeticCoordinate(x, y, level, u, v)
           : GeoRefFactory::getGeodeticCoordinate(x, y, level, u, v);
}

// The copy made at construction answers only when baseFactory gives null.
unsigned DispatchGeoRefFactory::min_level() const {
  const GeoRefFactory* base = baseFactory();
  return base ? base->min_level() : GeoRefFactory::min_level();
}

float DispatchGeoRefFactory::getMeterPerSample() const {
  const GeoRefFactory* base = baseFactory();
  return base ? base->getMeterPerSample() : GeoRefFactory::getMeterPerSample();
}
