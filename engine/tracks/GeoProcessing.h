#pragma once
// The one implementation of GeoProcessingAPI, over the geography service
// (reference transformations) and the collision service (height field).

#include "engine/interfaces/GeoProcessingAPI.h"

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

private:
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<LegacyCollisionAPI> m_collision;
};
