// The dispatch dataset: priority order, removal rules, cell questions going
// to the highest sub-dataset that holds the cell, the aggregates over all
// sub-datasets (with a clock of our own for the shared budget), and opening
// a real dataset from its path.

#include "engine/terrain/tests/TerrainTestSupport.h"

#include "engine/foundation/threading/Base.h"
#include "engine/foundation/threading/Timer.h"
#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/tests/GeodataTestSupport.h"
#include "engine/terrain/dataset/DispatchTerrainDataset.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <tuple>

namespace {

using namespace terraintest;
using testsupport::LogCapture;
using testsupport::TempDir;

using Cell = std::tuple<unsigned, unsigned, unsigned>;

// A clock the test moves by hand.
class ManualClock : public BaseTimer {
public:
  // Ticks stand still here; time in this clock is the `now` field alone, so code under test must
  // read getTime() to see it move.
  std::uint64_t getTicks() const override { return 0; }
  std::uint64_t getTicksPerSecond() const override { return 1000000; }
  void setTime(float seconds) override { now = seconds; }
  float getTime() const override { return now; }
  void pause() override {}
  void unpause() override {}
  float now = 0;
};

// Puts a clock in place of the global Base::timer for one scope and restores the old one in the
// destructor, so a test that leaves early through an ASSERT still restores it. The clock must
// outlive the scope: declare it first.
class ClockScope {
public:
  explicit ClockScope(ManualClock& clock) : m_saved(Base::timer) { Base::timer = &clock; }
  ~ClockScope() { Base::timer = m_saved; }

private:
  // The timer that was current at construction; borrowed, not owned.
  BaseTimer* m_saved;
};

// A terrain dataset that holds the cells it is told, with its own
// georeference (a grid of `unitScale` metres) and bounding boxes.
class FakeTerrain : public TerrainDatasetInterface {
public:
  FakeTerrain(double unitScale, std::set<Cell> cells) : m_cells(std::move(cells)) {
    // Georeference and datum come from the same header, so two fakes with different unitScale give
    // different coordinates for the same cell.
    const TerrainQuadtreeHeader header = geodatatest::utmHeader(unitScale, 64, 32, 32);
    m_geoRef.reset(GeoRefFactory::createInstance(header, 0));
    m_datum = header.projection.datum;
  }

  // What the test reads back.
  mutable std::vector<std::string> calls;
  float syncCost = 0;                 // seconds a timed sync takes on the clock
  // Null means a timed sync takes no time at all.
  ManualClock* clock = nullptr;
  // One entry per timed sync, so budgets[1] is what the second one was given.
  std::vector<float> budgets;
  // Returned by both forms of syncChannels().
  bool syncResult = true;
  unsigned crown = 0;
  // Moved by getInstance() and releaseInstance(), but a test may also set it directly to check a
  // sum.
  unsigned instances = 0;
  bool streaming = false;
  // Only its address matters: it identifies the instances of this fake, so each fake can tell its
  // own from another's.
  int token = 0; // the instance handed out

  BBFactory* getBBFactory() const override { return m_bb; }
  bool metaDataCompleted(unsigned, unsigned, unsigned) override { return true; }
  void setSharedIO(GeoReferencedDatasetInterface*) override {}
  void set_encrypted(bool) override {}
  bool is_open() const override { return true; }
  unsigned n_channels() const override { return 2; }
  bool hasChannel(const std::string& name) const override { return name == "geometry"; }
  int getChannelIndex(const std::string& name) const override {
    return name == "geometry" ? 0 : -1;
  }
  // Succeeds for every cell without looking at m_cells. When the dispatch dataset returns false,
  // the refusal is therefore its own and not the fake's.
  bool getInstance(unsigned, unsigned x, unsigned y, unsigned level, unsigned crownOffset,
                   InstanceSlot* destination, float, bool) override {
    // Written as x,y@level+crown, so cell (3, 4) at level 5 without crown offset reads "get
    // 3,4@5+0".
    calls.push_back("get " + std::to_string(x) + "," + std::to_string(y) + "@" +
                    std::to_string(level) + "+" + std::to_string(crownOffset));
    *destination = &token;
    ++instances;
    return true;
  }
  bool releaseInstance(unsigned, unsigned, unsigned, unsigned, void* instance) override {
    // An instance from elsewhere leaves the count as it was.
    if (instance != &token)
      return false;
    --instances;
    return true;
  }
  void beginNextRequestFrame() override { calls.push_back("begin"); }
  bool syncChannels() override {
    calls.push_back("sync");
    return syncResult;
  }
  // Leaves no entry in `calls`, unlike the untimed form. The budget is noted before the clock
  // moves, so it is what the caller worked out from the syncs that ran earlier.
  bool syncChannels(float budget) override {
    budgets.push_back(budget);
    if (clock)
      clock->now += syncCost;
    return syncResult;
  }
  void finishSync() override { calls.push_back("finish"); }
  bool hasNode(unsigned, unsigned x, unsigned y, unsigned level) const override {
    return m_cells.count(Cell(x, y, level)) != 0;
  }
  // Checks one child only, the one with even coordinates: for (1, 1) at level 1 that is (2, 2) at
  // level 2.
  bool hasChildren(unsigned, unsigned x, unsigned y, unsigned level) const override {
    return m_cells.count(Cell(2 * x, 2 * y, level + 1)) != 0;
  }
  bool needsStreaming() const override { return streaming; }
  unsigned crown_levels(unsigned, unsigned, unsigned, const std::string&) const override {
    return crown;
  }
  unsigned n_instances() const override { return instances; }
  GeoRefFactory* getGeoRefFactory() override { return m_geoRef.get(); }
  const GeoRefFactory* getGeoRefFactory() const override { return m_geoRef.get(); }
  const trDatum* getDatum() const override { return &m_datum; }
  const CoordinateTransform* getCoordinateTransform() const override {
    return &m_geoRef->getCoordinateTransform();
  }
  const RasterGeoReference* getRasterGeoReference() const override { return nullptr; }

  // The factory is borrowed and must outlive the fake's use of it.
  void setBBFactory(BBFactory* factory) { m_bb = factory; }

private:
  std::set<Cell> m_cells;
  std::unique_ptr<GeoRefFactory> m_geoRef;
  trDatum m_datum;
  BBFactory* m_bb = nullptr;
};

// Records which factory a bounding-box question reached.
class NamedBB : public BBFactory {
public:
  // Several factories write to one log by reference, which keeps the order of calls across them;
  // the log must outlive them all.
  explicit NamedBB(std::vector<std::string>& log, std::string name) : m_log(log), m_name(name) {}
  void create_bounding_box_and_transform(unsigned, unsigned, unsigned, unsigned,
                                         Vector3<float>*, Transform**) override {
    m_log.push_back(m_name);
  }
  // Answers false where FakeTerrain::metaDataCompleted() answers true, so the result shows which
  // of the two was asked.
  bool metaDataCompleted(unsigned, unsigned, unsigned) override {
    m_log.push_back(m_name);
    return false;
  }
  void getProjectedBounds(unsigned, unsigned, unsigned, unsigned, AABB2<float>&, float&,
                          float&) override {
    m_log.push_back(m_name);
  }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

// Keeps the order of the list, so one comparison checks both the members and their sorting.
std::vector<float> priorities(const DispatchTerrainDataset& d) {
  std::vector<float> out;
  for (const auto& e : d.datasets())
    out.push_back(e.priority);
  return out;
}

// The base is whichever dataset stands first in the list, not the one given to the constructor.
// Priorities 5, 10 and 1 are added in that order and must come out as 10, 5, 1.
TEST(DispatchDataset, PriorityOrderAndRemoval) {
  FakeTerrain base(10, {}), high(10, {}), low(10, {}), stranger(10, {});
  DispatchTerrainDataset dispatch(&base, 5);
  ASSERT_TRUE(dispatch.is_open());
  EXPECT_TRUE(dispatch.addDataset(&high, 10));
  EXPECT_TRUE(dispatch.addDataset(&low, 1));
  EXPECT_EQ(priorities(dispatch), (std::vector<float>{10, 5, 1}));
  // `high` took over as base on being added, which decides what the removals below may do.
  EXPECT_EQ(dispatch.getBaseDataset(), &high);

  LogCapture log;
  EXPECT_FALSE(dispatch.removeDataset(&high));
  EXPECT_EQ(log.count(" [e] Tried to remove base dataset."), 1u);
  EXPECT_FALSE(dispatch.removeDataset(&stranger));
  EXPECT_EQ(log.count(" [e] Tried to remove unregistered dataset."), 1u);
  // Neither refused removal has touched the list.
  EXPECT_EQ(priorities(dispatch), (std::vector<float>{10, 5, 1}));
  // The constructor's dataset may go now, because `high` is the base.
  EXPECT_TRUE(dispatch.removeDataset(&base));
  EXPECT_EQ(priorities(dispatch), (std::vector<float>{10, 1}));

  // Opening an open dispatch dataset is refused.
  EXPECT_FALSE(dispatch.open(&stranger, 3));
  EXPECT_EQ(log.count(" [e] Dataset already openend."), 1u);
}

// Two datasets overlap in one cell, (3, 4, 5), and the finer one has the higher priority. Cell (0,
// 0, 0) is held by the lower one alone, so it shows that the search goes on past the first entry.
TEST(DispatchDataset, CellsGoToTheHighestHolder) {
  const Cell shared(3, 4, 5);
  FakeTerrain coarse(10, {shared, Cell(0, 0, 0)}), fine(20, {shared});
  std::vector<std::string> bbLog;
  NamedBB coarseBB(bbLog, "coarse"), fineBB(bbLog, "fine");
  coarse.setBBFactory(&coarseBB);
  fine.setBBFactory(&fineBB);
  DispatchTerrainDataset dispatch(&coarse, 1);
  dispatch.addDataset(&fine, 2);

  InstanceSlot slot;
  ASSERT_TRUE(dispatch.getInstance(0, 3, 4, 5, 0, &slot, 1.f, false));
  EXPECT_EQ(fine.calls, std::vector<std::string>{"get 3,4@5+0"});
  EXPECT_TRUE(coarse.calls.empty());
  EXPECT_EQ(dispatch.n_instances(), 1u);
  // The release names the cell again, and it has to reach the same holder as the request: only
  // `fine` accepts its own token.
  EXPECT_TRUE(dispatch.releaseInstance(0, 3, 4, 5, slot));
  EXPECT_EQ(dispatch.n_instances(), 0u);
  int other = 0;
  // The cell has a holder, but the pointer is not its token.
  EXPECT_FALSE(dispatch.releaseInstance(0, 3, 4, 5, &other));
  // The crown offset picks the holder of the deeper cell.
  EXPECT_FALSE(dispatch.getInstance(0, 3, 4, 4, 2, &slot, 1.f, false));

  // The georeference answers from the holder: the fine grid is 20 m.
  const GeoRefFactory* f = dispatch.getGeoRefFactory();
  ASSERT_NE(f, nullptr);
  // Exact equality is right here: both sides should run the same computation on the same factory.
  EXPECT_EQ(f->getProjectedCoordinate(3, 4, 5, 1, 0),
            fine.getGeoRefFactory()->getProjectedCoordinate(3, 4, 5, 1, 0));
  // Guards the check above: with a 10 m grid the sample differs, so the two holders can be told
  // apart.
  EXPECT_NE(f->getProjectedCoordinate(3, 4, 5, 1, 0),
            coarse.getGeoRefFactory()->getProjectedCoordinate(3, 4, 5, 1, 0));
  EXPECT_TRUE(f->isInsideDomain(3, 4, 5, true));
  EXPECT_FALSE(f->isInsideDomain(2, 4, 5, true)); // nobody holds it
  // Not about a cell: the base, which is now the fine dataset.
  EXPECT_FLOAT_EQ(f->getMeterPerSample(), 20.f);

  // Bounding boxes too.
  dispatch.getBBFactory()->create_bounding_box_and_transform(3, 4, 5, 0, nullptr, nullptr);
  // Only `coarse` holds this cell, so it is asked although `fine` is the base.
  dispatch.getBBFactory()->create_bounding_box_and_transform(0, 0, 0, 0, nullptr, nullptr);
  EXPECT_FALSE(dispatch.metaDataCompleted(3, 4, 5));
  // Answered as complete without asking a factory, which is why the log below has three entries
  // and not four.
  EXPECT_TRUE(dispatch.metaDataCompleted(7, 7, 7)); // nobody holds it
  EXPECT_EQ(bbLog, (std::vector<std::string>{"fine", "coarse", "fine"}));
}

// The largest crown count, 2, sits in the middle of the list, so neither the first nor the last
// entry gives the answer by chance, and a sum would give 3.
TEST(DispatchDataset, AggregatesOverTheList) {
  FakeTerrain a(10, {Cell(1, 1, 1)}), b(10, {}), c(10, {});
  a.crown = 0;
  b.crown = 2;
  c.crown = 1;
  DispatchTerrainDataset dispatch(&a, 3);
  dispatch.addDataset(&b, 2);
  dispatch.addDataset(&c, 1);
  EXPECT_EQ(dispatch.crown_levels(0, 0, 3, "geometry"), 2u);
  EXPECT_TRUE(dispatch.hasNode(0, 1, 1, 1));
  EXPECT_FALSE(dispatch.hasNode(0, 1, 0, 1));
  EXPECT_FALSE(dispatch.needsStreaming());
  // The entry of lowest priority is enough to make the whole answer true.
  c.streaming = true;
  EXPECT_TRUE(dispatch.needsStreaming());

  dispatch.beginNextRequestFrame();
  // The untimed sync is an OR over the list, so it takes all three failing to get false.
  a.syncResult = false;
  b.syncResult = false;
  c.syncResult = false;
  EXPECT_FALSE(dispatch.syncChannels());
  b.syncResult = true;
  EXPECT_TRUE(dispatch.syncChannels()); // any
  // Each dataset was synced both times, so `c` had its turn even after `b` had already returned
  // true. Stopping at the first success would leave the later ones without their sync. Compare
  // before finishSync(), which adds another entry.
  for (const FakeTerrain* d : {&a, &b, &c})
    EXPECT_EQ(d->calls, (std::vector<std::string>{"begin", "sync", "sync"}));

  // Set by hand, since no instance was requested here: 2 + 0 + 3 = 5.
  a.instances = 2;
  c.instances = 3;
  dispatch.finishSync();
  EXPECT_EQ(dispatch.n_instances(), 5u);

  // Every fake reports two channels; the answer is 2 and not the sum of 6.
  EXPECT_EQ(dispatch.n_channels(), 2u);
  EXPECT_TRUE(dispatch.hasChannel("geometry"));
  EXPECT_EQ(dispatch.getChannelIndex("geometry"), 0);
  // Each fake holds its own datum, so equal pointers show that the base, `a`, was asked.
  EXPECT_EQ(dispatch.getDatum(), a.getDatum());
  // Not terrain datasets of ours: no channel order, no reordering.
  EXPECT_TRUE(dispatch.get_channel_order().empty());
  EXPECT_FALSE(dispatch.reorder_channels({"geometry"}));
}

// Each sync costs 4 ms of a 10 ms budget, so the three are offered what is left: 10, 6 and 2 ms.
TEST(DispatchDataset, TimedSyncSharesOneBudget) {
  ManualClock clock;
  ClockScope scope(clock);
  // A start other than 0 shows that the elapsed time counts, not the clock's reading. Floats near
  // 100 are about 0.000008 apart, hence the tolerance of 1e-4.
  clock.now = 100;
  FakeTerrain a(10, {}), b(10, {}), c(10, {});
  for (FakeTerrain* d : {&a, &b, &c}) {
    d->clock = &clock;
    d->syncCost = 0.004f;
  }
  DispatchTerrainDataset dispatch(&a, 3);
  dispatch.addDataset(&b, 2);
  dispatch.addDataset(&c, 1);
  EXPECT_TRUE(dispatch.syncChannels(0.01f));
  ASSERT_EQ(a.budgets.size(), 1u);
  EXPECT_NEAR(a.budgets[0], 0.010f, 1e-4);
  EXPECT_NEAR(b.budgets[0], 0.006f, 1e-4);
  EXPECT_NEAR(c.budgets[0], 0.002f, 1e-4);
  // Once spent, the rest get 0; the result is the AND of all.
  for (FakeTerrain* d : {&a, &b, &c})
    d->syncCost = 0.008f;
  // The second call starts with a fresh 10 ms. At 8 ms each, `a` leaves 2 ms for `b`, and `b`
  // overruns by 6 ms. `c` is still called even though `b` has failed.
  b.syncResult = false;
  EXPECT_FALSE(dispatch.syncChannels(0.01f));
  EXPECT_NEAR(a.budgets[1], 0.010f, 1e-4);
  EXPECT_NEAR(b.budgets[1], 0.002f, 1e-4);
  // Exactly zero: the overrun is clamped and no negative budget is passed on.
  EXPECT_EQ(c.budgets[1], 0.f);
}

// With no entries the untimed sync, an OR, gives false and the timed one, an AND, gives true.
// Questions that need a base throw instead of returning null.
TEST(DispatchDataset, EmptyListAnswers) {
  DispatchTerrainDataset dispatch;
  EXPECT_FALSE(dispatch.is_open());
  EXPECT_FALSE(dispatch.syncChannels());
  EXPECT_TRUE(dispatch.syncChannels(0.01f));
  EXPECT_EQ(dispatch.n_channels(), 0u);
  EXPECT_FALSE(dispatch.hasChannel("geometry"));
  EXPECT_FALSE(dispatch.hasNode(0, 0, 0, 0));
  EXPECT_EQ(dispatch.crown_levels(0, 0, 0, "geometry"), 0u);
  EXPECT_TRUE(dispatch.get_channel_order().empty());
  // True because nobody in the list refuses; a list of fakes gives false.
  EXPECT_TRUE(dispatch.reorder_channels({"geometry"}));
  InstanceSlot slot;
  EXPECT_FALSE(dispatch.getInstance(0, 0, 0, 0, 0, &slot, 1.f, false));
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type.
  for (auto query : {+[](DispatchTerrainDataset& d) { d.getDatum(); },
                     +[](DispatchTerrainDataset& d) { d.getCoordinateTransform(); },
                     +[](DispatchTerrainDataset& d) { d.getRasterGeoReference(); },
                     +[](DispatchTerrainDataset& d) { d.getBaseDataset(); }}) {
    // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
    try {
      query(dispatch);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Tried to use uninitialized DispatchDataset.");
    }
  }
}

// The fakes are made with new and not deleted here, as the test hands them over to
// deleteDatasets(); locals would not do.
TEST(DispatchDataset, DeleteDatasetsEmptiesTheList) {
  auto* a = new FakeTerrain(10, {});
  auto* b = new FakeTerrain(10, {});
  DispatchTerrainDataset dispatch(a, 1);
  dispatch.addDataset(b, 2);
  dispatch.deleteDatasets();
  EXPECT_FALSE(dispatch.is_open());
  EXPECT_THROW(dispatch.getBaseDataset(), std::runtime_error);
}

TEST(DispatchDataset, OpensATerrainDatasetFromItsPath) {
  TempDir dir;
  const std::string path = writePlane(dir.path(), "plane");
  DispatchTerrainDataset dispatch;
  LogCapture log;
  ASSERT_TRUE(dispatch.open(path));
  EXPECT_EQ(log.count("Loading dispatch terrain dataset \"" + path + "\""), 1u);
  EXPECT_TRUE(dispatch.is_open());
  // A dataset opened from a path enters the list with priority 0.
  EXPECT_EQ(priorities(dispatch), std::vector<float>{0});
  // A real terrain dataset does have a channel order, unlike the fakes above.
  EXPECT_EQ(dispatch.get_channel_order(), (std::vector<std::string>{"geometry", "texturemap"}));
  EXPECT_FALSE(dispatch.open(path));

  // Cells come from the dataset opened.
  InstanceSlot slot;
  dispatch.beginNextRequestFrame();
  // The last argument asks for a synchronous load, so the slot can be read on return, before any
  // sync.
  ASSERT_TRUE(dispatch.getInstance(0, 1, 1, 1, 0, &slot, 1.f, false));
  ASSERT_NE(slot, nullptr);
  EXPECT_GT(slot.as<TerrainPatch>()->n_triangles(), 0u);
  dispatch.syncChannels();
  EXPECT_TRUE(dispatch.releaseInstance(0, 1, 1, 1, slot));
  Vector3<float> corners[8];
  dispatch.getBBFactory()->create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  // The corner is measured from the centre of the sphere of radius 6378137 m and lies more than 1
  // km outside it. Floats of that size are half a metre apart, which the margin easily covers.
  EXPECT_GT(Vector3<double>(corners[0]).length(), 6378137.0 + 1000);
  // Accepted because the only instance has been released by now.
  EXPECT_TRUE(dispatch.reorder_channels({"texturemap", "geometry"}));
}

// A path that cannot be opened must not leave an entry in the list, since is_open() would then be
// true.
TEST(DispatchDataset, FailedOpenLeavesItClosed) {
  DispatchTerrainDataset dispatch;
  LogCapture log;
  EXPECT_FALSE(dispatch.open("/nonexistent/region"));
  EXPECT_FALSE(dispatch.is_open());
}

} // namespace
