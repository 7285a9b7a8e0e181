// The iso height file readers: single-image files with raw scrambled
// samples ("isos") or a scrambled lossless JPEG stream ("isoJ"), and tiled
// files ("isoT") whose tiles are decoded on demand.
//
// Input: the file itself.

#include "FuzzSupport.h"

#include "engine/navigation/collision/MultiResolutionSurface.h"

#include <algorithm>
#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string path = fuzzsupport::writeScratchFile("iso.fld", data, size);
  MultiResolutionSurface level;
  if (!level.add(path.c_str(), true, -1))
    return 0;
  const InterpolatingSurface& surface = *level.surface(0);
  // A grid of samples over the raster and past its edges reaches every tile
  // of a small tiled file and several of a large one.
  const int width = surface.getWidth(), height = surface.getHeight();
  const int stepX = std::max(1, width / 12), stepY = std::max(1, height / 12);
  volatile float sink = 0;
  for (int y = -1; y <= height; y += stepY)
    for (int x = -1; x <= width; x += stepX)
      sink = sink + surface.get_height(x, y);
  float h = 0;
  for (isoInterpolationMode mode : {ISO_BILINEAR, ISO_BICUBIC_NODATA, ISO_TRIANGULATED})
    if (surface.filter(float(width) / 2.5f, float(height) / 3.5f, mode, h))
      sink = sink + h;
  GeodCoordT<float> point(47.4f, 11.05f);
  if (level.isInMap(point) && level.queryHeightAt(point, ISO_BICUBIC, h))
    sink = sink + h;
  return 0;
}
