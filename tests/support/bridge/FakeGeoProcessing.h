#pragma once
// The geoprocessing service for bridge tests: the engine's own line
// resampling over a height field the test scripts. Outside the scripted area
// the field answers like the real one: 1000 m (out of bounds) or minus
// infinity (no data), and false.
//
// Threads: any, like the service; the script is set before the test starts it.

#include "engine/tracks/GeoProcessing.h"

#include <atomic>
#include <functional>
#include <limits>

namespace bridgetest {

class FakeGeoProcessing : public GeoProcessing {
public:
  static constexpr float OutOfBounds = 1000.0f;
  static constexpr float NoData = -std::numeric_limits<float>::infinity();

  // What the field holds at (lat, lon): a height, OutOfBounds or NoData.
  using Field = std::function<float(float lat, float lon)>;

  explicit FakeGeoProcessing(Field field = {}) : GeoProcessing(nullptr, nullptr), m_field(std::move(field)) {}

  bool getHeightFieldSample(const GeodCoordT<float>& coordinate, float& height) const override {
    ++m_samples;
    height = m_field ? m_field(coordinate.lat, coordinate.lon) : OutOfBounds;
    return height != OutOfBounds && height != NoData;
  }

  int samples() const { return m_samples; }

private:
  Field m_field;
  mutable std::atomic<int> m_samples{0};
};

} // namespace bridgetest
