// Iso surfaces read through GDAL: a raster of heights with its geotransform
// and the WKT of its projection, as the collision service opens files that
// are not in the engine's own iso forms.
//
// Input: the file (GDAL finds the format by its content).

#include "FuzzSupport.h"

#include "engine/navigation/collision/MultiResolutionSurface.h"

#include <cpl_conv.h>

#include <algorithm>
#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  static const bool configured = [] {
    // Formats that name other files or addresses stay out: the campaign reads
    // its input, nothing else.
    CPLSetConfigOption("GDAL_SKIP", "VRT DERIVED");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "none");
    return true;
  }();
  (void)configured;
  const std::string path = fuzzsupport::writeScratchFile("surface.tif", data, size);
  MultiResolutionSurface level;
  if (!level.add(path.c_str(), false, -1))
    return 0;
  const InterpolatingSurface& surface = *level.surface(0);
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
  GeodCoordT<float> point(46.93f, 10.97f);
  if (level.isInMap(point) && level.queryHeightAt(point, ISO_BICUBIC, h))
    sink = sink + h;
  return 0;
}
