// Bounding-box files (".bb"): the plain "sparseBB" tree of height ranges and
// the "compV1BB" tree of code bytes decoded cell by cell from the root
// down; on their own, and behind the bounding-box factory of a terrain,
// which turns the ranges into boxes.
//
// Input: a mode byte (even: the store alone; odd: the factory of a 4 x 4
// tile terrain of 3 levels, which refuses stores of other levels), the file.

#include "FuzzSupport.h"
#include "QuadtreeProbe.h"

#include "engine/geodata/bbox/AABBFactory.h"
#include "engine/geodata/bbox/BBStore.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include <cstdint>
#include <memory>

namespace {

const TerrainQuadtreeHeader& planeHeader() {
  static const TerrainQuadtreeHeader header = [] {
    TerrainQuadtreeHeader h;
    h.setChannelName("geometry");
    h.projection = trProjection::utm(32, false);
    h.geoTransform.unitScaleX = 10;
    h.geoTransform.unitScaleY = -10;
    h.geoTransform.originX = 500000;
    h.geoTransform.originY = 5300000;
    h.geoTransform.extentX = 2560;
    h.geoTransform.extentY = -2560;
    h.patchSize = 64;
    h.zFactor = 0.125;
    h.applyCorrections();
    return h;
  }();
  return header;
}

GeoRefFactory& planeFactory() {
  static const std::unique_ptr<GeoRefFactory> factory(GeoRefFactory::createInstance(planeHeader(), 0));
  return *factory;
}

void storeAlone(const std::string& path) {
  BBStore store;
  if (!store.open(path.c_str()))
    return;
  fuzzsupport::forEachCell(store.trunkLevels(), store.trunkLevels() + store.crownLevels(), 10, 8,
                           [&](unsigned x, unsigned y, unsigned level) {
                             float min = 0, max = 0;
                             store.getMinMax(x, y, level, min, max);
                           });
}

void behindFactory(const std::string& path) {
  GeoRefFactory& geoRef = planeFactory();
  AABBFactory factory(planeHeader(), geoRef);
  if (!factory.readBoundingBoxIndex(path.c_str(), geoRef.levels(), 0))
    return;
  fuzzsupport::forEachCell(geoRef.levels(), geoRef.levels(), 4, 8,
                           [&](unsigned x, unsigned y, unsigned level) {
                             Vector3<float> corners[8];
                             factory.create_bounding_box_and_transform(x, y, level, 0, corners,
                                                                       nullptr);
                             AABB2<float> bounds;
                             float min = 0, max = 0;
                             factory.getProjectedBounds(x, y, level, 0, bounds, min, max);
                           });
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("terrain.bb", data + 1, size - 1);
  if ((data[0] & 1) == 0)
    storeAlone(path);
  else
    behindFactory(path);
  return 0;
}
