// Iso height files of the three forms from the engine's own iso writer, with
// lossless JPEG streams from the test encoder.

#include "Seeds.h"

#include "engine/navigation/collision/IsoFile.h"
#include "tests/support/LosslessJpegWriter.h"

namespace seeds {

namespace {

const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

std::vector<std::uint16_t> heights(unsigned width, unsigned height) {
  std::vector<std::uint16_t> s;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      s.push_back(static_cast<std::uint16_t>(1200 + 13 * x + 29 * y + ((x * y) % 7)));
  return s;
}

isofile::Bytes ljpeg(const std::vector<std::uint16_t>& s, unsigned w, unsigned h) {
  return testsupport::ljpeg::encodeSamples(s, int(w), int(h), testsupport::ljpeg::Options());
}

} // namespace

void isoSeeds(SeedSet& seeds) {
  const double gt[6] = {11.0, 0.01, 0.0, 47.5, 0.0, -0.01};
  for (unsigned size : {3u, 10u}) {
    const IsoHeader h = isofile::makeHeader("isos", int(size), int(size), gt, 0.5, 10.0, kWgs84);
    const std::vector<std::uint16_t> s = heights(size, size);
    const std::string n = std::to_string(size);
    seeds.add("iso_file", "raw-" + n, isofile::writeSingleImageRaw(h, s));
    seeds.add("iso_file", "ljpeg-" + n, isofile::writeSingleImageLjpeg(h, ljpeg(s, size, size)));
    // Tiles of 4 x 3: smaller edge tiles in the last column and row.
    std::vector<isofile::Bytes> tiles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (unsigned ty = 0; ty * 3 < size; ++ty)
      for (unsigned tx = 0; tx * 4 < size; ++tx) {
        const unsigned w = std::min(4u, size - tx * 4), hh = std::min(3u, size - ty * 3);
        std::vector<std::uint16_t> part;
        for (unsigned y = 0; y < hh; ++y)
          for (unsigned x = 0; x < w; ++x)
            part.push_back(s[(ty * 3 + y) * size + tx * 4 + x]);
        tiles.push_back(ljpeg(part, w, hh));
        sizes.emplace_back(w, hh);
      }
    seeds.add("iso_file", "tiled-" + n, isofile::writeTiled(h, 4, 3, tiles, sizes));
  }
}

} // namespace seeds
