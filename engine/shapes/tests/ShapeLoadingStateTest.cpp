// The loading state of the shape database on its own: which loader records
// are asked of as local and network collections come and go, the prefixes
// remembered for reloads, and the point octree behind its lock.

#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/tests/ShapeInspection.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class IdleLoader : public shptoc::ShapeDataLoader {
public:
  void setCallback(Callback) override {}
  void enqueueRequest(std::uint32_t, float) override {}
};

TEST(ShapeLoadingStateTest, ActiveLoaderFollowsLocalLoadsAndTheNetworkCollection) {
  ShapeLoading loading;
  IdleLoader network;
  EXPECT_EQ(nullptr, loading.activeLoader());

  ASSERT_TRUE(loading.setNetworkLoader(network));
  EXPECT_FALSE(loading.setNetworkLoader(network));
  EXPECT_EQ(&network, loading.activeLoader().get());

  // A local load asks its own loader, also when a network walk starts
  // meanwhile; once dropped, the network loader is asked again.
  ASSERT_TRUE(loading.beginLocalLoad("valley"));
  EXPECT_FALSE(loading.beginLocalLoad("summit"));
  auto local = std::make_shared<shptoc::LocalShapeDataLoader>();
  loading.useLocalLoader(local);
  loading.activateNetworkLoader();
  EXPECT_EQ(local.get(), loading.activeLoader().get());
  // A request in flight keeps the local loader alive past its drop.
  const std::shared_ptr<shptoc::ShapeDataLoader> inFlight = loading.activeLoader();
  const std::weak_ptr<shptoc::LocalShapeDataLoader> watched = local;
  local.reset();
  loading.dropLocalLoader();
  EXPECT_FALSE(watched.expired());
  EXPECT_EQ(&network, loading.activeLoader().get());
  EXPECT_EQ(watched.lock().get(), inFlight.get());
  loading.endLocalLoad();

  // A local loader that could not be made leaves no loader to ask.
  ASSERT_TRUE(loading.beginLocalLoad("valley"));
  loading.useLocalLoader(nullptr);
  EXPECT_EQ(nullptr, loading.activeLoader());
  loading.dropLocalLoader();
  loading.endLocalLoad();
  loading.activateNetworkLoader();
  EXPECT_EQ(&network, loading.activeLoader().get());

  // Every prefix once, in the order first asked.
  EXPECT_EQ((std::vector<std::string>{"valley", "summit"}), loading.localPrefixes());
  loading.forgetLocalPrefixes();
  EXPECT_TRUE(loading.localPrefixes().empty());

  // The network loader undone, and given back on release.
  loading.forgetNetworkLoader();
  EXPECT_EQ(nullptr, loading.activeLoader());
  EXPECT_EQ(nullptr, loading.networkLoader());
  ASSERT_TRUE(loading.setNetworkLoader(network));
  EXPECT_EQ(&network, loading.release());
  EXPECT_EQ(nullptr, loading.networkLoader());
  EXPECT_EQ(nullptr, loading.activeLoader());
}

TEST(ShapeLoadingStateTest, PointsAreOrderedByDistanceAndClearedWhole) {
  ShapeLoading loading;
  // Inserted from two threads at once.
  std::thread near([&loading] {
    for (std::uint64_t id = 0; id < 500; ++id)
      loading.insertPoint(Vector3<double>(double(id), 0.0, 0.0), id);
  });
  for (std::uint64_t id = 1000; id < 1500; ++id)
    loading.insertPoint(Vector3<double>(0.0, 10000.0 + double(id), 0.0), id);
  near.join();
  EXPECT_EQ(1000u, loading.pointCount());
  EXPECT_EQ(1000u, ShapeLoadingInspection::octree(loading).size());
  const auto nearest = loading.byDistance(Vector3<double>(-1.0, 0.0, 0.0));
  ASSERT_EQ(1000u, nearest.size());
  EXPECT_EQ(0u, nearest.front().first);
  EXPECT_FLOAT_EQ(1.0f, nearest.front().second);
  EXPECT_EQ(1499u, nearest.back().first);
  for (std::size_t i = 1; i < nearest.size(); ++i)
    EXPECT_LE(nearest[i - 1].second, nearest[i].second);
  loading.clearPoints();
  EXPECT_EQ(0u, loading.pointCount());
  EXPECT_TRUE(loading.byDistance(Vector3<double>(0.0, 0.0, 0.0)).empty());
}

} // namespace
