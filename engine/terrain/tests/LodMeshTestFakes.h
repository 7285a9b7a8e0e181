/*
 * Lets LOD-mesh nodes and traversals run against a dataset that loads nothing. A test first fills
 * in cells, and the code under test then asks through the dataset interface: existence is answered
 * from the cell set, boxes come from the store, and requests and releases are appended to lists
 * for later checks. A request reports success without delivering a mesh, so a test that needs one
 * puts it into the recorded slot itself. Positions go through a real georeference and transform
 * built from one header, unless the test swaps in the failing transform.
 */
#pragma once
// A LOD-mesh dataset in memory for node and visitor tests: a UTM zone 32
// georeference on a sphere, a bounding-box store the test fills, cells that
// exist by the test's say, and a record of every request and release.

#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/tests/GeodataTestSupport.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/LODMeshDatasetInterface.h"

#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace lodmeshtest {

constexpr double kOriginX = geodatatest::kUtmOriginX;
constexpr double kOriginY = geodatatest::kUtmOriginY;
constexpr unsigned kPatch = 64;
constexpr unsigned kTiles = 8; // 4 levels of 64 x 64 one-metre samples

// The grid is square, and the tile count sets the depth: 8 tiles a side give 4 levels, 32 give 6.
inline TerrainQuadtreeHeader makeHeader(double unitScale = 1.0, unsigned tiles = kTiles) {
  return geodatatest::utmHeader(unitScale, kPatch, tiles, tiles, "lod_meshes");
}

// Answers false to every projected-to-Cartesian conversion.
class FailingTransform : public CoordinateTransform {
public:
  using CoordinateTransform::CoordinateTransform;
  // The output vector is left untouched, so a caller has to look at the result before using it.
  bool transformProjectedToCartesian(const Vector2<double>&, double, Vector3<double>&,
                                     bool) const override {
    return false;
  }
};

class FakeLodDataset : public LODMeshDatasetInterface {
public:
  using Cell = std::tuple<unsigned, unsigned, unsigned>; // x, y, level
  struct Request {
    unsigned channel, x, y, level, crown;
    // Points at the requester's own slot, which a test may fill to play the arrival of a mesh; it
    // is usable only while the requester lives.
    InstanceSlot* slot;
    float priority;
    bool async;
  };
  struct Release {
    unsigned channel, x, y, level;
    // Recorded but not deleted, so a test that supplied the mesh has to delete it.
    void* instance;
  };

  explicit FakeLodDataset(const TerrainQuadtreeHeader& header = makeHeader())
      : m_header(header), m_datum(header.projection.datum) {
    m_geoRef.reset(GeoRefFactory::createInstance(m_header, 0));
    m_transform = CoordinateTransform::factory()->createInstance(m_header.projection);
    // The store gets the georeference's level count; without a georeference it falls back to 4,
    // the depth of the default header.
    store.init(6, m_geoRef ? m_geoRef->levels() : 4, 0);
  }

  // Destroys the previous transform, so call this before anything keeps a pointer from
  // getCoordinateTransform().
  void useFailingTransform() { m_transform.reset(new FailingTransform(m_header.projection)); }
  // Writes both records together, because hasNode() and hasChildren() look only at the cell set
  // while heights come from the store.
  void setBB(unsigned x, unsigned y, unsigned level, lod_mesh_bb_t bb) {
    store.setData(x, y, level, bb);
    nodes.insert(Cell(x, y, level));
  }
  // The cell's own area (one-metre samples, rows running south) with
  // heights from 0 to `height`, and the same for all its ancestors.
  void setCellWithAncestors(unsigned x, unsigned y, unsigned level, float height) {
    const unsigned levels = store.trunkLevels();
    // The counter is signed so that the loop can end after level 0; an unsigned one would wrap
    // round.
    for (int l = int(level); l >= 0; --l) {
      const unsigned shift = level - unsigned(l);
      // Cells double in size with each step up: with four levels, 64 m at level 3 and 512 m at
      // level 0. The level must be below the store's level count, or the shift wraps.
      const float size = float(kPatch << (levels - 1 - unsigned(l)));
      const unsigned cx = x >> shift, cy = y >> shift;
      // For cell (3, 1) of level 2 in four levels, x runs from 384 to 512 and y from -256 to -128;
      // its parent (1, 0) spans 256 to 512 and -256 to 0. The products are floats before the minus
      // applies, since negating an unsigned row would wrap. A later call overwrites shared
      // ancestors, height included.
      setBB(cx, cy, unsigned(l),
            lod_mesh_bb_t{cx * size, -(cy + 1.0f) * size, 0, (cx + 1) * size, -(cy * size), height});
    }
  }
  // The Cartesian point of a local position (x, height, y).
  Vector3<double> cartesian(double x, double height, double y) const {
    Vector3<double> c;
    // Local positions are offsets from the dataset's origin. The result flag is ignored, so with
    // the failing transform nothing is written to the returned point.
    m_transform->transformProjectedToCartesian(Vector2<double>(kOriginX + x, kOriginY + y), height,
                                               c, false);
    return c;
  }

  // LODMeshDatasetInterface
  LODMeshBBStore* getBBStore() override { return &store; }
  void setSharedIO(GeoReferencedDatasetInterface*) override {}
  void set_encrypted(bool) override {}
  bool is_open() const override { return true; }
  unsigned n_channels() const override { return 2; }
  bool hasChannel(const std::string& name) const override { return getChannelIndex(name) >= 0; }
  // Setting the channel member to a negative value makes hasChannel() deny the channel as well.
  int getChannelIndex(const std::string& name) const override {
    return name == "lod_meshes" ? channel : -1;
  }
  bool getInstance(unsigned channel_, unsigned x, unsigned y, unsigned level, unsigned crown,
                   InstanceSlot* destination, float priority, bool asynchronous) override {
    requests.push_back({channel_, x, y, level, crown, destination, priority, asynchronous});
    return true;
  }
  bool releaseInstance(unsigned channel_, unsigned x, unsigned y, unsigned level,
                       void* instance) override {
    releases.push_back({channel_, x, y, level, instance});
    return true;
  }
  void beginNextRequestFrame() override { ++frames; }
  bool syncChannels() override {
    ++syncs;
    return true;
  }
  bool syncChannels(float) override {
    ++timedSyncs;
    return true;
  }
  void finishSync() override {}
  bool hasNode(unsigned, unsigned x, unsigned y, unsigned level) const override {
    ++nodeQuestions;
    return nodes.count(Cell(x, y, level)) != 0;
  }
  // Looks for the four cells one level down: for (1, 0) at level 1 these are (2, 0), (3, 0), (2,
  // 1) and (3, 1) at level 2. The channel is ignored, and one call counts as one question however
  // many cells are tried.
  bool hasChildren(unsigned, unsigned x, unsigned y, unsigned level) const override {
    ++childQuestions;
    for (unsigned c = 0; c < 4; ++c)
      if (nodes.count(Cell(2 * x + (c & 1), 2 * y + (c >> 1), level + 1)))
        return true;
    return false;
  }
  using GeoReferencedDatasetInterface::hasChildren;
  using GeoReferencedDatasetInterface::hasNode;
  bool needsStreaming() const override { return false; }
  unsigned crown_levels(unsigned, unsigned, unsigned, const std::string&) const override {
    return 0;
  }
  unsigned n_instances() const override { return 0; }
  GeoRefFactory* getGeoRefFactory() override { return m_geoRef.get(); }
  const GeoRefFactory* getGeoRefFactory() const override { return m_geoRef.get(); }
  const trDatum* getDatum() const override { return &m_datum; }
  const CoordinateTransform* getCoordinateTransform() const override { return m_transform.get(); }
  const RasterGeoReference* getRasterGeoReference() const override { return nullptr; }

  const CoordinateTransform& transform() const { return *m_transform; }
  const trDatum& datum() const { return m_datum; }

  LODMeshBBStore store;
  std::set<Cell> nodes;
  int channel = 1;
  std::vector<Request> requests;
  std::vector<Release> releases;
  int frames = 0, syncs = 0, timedSyncs = 0;
  // Mutable because the const queries count their own calls.
  mutable int nodeQuestions = 0, childQuestions = 0;

private:
  // Declared before the georeference and transform built from it, so the header is destroyed after
  // them.
  TerrainQuadtreeHeader m_header;
  trDatum m_datum;
  std::unique_ptr<GeoRefFactory> m_geoRef;
  std::unique_ptr<CoordinateTransform> m_transform;
};

} // namespace lodmeshtest
