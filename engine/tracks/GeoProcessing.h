/*
 * Resamples lines, drapes them over the terrain and looks up heights, keeping no state besides its
 * two services, so a height query sees the height field as the collision service has it at that
 * moment.
 */
#pragma once
// The one implementation of GeoProcessingAPI, over the geography service
// (reference transformations) and the collision service (height field).

#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"

#include <memory>

class GeographyAPI;
class LegacyCollisionAPI;

class GeoProcessing : public GeoProcessingAPI {
public:
  GeoProcessing(std::shared_ptr<GeographyAPI> geography,
                std::shared_ptr<LegacyCollisionAPI> collision);

  std::shared_ptr<ResidentLineString3<float>>
  sampleLineString(const LineString3<float>& line, float distance, int count) const override;
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points,
                                                        float distance, int count) const override;
  std::shared_ptr<ResidentLineString3<float>>
  projectOntoHeightfield(const LineString3<float>& line, float heightFactor) const override;
  bool getHeightFieldSample(const GeodCoordT<float>& coordinate, float& height) const override;
  bool getDrawnTerrainSample(const GeodCoordT<float>& coordinate, float& height) const override;
  std::uint64_t heightFieldRevision() const override;

private:
  // The collision service's height field; null without one.
  const IsoFieldAPI* heightField() const;
  // Both height queries end here and differ only in the interpolation mode.
  bool sample(const GeodCoordT<float>& coordinate, isoInterpolationMode mode, float& height) const;

  // Shared ownership keeps the services alive as long as this object; without a collision service
  // there are no terrain heights.
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<LegacyCollisionAPI> m_collision;
};
