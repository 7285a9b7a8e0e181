#pragma once
// The georeference of a dispatch dataset: a copy of its base dataset's
// factory (sharing its render space) whose cell queries are answered by the
// sub-dataset that holds the cell. Queries that are not about a cell answer
// from the copy.

#include "engine/geodata/georef/GeoRefFactory.h"

class DispatchManager;

class DispatchGeoRefFactory : public GeoRefFactory {
public:
  // manager is not owned and outlives the factory.
  DispatchGeoRefFactory(const GeoRefFactory& base, DispatchManager& manager);

  // False for a cell no sub-dataset holds.
  bool isInsideDomain(unsigned x, unsigned y, unsigned level, bool exact) const override;
  // The queries below answer from the base copy for a cell no sub-dataset
  // holds; callers ask isInsideDomain first.
  Vector2<float> getLocalPatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector2<float> getSamplePatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector2<float> getProjectedPatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getLocalScale(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getSampleScale(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getProjectedScale(unsigned x, unsigned y, unsigned level) const override;
  Vector2<double> getProjectedCoordinate(unsigned x, unsigned y, unsigned level, float u,
                                         float v) const override;
  GeodCoordT<double> getGeodeticCoordinate(unsigned x, unsigned y, unsigned level, float u,
                                           float v) const override;
  using GeoRefFactory::getGeodeticCoordinate;
  // The base dataset's.
  unsigned min_level() const override;
  float getMeterPerSample() const override;

private:
  // The factory of the sub-dataset holding the cell, or null.
  const GeoRefFactory* holder(unsigned x, unsigned y, unsigned level) const;
  // The base dataset's factory; null when that is this one.
  const GeoRefFactory* baseFactory() const;

  DispatchManager* m_manager;
};
