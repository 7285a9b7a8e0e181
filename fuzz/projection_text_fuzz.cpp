// Projection texts: WKT as raster files carry it (trProjection::fromWKT,
// which fills a projection record), and PROJ.4 definitions as shape tables
// of contents and spatial references carry them (the geography service's
// transformation to WGS84, which converts one point).
//
// Input: a mode byte (even: WKT, odd: PROJ.4), the text.

#include "FuzzSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/Projection.h"

#include <cstdint>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 128 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    trProjection projection;
    if (projection.fromWKT(text.c_str()) && projection.kind == PROJECTION_NONE)
      return 0;
    volatile int sink = projection.kind;
    (void)sink;
    return 0;
  }
  static const GeographyAPI geography;
  GeodCoordT<double> out;
  double height = 0;
  geography.transformProjectedToWGS84(Vector3<float>(500000.0f, 5200000.0f, 100.0f), text, out, height);
  volatile double sink = out.lat + height;
  (void)sink;
  return 0;
}
