/*
 * Resamples lines at even spacing, lays them onto the terrain and answers height queries. Lines
 * pass through latitude and longitude on the way: sampleLineString goes on to cartesian space,
 * where lengths can be measured directly, and then returns to the line's own reference system,
 * while projectOntoHeightfield uses the geographic copy only to look up heights. The height
 * queries meet in sample. The height field is fetched from the collision service for each call and
 * not kept.
 */
#include "engine/tracks/GeoProcessing.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"

#include <cmath>
#include <limits>

namespace {
// In this system x is the longitude and y the latitude, the reverse of the argument order of
// GeodCoordT, hence the swaps below.
const char* const kLatLongSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";
constexpr float kShortestSegment = 1.1920929e-07f;

// A usable terrain height: neither "no data" nor a NaN.
bool isTerrainHeight(float h) { return h != IsoFieldAPI::NoData && !std::isnan(h); }
} // namespace

// The collision service may be null, which reads as having no height field. The geography service
// is used unchecked by the line methods.
GeoProcessing::GeoProcessing(std::shared_ptr<GeographyAPI> geography,
                             std::shared_ptr<LegacyCollisionAPI> collision)
    : m_geography(std::move(geography)), m_collision(std::move(collision)) {}

// Divides the whole length into m equal pieces and keeps the two end points exactly; corners in
// between are not kept. With a length of 100, a distance of 30 and no count, 100 / 30 rounds up to
// 4 pieces, giving 5 points 25 apart. A count of 2 raises the spacing to 50 and gives 3 points.
std::vector<Vector3<float>>
GeoProcessing::sampleCartesianLineString(const std::vector<Vector3<float>>& points, float distance,
                                         int count) const {
  if ((distance <= 0.0f && count <= 0) || points.size() < 2) return points;

  std::vector<float> lengths(points.size() - 1);
  float total = 0.0f;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    lengths[i] = (points[i + 1] - points[i]).length();
    total += lengths[i];
  }
  float spacing = count > 0 ? std::max(distance, total / static_cast<float>(count)) : distance;
  float pieces = std::ceil(total / spacing);
  int m = 1;
  // Subtracting 128 keeps the bound below 2^31 after conversion to float, so the cast and m + 1
  // cannot overflow. A zero length, a NaN or too many pieces leave m at 1, which returns just the
  // two ends.
  if (pieces >= 1.0f && pieces <= static_cast<float>(std::numeric_limits<int>::max() - 128))
    m = static_cast<int>(pieces);

  std::vector<Vector3<float>> out;
  out.reserve(static_cast<std::size_t>(m) + 1);
  out.push_back(points.front());
  // The arc length only grows, so segment and start move forward and the line is walked once.
  std::size_t segment = 0;
  float start = 0.0f; // arc length at the start of the current segment
  float previous = 0.0f;
  for (int j = 1; j < m; ++j) {
    float arc = (static_cast<float>(j) * total) / static_cast<float>(m);
    // For large j neighbouring arc lengths can round to the same float; the repeat is dropped.
    if (!(arc > previous)) continue;
    // Zero-length segments are stepped over: nothing to interpolate on them.
    while (segment < lengths.size() &&
           (start + lengths[segment] <= arc || lengths[segment] < kShortestSegment)) {
      start += lengths[segment];
      ++segment;
    }
    if (segment >= lengths.size()) break; // rounding ran past the end point
    // With segments of 40 and 60 and an arc of 50, start is 40 and t is 10 / 60.
    float t = (arc - start) / lengths[segment];
    out.push_back(points[segment] * (1.0f - t) + points[segment + 1] * t);
    previous = arc;
  }
  out.push_back(points.back());
  return out;
}

std::shared_ptr<ResidentLineString3<float>>
GeoProcessing::sampleLineString(const LineString3<float>& line, float distance, int count) const {
  const trDatum& datum = trDatum::defaultDatum();
  auto geographic = m_geography->transformLineString(line, kLatLongSrs);
  std::vector<Vector3<float>> cartesian;
  cartesian.reserve(geographic->getVertexCount());
  for (const Vector3<float>& v : geographic->getVertices())
    cartesian.push_back(datum.toCartesian(GeodCoordT<float>(v.y, v.x), v.z));

  std::vector<Vector3<float>> sampled = sampleCartesianLineString(cartesian, distance, count);

  ResidentLineString3<float> result(kLatLongSrs);
  result.getVertices().reserve(sampled.size());
  for (const Vector3<float>& p : sampled) {
    float height = 0.0f;
    GeodCoordT<float> g = datum.toGeodetic(p, height);
    result.getVertices().emplace_back(g.lon, g.lat, height);
  }
  return m_geography->transformLineString(result, line.getSRS());
}

std::shared_ptr<ResidentLineString3<float>>
GeoProcessing::projectOntoHeightfield(const LineString3<float>& line, float heightFactor) const {
  const IsoFieldAPI* field = heightField();
  auto geographic = m_geography->transformLineString(line, kLatLongSrs);
  // A copy in the line's own reference system: x and y stay as they were, and vertex i matches
  // vertex i of the geographic line.
  auto result = std::make_shared<ResidentLineString3<float>>(line);
  std::vector<Vector3<float>>& vertices = result->getVertices();
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const Vector3<float>& g = geographic->getVertices().at(i);
    GeodCoordT<float> where(g.y, g.x);
    if (field && field->isInMap(where)) {
      float terrain = field->getHeightAt(where, 0.0f, ISO_BILINEAR, false);
      // A hole in the terrain keeps the line's own height: never -inf.
      if (isTerrainHeight(terrain)) vertices[i].z = terrain;
    }
    // The factor applies to the vertex's own height as well when no terrain height replaced it.
    vertices[i].z *= heightFactor;
  }
  return result;
}

bool GeoProcessing::getHeightFieldSample(const GeodCoordT<float>& coordinate,
                                         float& height) const {
  return sample(coordinate, ISO_BILINEAR, height);
}

bool GeoProcessing::getDrawnTerrainSample(const GeodCoordT<float>& coordinate,
                                          float& height) const {
  return sample(coordinate, ISO_TRIANGULATED, height);
}

const IsoFieldAPI* GeoProcessing::heightField() const {
  return m_collision ? m_collision->getHeightField() : nullptr;
}

// Returns 0 without a height field, which a caller cannot tell from a field at revision 0.
std::uint64_t GeoProcessing::heightFieldRevision() const {
  const IsoFieldAPI* field = heightField();
  return field ? field->revision() : 0;
}

// Writes height in each case, but it is a terrain height only when the result is true. Over a hole
// it holds the "no data" value or a NaN.
bool GeoProcessing::sample(const GeodCoordT<float>& coordinate, isoInterpolationMode mode,
                           float& height) const {
  const IsoFieldAPI* field = heightField();
  // Outside is decided by the map, not by the height: terrain may well lie
  // at exactly the out-of-bounds value.
  if (!field || !field->isInMap(coordinate)) {
    height = IsoFieldAPI::OutOfBounds;
    return false;
  }
  height = field->getHeightAt(coordinate, 0.0f, mode, false);
  return isTerrainHeight(height);
}
