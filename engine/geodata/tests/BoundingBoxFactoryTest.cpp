// Bounding-box factories: opening the store (lazy prefix, level check), the
// corners of a cell (margins, the root range outside the domain, the
// whole-datum box), the choice between planar and curved transforms, and
// dispatching to the sub-dataset that holds a cell.

#include "engine/geodata/bbox/AABBFactory.h"
#include "engine/geodata/bbox/BBStoreWriter.h"
#include "engine/geodata/bbox/DispatchAABBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/datasets/DispatchManager.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/GLSLTransform.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/tests/GeodataTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using geodatatest::utmHeader;
using testsupport::LogCapture;
using testsupport::TempDir;

constexpr double kRadius = 6378137.0;

// The caller owns the result. Tests pass it to AABBFactory by reference and declare it first, so
// it is destroyed after the factory. EXPECT does not stop a test, so a failed creation is recorded
// here and a null pointer still goes back.
std::unique_ptr<GeoRefFactory> georef(const TerrainQuadtreeHeader& header) {
  std::unique_ptr<GeoRefFactory> factory(GeoRefFactory::createInstance(header, 0));
  EXPECT_NE(factory, nullptr);
  return factory;
}

// Each tuple is x, y, level, min and max, and the file is written in the sparse format. It lies in
// the caller's temporary directory, which has to stay alive while the path is in use; a second
// call with the same directory and name goes to the same path.
std::string writeStore(const TempDir& dir, unsigned trunk, unsigned crown,
                       std::initializer_list<std::tuple<unsigned, unsigned, unsigned, float, float>> cells,
                       const std::string& name = "t.bb") {
  BBStoreWriter writer(trunk, crown);
  for (const auto& c : cells)
    EXPECT_TRUE(writer.set(std::get<0>(c), std::get<1>(c), std::get<2>(c), std::get<3>(c),
                           std::get<4>(c)));
  const std::string path = (dir / name).string();
  EXPECT_TRUE(writer.writeSparse(path));
  return path;
}

TEST(BoundingBoxFactory, SetsTheCurvedRadiusFromTheDatum) {
  TerrainQuadtreeHeader header = utmHeader(10, 64, 2, 2);
  header.projection.datum = trDatum::sphere(6371000);
  // The georeference gets a header without the changed datum, so a radius of 6371000 can only have
  // come from the header passed to AABBFactory. CurvedGLSLTransform::getRadius is asked without an
  // instance: constructing a factory also sets a static radius that is not tied to that factory.
  auto f = georef(utmHeader(10, 64, 2, 2));
  AABBFactory factory(header, *f);
  EXPECT_FLOAT_EQ(factory.getRadius(), 6371000.f);
  EXPECT_FLOAT_EQ(CurvedGLSLTransform::getRadius(), 6371000.f);
}

TEST(BoundingBoxFactory, OpensTheStoreAndChecksItsLevels) {
  TempDir dir;
  const std::string plain = writeStore(dir, 4, 2, {{0, 0, 0, 1, 2}});
  const TerrainQuadtreeHeader header = utmHeader(10, 64, 2, 2);
  auto f = georef(header);
  {
    AABBFactory factory(header, *f);
    EXPECT_TRUE(factory.readBoundingBoxIndex(plain.c_str(), 4, 2));
    EXPECT_EQ(factory.trunkLevels(), 4u);
    EXPECT_EQ(factory.crownLevels(), 2u);
  }
  {
    AABBFactory factory(header, *f);
    LogCapture log;
    EXPECT_FALSE(factory.readBoundingBoxIndex(plain.c_str(), 4, 3));
    EXPECT_EQ(log.count(" [e] bounding box quadtree format does not match: 4/2 instead of 4/3 "
                        "trink/crown levels found."),
              1u)
        << log.err();
  }
  {
    // A compressed store has no crown levels.
    BBStoreWriter writer(4, 2);
    writer.set(0, 0, 0, 1, 2);
    const std::string compressed = (dir / "c.bb").string();
    ASSERT_TRUE(writer.writeCompressed(compressed, 1));
    AABBFactory factory(header, *f);
    LogCapture log;
    // The writer was given 2 crown levels, yet the compressed file opens as 4/0. Asking for 4/2
    // therefore fails, while a fresh factory accepts the same file with 4/0.
    EXPECT_FALSE(factory.readBoundingBoxIndex(compressed.c_str(), 4, 2));
    AABBFactory second(header, *f);
    EXPECT_TRUE(second.readBoundingBoxIndex(compressed.c_str(), 4, 0));
  }
}

TEST(BoundingBoxFactory, LazyPrefixOnlyAtTheStart) {
  TempDir dir;
  BBStoreWriter writer(3, 0);
  writer.set(0, 0, 0, 10, 20);
  const std::string path = (dir / "c.bb").string();
  ASSERT_TRUE(writer.writeCompressed(path, 1));
  const TerrainQuadtreeHeader header = utmHeader(10, 64, 2, 2);
  auto f = georef(header);
  {
    AABBFactory factory(header, *f);
    EXPECT_TRUE(factory.readBoundingBoxIndex(("@lazy@" + path).c_str(), 3, 0));
    EXPECT_TRUE(factory.getStore().isLazy());
  }
  {
    // Anywhere else the prefix is part of the name, and the message shows it.
    AABBFactory factory(header, *f);
    LogCapture log;
    const std::string odd = "x@lazy@" + path;
    EXPECT_FALSE(factory.readBoundingBoxIndex(odd.c_str(), 3, 0));
    EXPECT_FALSE(factory.getStore().isLazy());
    EXPECT_EQ(log.count(" [e] error while reading bounding box file " + odd), 1u) << log.err();
  }
  {
    AABBFactory factory(header, *f);
    LogCapture log;
    const std::string missing = "@lazy@" + (dir / "missing.bb").string();
    // A lazy store always opens; the empty tree then fails the level check.
    EXPECT_FALSE(factory.readBoundingBoxIndex(missing.c_str(), 3, 0));
    EXPECT_EQ(log.count("0/0 instead of 3/0"), 1u) << log.err();
  }
}

// A factory in projected space over a small grid with three stored ranges. Member order matters:
// dir and header are ready before the constructor body uses them, and on destruction factory goes
// before the georeference it was given by reference. Inside the struct the member georef hides the
// helper function of that name, so createInstance is called directly.
struct Fixture {
  TempDir dir;
  TerrainQuadtreeHeader header;
  std::unique_ptr<GeoRefFactory> georef;
  std::unique_ptr<AABBFactory> factory;

  // 2 x 1 tiles: levels 0 and 1; cells (0, 0, 1) and (1, 0, 1) inside.
  explicit Fixture(double unitScale = 10) : header(utmHeader(unitScale, 64, 2, 1)) {
    georef.reset(GeoRefFactory::createInstance(header, 0));
    // Set before any corners are asked for, so that they come out in projected metres, such as
    // 500000 and 5300000, and not as positions around the centre of the datum.
    georef->getRenderSpace().setRenderSpace(RENDER_SPACE_PROJECTED);
    factory.reset(new AABBFactory(header, *georef));
    // Cell (1, 0, 1) gets no range although it lies inside the grid, and (1, 1, 1) gets one
    // although it lies outside. The tests for cells without a range and outside the domain depend
    // on this.
    const std::string path =
        writeStore(dir, 2, 0, {{0, 0, 0, 100, 200}, {0, 0, 1, 120, 180}, {1, 1, 1, 5, 6}});
    EXPECT_TRUE(factory->readBoundingBoxIndex(path.c_str(), 2, 0));
  }
};

// The stored range 100..200 becomes a box from 97.5 to 200.25: 0.25 is added above the maximum and
// 2.5 taken off below the minimum. Corners 0 to 3 form the top face, 4 to 7 the bottom one. The
// null last argument asks for corners only.
TEST(BoundingBoxFactory, FlatCellGetsFixedMargins) {
  Fixture fx;
  Vector3<float> corners[8];
  fx.factory->create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(corners[i].z, 200.25f) << i;
    EXPECT_FLOAT_EQ(corners[i + 4].z, 97.5f) << i;
  }
  // Corner order: (0, 0), (e.x, 0), (0, e.y), (e.x, e.y) of the cell; the
  // root covers two tiles of 640 m across and one down (of a full patch of
  // four tiles).
  EXPECT_FLOAT_EQ(corners[0].x, 500000.f);
  EXPECT_FLOAT_EQ(corners[0].y, 5300000.f);
  EXPECT_FLOAT_EQ(corners[1].x, 501280.f);
  EXPECT_FLOAT_EQ(corners[1].y, 5300000.f);
  EXPECT_FLOAT_EQ(corners[2].x, 500000.f);
  EXPECT_NEAR(corners[3].y, 5300000.f - 630.f, 1.f);
}

// The fourth argument is added to the level only to find the range: (0, 0, 0) with offset 1 reads
// the 120..180 of (0, 0, 1), giving 180 + 0.25 and 120 - 2.5. The extent still comes from level 0,
// two tiles of 640 m from 500000 to 501280.
TEST(BoundingBoxFactory, LevelOffsetShiftsOnlyTheHeightLookup) {
  Fixture fx;
  Vector3<float> corners[8];
  fx.factory->create_bounding_box_and_transform(0, 0, 0, 1, corners, nullptr);
  EXPECT_FLOAT_EQ(corners[0].z, 180.25f);
  EXPECT_FLOAT_EQ(corners[4].z, 117.5f);
  EXPECT_FLOAT_EQ(corners[1].x, 501280.f); // still the root's extent
}

TEST(BoundingBoxFactory, CellOutsideTheDomainGetsTheRootRange) {
  Fixture fx;
  Vector3<float> corners[8];
  // (1, 1, 1) lies below the single row of tiles; its own range is 5..6.
  fx.factory->create_bounding_box_and_transform(1, 1, 1, 0, corners, nullptr);
  EXPECT_FLOAT_EQ(corners[0].z, 200.25f);
  EXPECT_FLOAT_EQ(corners[4].z, 97.5f);
}

// A cell inside the grid but without a stored range counts as 0..0. The margins are still added,
// so the box keeps a height of 2.75 instead of collapsing.
TEST(BoundingBoxFactory, CellWithoutRangeSitsAtZero) {
  Fixture fx;
  Vector3<float> corners[8];
  fx.factory->create_bounding_box_and_transform(1, 0, 1, 0, corners, nullptr);
  EXPECT_FLOAT_EQ(corners[0].z, 0.25f);
  EXPECT_FLOAT_EQ(corners[4].z, -2.5f);
}

TEST(BoundingBoxFactory, NoProjectionWritesNothing) {
  Fixture fx;
  TerrainQuadtreeHeader none = fx.header;
  none.projection.kind = PROJECTION_NONE;
  AABBFactory factory(none, *fx.georef);
  Vector3<float> corners[8];
  for (auto& c : corners)
    c = Vector3<float>(7, 7, 7);
  // A non-null marker address that is compared but never dereferenced. Starting from null would
  // not reveal a call that resets the pointer to null.
  Transform* transform = reinterpret_cast<Transform*>(&corners[0]);
  factory.create_bounding_box_and_transform(0, 0, 0, 0, corners, &transform);
  EXPECT_EQ(transform, reinterpret_cast<Transform*>(&corners[0]));
  for (const auto& c : corners)
    EXPECT_EQ(c, Vector3<float>(7, 7, 7));
}

TEST(BoundingBoxFactory, TransformKindFollowsTheCornerNormals) {
  // A 640 m cell spans about 1e-4 rad of the sphere, a 1280 m cell 2e-4.
  for (double unitScale : {10.0, 20.0}) {
    Fixture fx(unitScale);
    Transform* raw = nullptr;
    // Only the transform is asked for, so the corners may be null. The result is allocated for the
    // caller, and the unique_ptr on the next line takes it over.
    fx.factory->create_bounding_box_and_transform(0, 0, 1, 0, nullptr, &raw);
    std::unique_ptr<Transform> transform(raw);
    ASSERT_NE(transform, nullptr);
    const double width = 64 * unitScale;
    if (unitScale == 10.0) {
      auto* planar = dynamic_cast<PlanarGLSLTransform*>(transform.get());
      ASSERT_NE(planar, nullptr);
      // One local unit across is the cell's width; one up is the z scale.
      const Vector3<float> o = planar->applyTo(Vector3<float>(0, 0, 0));
      EXPECT_NEAR((planar->applyTo(Vector3<float>(1, 0, 0)) - o).length(), width, 2.0);
      EXPECT_NEAR((planar->applyTo(Vector3<float>(0, 0, 1)) - o).length(), width, 0.01);
    } else {
      auto* curved = dynamic_cast<CurvedGLSLTransform*>(transform.get());
      ASSERT_NE(curved, nullptr);
      const float base = curved->applyTo(Vector3<float>(0, 0, 0)).length();
      // Lengths are distances from the centre of the datum. Local z = 0 lands on the sphere
      // itself, not at the cell's minimum of 120, and z = 1 lies one cell width, 1280 m, above it.
      // Floats near 6.4 million move in steps of 0.5, which the tolerance of 1 allows for.
      const float raised = curved->applyTo(Vector3<float>(0, 0, 1)).length();
      EXPECT_NEAR(raised - base, width, 1.0);
      EXPECT_NEAR(base, kRadius, 1.0);
    }
  }
}

TEST(BoundingBoxFactory, HugeCellGetsTheWholeDatumBoxInCartesianSpace) {
  TerrainQuadtreeHeader header;
  header.setChannelName("geometry");
  header.projection = trProjection::latLon(trDatum::sphere(kRadius));
  header.geoTransform = {1, -1, -30, 40, 64, -32};
  header.patchSize = 64;
  std::unique_ptr<GeoRefFactory> f(GeoRefFactory::createInstance(header, 0));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->getRenderSpace().getRenderSpace(), RENDER_SPACE_CARTESIAN);
  TempDir dir;
  AABBFactory factory(header, *f);
  ASSERT_TRUE(factory.readBoundingBoxIndex(writeStore(dir, 1, 0, {{0, 0, 0, 0, 10}}).c_str(), 1,
                                           0));
  Vector3<float> corners[8];
  Transform* transform = nullptr;
  factory.create_bounding_box_and_transform(0, 0, 0, 0, corners, &transform);
  EXPECT_EQ(transform, nullptr);
  const float r = float(kRadius);
  // Bit 0 of the index picks the sign of x, bit 1 that of y and bit 2 that of z: corner 5 is (r,
  // -r, r). The comparison is exact, so neither the stored range 0..10 nor the margins enter this
  // box. Callers have to cope with corners that come without a transform.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(corners[i], Vector3<float>((i & 1) ? r : -r, (i & 2) ? r : -r, (i & 4) ? r : -r))
        << i;
}

// Four tiles of 64 km make a side of 256 km, whose sagitta c * c / (8 * R) is about 1284 m; along
// the diagonal it is twice that. The test asks for at least 500 m above 1000.25, which the fixed
// margin alone would never reach.
TEST(BoundingBoxFactory, CurvedCellTopIsLiftedBySagitta) {
  // A root cell of about 2 degrees: its top must clear the arc between
  // diagonal corners.
  TerrainQuadtreeHeader header = utmHeader(1000, 64, 4, 4);
  auto f = georef(header);
  TempDir dir;
  AABBFactory factory(header, *f);
  ASSERT_TRUE(factory.readBoundingBoxIndex(
      writeStore(dir, 3, 0, {{0, 0, 0, 1000, 1000}}).c_str(), 3, 0));
  Vector3<float> corners[8];
  factory.create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  const double top = Vector3<double>(corners[0]).length() - kRadius;
  const double bottom = Vector3<double>(corners[4]).length() - kRadius;
  EXPECT_GT(top, 1000.25 + 500); // a 256 km chord sags by more than 1 km
  // Only the top is lifted. The bottom stays at 1000 - 2.5, because a chord runs below its arc and
  // a flat lower face therefore already lies under the curved ground.
  EXPECT_NEAR(bottom, 997.5, 1.0);
}

TEST(BoundingBoxFactory, ProjectedBounds) {
  Fixture fx;
  AABB2<float> bounds;
  float min = -1, max = -1;
  fx.factory->getProjectedBounds(1, 0, 1, 0, bounds, min, max);
  EXPECT_FLOAT_EQ(bounds.minX, 500640.f);
  EXPECT_FLOAT_EQ(bounds.maxX, 501280.f);
  EXPECT_FLOAT_EQ(bounds.maxY, 5300000.f);
  EXPECT_LT(bounds.minY, 5300000.f - 600.f);
  EXPECT_EQ(min, 0.f);
  EXPECT_EQ(max, 0.f);
  // Projected bounds carry the stored range as it is, 120..180, without the margins that box
  // corners get. The level offset again moves only the range lookup.
  fx.factory->getProjectedBounds(0, 0, 0, 1, bounds, min, max);
  EXPECT_EQ(min, 120.f);
  EXPECT_EQ(max, 180.f);
}

// Two sub-datasets behind a dispatch manager.
class FakeTerrain : public TerrainDatasetInterface {
public:
  FakeTerrain(BBFactory* factory, unsigned cellLevel) : m_factory(factory), m_level(cellLevel) {}
  BBFactory* getBBFactory() const override { return m_factory; }
  bool metaDataCompleted(unsigned, unsigned, unsigned) override { return true; }
  void setSharedIO(GeoReferencedDatasetInterface*) override {}
  void set_encrypted(bool) override {}
  bool is_open() const override { return true; }
  unsigned n_channels() const override { return 1; }
  bool hasChannel(const std::string&) const override { return true; }
  int getChannelIndex(const std::string&) const override { return 0; }
  bool getInstance(unsigned, unsigned, unsigned, unsigned, unsigned, InstanceSlot*, float,
                   bool) override {
    return false;
  }
  bool releaseInstance(unsigned, unsigned, unsigned, unsigned, void*) override { return false; }
  void beginNextRequestFrame() override {}
  bool syncChannels() override { return true; }
  bool syncChannels(float) override { return true; }
  void finishSync() override {}
  // Position and channel are ignored, so the deepest level alone decides whether this dataset
  // holds a cell, even for positions off the grid.
  bool hasNode(unsigned, unsigned, unsigned, unsigned level) const override {
    return level <= m_level;
  }
  bool hasChildren(unsigned, unsigned, unsigned, unsigned) const override { return false; }
  bool needsStreaming() const override { return false; }
  unsigned crown_levels(unsigned, unsigned, unsigned, const std::string&) const override {
    return 0;
  }
  unsigned n_instances() const override { return 0; }
  GeoRefFactory* getGeoRefFactory() override { return nullptr; }
  const GeoRefFactory* getGeoRefFactory() const override { return nullptr; }
  const trDatum* getDatum() const override { return nullptr; }
  const CoordinateTransform* getCoordinateTransform() const override { return nullptr; }
  const RasterGeoReference* getRasterGeoReference() const override { return nullptr; }

private:
  BBFactory* m_factory;
  unsigned m_level;
};

class TwoDatasets : public DispatchManager {
public:
  TwoDatasets(TerrainDatasetInterface* first, TerrainDatasetInterface* second)
      : m_first(first), m_second(second) {}
  TerrainDatasetInterface* getBaseDataset() override { return m_first; }
  // Asks the datasets in order and returns the first that holds the cell, so the first one wins
  // where both do. x, y and level come by reference but are left alone, which means a cell keeps
  // its address in the sub-dataset.
  TerrainDatasetInterface* getDataset(unsigned& x, unsigned& y, unsigned& level,
                                      unsigned levelOffset, unsigned channel) override {
    for (TerrainDatasetInterface* d : {m_first, m_second})
      if (d->hasNode(channel, x, y, level + levelOffset))
        return d;
    return nullptr;
  }

private:
  TerrainDatasetInterface* m_first;
  TerrainDatasetInterface* m_second;
};

TEST(BoundingBoxFactory, DispatchAsksTheHolderOfTheCell) {
  Fixture coarse;
  Fixture fine(20);
  FakeTerrain a(coarse.factory.get(), 0), b(fine.factory.get(), 1);
  TwoDatasets manager(&a, &b);
  DispatchAABBFactory dispatch(manager);

  Vector3<float> corners[8];
  dispatch.create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  EXPECT_FLOAT_EQ(corners[1].x, 501280.f); // the first dataset's 10 m grid
  dispatch.create_bounding_box_and_transform(1, 0, 1, 0, corners, nullptr);
  // Level 1 is beyond the first dataset. A tile of the second is 64 * 20 = 1280 m wide, so column
  // 1 ends at 502560.
  EXPECT_FLOAT_EQ(corners[1].x, 500000.f + 2 * 1280.f); // the second's 20 m grid
  AABB2<float> bounds;
  float min = -1, max = -1;
  dispatch.getProjectedBounds(0, 0, 1, 0, bounds, min, max);
  EXPECT_EQ(min, 120.f);
  EXPECT_FLOAT_EQ(bounds.maxX, 501280.f);

  // No holder: nothing to wait for, nothing written.
  EXPECT_TRUE(dispatch.metaDataCompleted(0, 0, 5));
  for (auto& c : corners)
    c = Vector3<float>(3, 3, 3);
  dispatch.create_bounding_box_and_transform(0, 0, 5, 0, corners, nullptr);
  EXPECT_EQ(corners[0], Vector3<float>(3, 3, 3));
  dispatch.getProjectedBounds(0, 0, 5, 0, bounds, min, max);
  // Unlike the corners, these outputs are written: min held 120 and maxX 501280 from the call
  // before, and both are now 0.
  EXPECT_EQ(min, 0.f);
  EXPECT_EQ(bounds.maxX, 0.f);
}

} // namespace
