// Iso height files of the three forms from the engine's own iso writer, with
// lossless JPEG streams from the test encoder.

#include "Seeds.h"

#include "engine/navigation/collision/IsoFile.h"
#include "tests/support/LosslessJpegWriter.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace seeds {

namespace {

// Builds two families of elevation seeds. isoSeeds is the entry point: it calls isoSurfaceSeeds
// first, then for grid sizes 3 and 10 it makes one header and one row-major sample grid, and
// stores that same grid raw, as one JPEG stream and cut into tiles. isoSurfaceSeeds takes another
// path: it writes small rasters to a work folder through GDAL and reads the finished files back as
// bytes. A failed step there stops through require, so no partly written raster becomes a seed.
const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

// Samples are row-major, so column x of row y is at y * width + x. The modulo term breaks the even
// slope: (2, 2) gives 1200 + 26 + 58 + 4 = 1288.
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

void isoSurfaceSeeds(SeedSet& seeds);

void isoSeeds(SeedSet& seeds) {
  isoSurfaceSeeds(seeds);
  // In GDAL's order: west edge, pixel width, rotation, north edge, rotation, pixel height. The
  // negative height makes row 0 the northernmost; at size 10 the grid spans 11.0 to 11.1 and 47.5
  // down to 47.4 degrees.
  const double gt[6] = {11.0, 0.01, 0.0, 47.5, 0.0, -0.01};
  for (unsigned size : {3u, 10u}) {
    const IsoHeader h = isofile::makeHeader("isos", int(size), int(size), gt, 0.5, 10.0, kWgs84);
    const std::vector<std::uint16_t> s = heights(size, size);
    const std::string n = std::to_string(size);
    seeds.add("iso_file", "raw-" + n, isofile::writeSingleImageRaw(h, s));
    seeds.add("iso_file", "ljpeg-" + n, isofile::writeSingleImageLjpeg(h, ljpeg(s, size, size)));
    // Tiles of 4 x 3: smaller edge tiles in the last column and row.
    std::vector<isofile::Bytes> tiles;
    // Runs parallel to tiles: entry i holds the real width and height of tile i, row by row from
    // the top left.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (unsigned ty = 0; ty * 3 < size; ++ty)
      for (unsigned tx = 0; tx * 4 < size; ++tx) {
        // The loop conditions keep both subtractions above zero. Size 10 gives widths 4, 4, 2 and
        // heights 3, 3, 3, 1, so 12 tiles; size 3 gives a single 3 x 3 tile.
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

// Rasters that the collision surfaces read through GDAL: GeoTIFF files of
// 16-bit and float heights in UTM, with and without a no-data value.
void isoSurfaceSeeds(SeedSet& seeds) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  require(driver != nullptr, "no GTiff driver");
  OGRSpatialReference utm;
  utm.SetWellKnownGeogCS("WGS84");
  utm.SetUTM(32, TRUE);
  // exportToWkt allocates this text and the caller owns it, so it is copied into a string before
  // CPLFree releases it.
  char* wkt = nullptr;
  utm.exportToWkt(&wkt);
  const std::string projection = wkt ? wkt : "";
  CPLFree(wkt);
  WorkFolder work;
  const struct {
    const char* name;
    GDALDataType type;
    int side;
    bool noData;
  } rasters[] = {{"int16", GDT_Int16, 6, false}, {"float32", GDT_Float32, 9, true}};
  for (const auto& raster : rasters) {
    const std::string path = work / (std::string(raster.name) + ".tif");
    GDALDataset* dataset = driver->Create(path.c_str(), raster.side, raster.side, 1, raster.type, nullptr);
    require(dataset != nullptr, "cannot write " + path);
    double gt[6] = {650000.0, 25.0, 0.0, 5200000.0, 0.0, -25.0};
    dataset->SetGeoTransform(gt);
    dataset->SetProjection(projection.c_str());
    GDALRasterBand* band = dataset->GetRasterBand(1);
    std::vector<float> values;
    for (int y = 0; y < raster.side; ++y)
      for (int x = 0; x < raster.side; ++x)
        values.push_back(1500.0f + 7.5f * x + 11.0f * y);
    if (raster.noData) {
      band->SetNoDataValue(-9999.0);
      // Index 4 lies in the top row, column 4, of the 9 x 9 raster: a single hole among valid
      // heights.
      values[4] = -9999.0f;
    }
    // The buffer is float for both rasters; GDAL converts to the band's type, so the 16-bit file
    // gets whole numbers where the ramp has halves.
    const CPLErr written = band->RasterIO(GF_Write, 0, 0, raster.side, raster.side, values.data(), raster.side,
                                          raster.side, GDT_Float32, 0, 0, nullptr);
    // Closing flushes the file, so it has to come before readFile. The write result is checked
    // only afterwards, so that the dataset is closed on failure too.
    GDALClose(dataset);
    require(written == CE_None, "cannot write the heights of " + path);
    seeds.add("iso_surface", raster.name, readFile(path));
  }
}

} // namespace seeds
