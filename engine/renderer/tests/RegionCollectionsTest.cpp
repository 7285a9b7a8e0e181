// The streamed collections on their own, with offline collections (no
// server): a region collection is known while it opens but joins the
// regions only when published; switches that arrive meanwhile wait for it
// and apply in order; removing and taking everything hand the collections
// back.

#include "engine/renderer/RegionCollections.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Collection = korvaneNet::NetworkCollectionManager;
using Data = korvaneNet::ClientConnectionData;

// An offline region's collection: a protocol without listener, which owns
// the settings.
std::pair<Collection*, Data*> offlineCollection(const std::string& region) {
  auto* collection = new Collection(true);
  auto* data = new Data();
  data->m_regionName = region;
  collection->setConnectionData(data);
  return {collection, data};
}

class RegionCollectionsTest : public ::testing::Test {
protected:
  RegionCollections collections{nullptr, nullptr};
};

} // namespace

TEST_F(RegionCollectionsTest, ARegionIsKnownWhileItOpensAndListedOnceItIsPublished) {
  const auto [collection, data] = offlineCollection("plane");
  collections.beginOpening(collection, data);
  EXPECT_TRUE(collections.knowsRegion("plane"));
  EXPECT_FALSE(collections.knowsRegion("far"));
  EXPECT_TRUE(collections.regions().empty());

  collections.publish(collection);
  EXPECT_EQ(collections.regions(), std::vector<Collection*>{collection});
  ASSERT_EQ(collections.regionEntries().size(), 1u);
  EXPECT_EQ(collections.regionEntries()[0].second, data);
  EXPECT_TRUE(collections.knowsRegion("plane"));

  Data* removedData = nullptr;
  std::unique_ptr<Collection> removed = collections.remove(collection, removedData);
  EXPECT_EQ(removed.get(), collection);
  EXPECT_EQ(removedData, data);
  EXPECT_TRUE(collections.regions().empty());
  EXPECT_FALSE(collections.knowsRegion("plane"));
  // Only listed collections come out.
  EXPECT_EQ(collections.remove(collection, removedData), nullptr);
  EXPECT_EQ(removedData, nullptr);
}

TEST_F(RegionCollectionsTest, AnUnlistedRegionIsForgottenAndOneOfTwoNamesakesStays) {
  const auto [first, firstData] = offlineCollection("plane");
  const auto [second, secondData] = offlineCollection("plane");
  std::unique_ptr<Collection> owned(first);
  collections.beginOpening(first, firstData);
  collections.beginOpening(second, secondData);
  collections.publish(second);
  collections.unlist(first);
  EXPECT_TRUE(collections.knowsRegion("plane")) << "the published namesake is still there";
  EXPECT_EQ(collections.regions(), std::vector<Collection*>{second});
  // Publishing what is not opening changes nothing.
  collections.publish(first);
  EXPECT_EQ(collections.regions(), std::vector<Collection*>{second});
}

TEST_F(RegionCollectionsTest, SwitchesWaitForAnOpeningCollectionAndApplyInOrder) {
  struct Case {
    std::vector<bool> streamingSwitches;
    bool startsAfterwards;
  };
  const Case cases[] = {{{}, true}, {{false}, false}, {{false, true}, true}, {{true, false}, false}};
  for (const Case& c : cases) {
    RegionCollections held(nullptr, nullptr);
    const auto [collection, data] = offlineCollection("plane");
    held.beginOpening(collection, data);
    for (bool allowed : c.streamingSwitches)
      held.allowStreaming(allowed);
    // Nothing reached the collection while it opened.
    EXPECT_TRUE(collection->startNetworkStreaming());
    held.publish(collection);
    EXPECT_EQ(collection->startNetworkStreaming(), c.startsAfterwards) << c.streamingSwitches.size();
    // A published collection takes switches at once.
    held.allowStreaming(!c.startsAfterwards);
    EXPECT_EQ(collection->startNetworkStreaming(), !c.startsAfterwards);
  }
}

TEST_F(RegionCollectionsTest, StartingCountsOpeningRegionsButNeedsAMainCollection) {
  const auto [collection, data] = offlineCollection("plane");
  collections.beginOpening(collection, data);
  collections.allowConnections(false);
  EXPECT_FALSE(collections.startNetworkStreaming()) << "no main collection";
  collections.publish(collection);
  // The deferred switches ran in order: connections off, then the start.
  EXPECT_FALSE(collection->startNetworkStreaming());
  EXPECT_FALSE(collections.startNetworkStreaming());
}

TEST_F(RegionCollectionsTest, TakingEverythingEmptiesTheListsAndHandsTheCollectionsBack) {
  const auto [collection, data] = offlineCollection("plane");
  collections.beginOpening(collection, data);
  collections.publish(collection);
  RegionCollections::Taken taken = collections.takeAll();
  EXPECT_EQ(taken.main, nullptr);
  EXPECT_EQ(taken.mainData, nullptr);
  EXPECT_EQ(taken.regions, std::vector<Collection*>{collection});
  EXPECT_TRUE(collections.regions().empty());
  EXPECT_FALSE(collections.knowsRegion("plane"));
  for (Collection* region : taken.regions)
    RegionCollections::destroy(region, false);
  // Settings that reached no protocol are the holder's to delete.
  RegionCollections::destroyMainData(nullptr, new Data());
}

TEST_F(RegionCollectionsTest, WhatIsStillListedGoesWithTheCollections) {
  // Under the leak checker: the destructor deletes published regions.
  for (const char* name : {"plane", "ridge"}) {
    const auto [collection, data] = offlineCollection(name);
    collections.beginOpening(collection, data);
    collections.publish(collection);
  }
  EXPECT_EQ(collections.regions().size(), 2u);
}
