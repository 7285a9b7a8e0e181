// The binned priority queue: bins, pop order, removal bookkeeping, updates,
// snapshots and waking a waiting consumer.

#include "engine/geodata/pipeline/BinnedPriorityQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The queue writes the bin field itself, through the reference that ItemBin returns, and the tests
// hand it back as the place to look when removing.
struct Item {
  float priority = 0.0f;
  unsigned bin = 0;
  int id = 0;
};
struct ItemPriority {
  float operator()(Item* const& item) const { return item->priority; }
};
struct ItemBin {
  unsigned& operator()(Item* const& item) const { return item->bin; }
};
using Queue = BinnedPriorityQueue<Item*, ItemPriority, ItemBin>;
// The lowest bin reported by an empty queue. Being the largest unsigned value, it lies above every
// real bin.
constexpr unsigned kNone = 4294967295u;

} // namespace

TEST(BinnedQueueTest, PrioritiesLandInTheirBins) {
  // The range 0 to 2 is split into 1024 bins, so a priority is multiplied by 512 and rounded down:
  // 1.997 gives 1022.46 and bin 1022. From 2.0 upwards everything shares the last bin, 1023.
  Queue queue(2.0f, 1024);
  const struct {
    float priority;
    unsigned bin;
  } cases[] = {{2.0f, 1023}, {5.0f, 1023}, {1.0f, 512}, {0.0f, 0}, {1.997f, 1022}, {0.5f, 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(queue.binOf(c.priority), c.bin) << c.priority;
    Item item{c.priority};
    queue.insert(&item);
    EXPECT_EQ(item.bin, c.bin);
    // The _unguarded calls leave locking to the caller. The item must come out again because it
    // lives on the stack and ends with this pass of the loop.
    std::lock_guard<RecursiveMutex> lock(queue.mutex());
    EXPECT_TRUE(queue.remove_unguarded(&item, item.bin));
  }
}

TEST(BinnedQueueTest, PopsHighestBinFirstAndLastInsertedFirstWithinABin) {
  Queue queue(2.0f, 1024);
  // The bins are 512 for a and b, 921 for c and 51 for d; b was inserted after a and so comes out
  // before it.
  Item a{1.0f, 0, 1}, b{1.0f, 0, 2}, c{1.8f, 0, 3}, d{0.1f, 0, 4};
  for (Item* item : {&a, &b, &c, &d})
    queue.insert(item);
  std::vector<int> order;
  Item* out = nullptr;
  // The size is checked first because a pop on an empty queue waits for an element.
  while (queue.size() > 0 && queue.popHighestPriorityElement(out))
    order.push_back(out->id);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
}

TEST(BinnedQueueTest, RemovingTheOnlyElementResetsTheBounds) {
  Queue queue(2.0f, 1024);
  Item item{1.0f};
  queue.insert(&item);
  EXPECT_EQ(queue.highestBin(), 512u);
  EXPECT_EQ(queue.lowestBin(), 512u);
  {
    std::lock_guard<RecursiveMutex> lock(queue.mutex());
    EXPECT_TRUE(queue.remove_unguarded(&item, item.bin));
  }
  EXPECT_EQ(queue.highestBin(), 0u);
  EXPECT_EQ(queue.lowestBin(), kNone);
  // Bin 128 lies below the former 512, so a stale upper bound would show up here.
  Item next{0.25f};
  queue.insert(&next);
  EXPECT_EQ(queue.highestBin(), 128u);
  EXPECT_EQ(queue.lowestBin(), 128u);
}

TEST(BinnedQueueTest, EmptiedBinsMoveTheBoundsToTheNextNonEmptyBin) {
  Queue queue(2.0f, 1024);
  // These land in bins 51, 512 and 972, so each removal at an end has to skip many empty bins to
  // reach the middle one.
  Item low{0.1f}, mid{1.0f}, high{1.9f};
  for (Item* item : {&low, &mid, &high})
    queue.insert(item);
  std::lock_guard<RecursiveMutex> lock(queue.mutex());
  EXPECT_TRUE(queue.remove_unguarded(&high, high.bin));
  EXPECT_EQ(queue.highestBin(), mid.bin);
  EXPECT_TRUE(queue.remove_unguarded(&low, low.bin));
  EXPECT_EQ(queue.lowestBin(), mid.bin);
  EXPECT_FALSE(queue.remove_unguarded(&low, low.bin)); // outside the bounds
  Item stranger{1.0f};
  stranger.bin = mid.bin;
  EXPECT_FALSE(queue.remove_unguarded(&stranger, stranger.bin)); // not in its bin
  // The two failed removals must not have lowered the count.
  EXPECT_EQ(queue.size(), 1);
}

TEST(BinnedQueueTest, UpdateMovesOnlyBetweenBins) {
  Queue queue(2.0f, 1024);
  Item item{1.0f};
  queue.insert(&item);
  // 1.0005 * 512 is 512.256, still bin 512, so the update succeeds without a move.
  item.priority = 1.0005f; // same bin
  EXPECT_TRUE(queue.update(&item));
  EXPECT_EQ(item.bin, 512u);
  item.priority = 1.5f;
  EXPECT_TRUE(queue.update(&item));
  EXPECT_EQ(item.bin, 768u);
  // The upper bound follows the item to its new bin, and the count shows it was moved, not
  // inserted twice.
  EXPECT_EQ(queue.highestBin(), 768u);
  EXPECT_EQ(queue.size(), 1);

  Item absent{0.5f};
  // The item was never inserted and its bin field is made up; update() has to report this and must
  // not add it.
  absent.bin = 3;
  EXPECT_FALSE(queue.update(&absent));
  EXPECT_EQ(queue.size(), 1);
}

TEST(BinnedQueueTest, SnapshotsListInPopOrderAndLeaveTheQueueAlone) {
  Queue queue(2.0f, 1024);
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < 10; ++i) {
    // Ten items share five priorities, two in each bin. The later of a pair is listed first, so
    // the ids run 9, 4, 8, 3 and so on.
    items.emplace_back(new Item{0.15f * static_cast<float>(i % 5), 0, i});
    queue.insert(items.back().get());
  }
  // Asking for more than there is returns what there is.
  const std::vector<Item*> top = queue.getHighestPriorityElements(64);
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(queue.size(), 10);
  EXPECT_EQ(queue.getAllElements(), top);
  EXPECT_EQ(queue.getHighestPriorityElements(3), std::vector<Item*>(top.begin(), top.begin() + 3));
  // Popping comes last, since it empties the queue the snapshots are compared with.
  for (Item* expected : top) {
    Item* popped = nullptr;
    ASSERT_TRUE(queue.popHighestPriorityElement(popped));
    EXPECT_EQ(popped, expected);
  }
}

TEST(BinnedQueueTest, WakeLetsAWaitingConsumerReturnEmptyHanded) {
  Queue queue(2.0f, 1024);
  // Starts at -1, a value neither consumer stores.
  std::atomic<int> result{-1};
  std::thread consumer([&] {
    Item* out = nullptr;
    result = queue.popHighestPriorityElement(out) ? 1 : 0;
  });
  // The consumer may not be waiting yet when this runs. The wake stays in effect until
  // resetWake(), so the pop returns false in either order.
  queue.wake();
  consumer.join();
  EXPECT_EQ(result.load(), 0);
  // Elements are still handed out while woken; after resetWake a pop waits again.
  Item item{1.0f};
  queue.insert(&item);
  Item* out = nullptr;
  EXPECT_TRUE(queue.popHighestPriorityElement(out));
  queue.resetWake();
  // Whether the insert below comes before or after the pop starts, the result must be 2; a wake
  // still in effect could let the pop return early with 3.
  std::thread late([&] {
    Item* got = nullptr;
    result = queue.popHighestPriorityElement(got) ? 2 : 3;
  });
  Item later{0.5f};
  queue.insert(&later);
  late.join();
  EXPECT_EQ(result.load(), 2);
}

TEST(BinnedQueueTest, LocateFindsElementsWhateverTheHint) {
  Queue queue(2.0f, 1024);
  Item a{1.0f}, b{0.2f};
  queue.insert(&a);
  queue.insert(&b);
  std::lock_guard<RecursiveMutex> lock(queue.mutex());
  EXPECT_TRUE(queue.locate_unguarded(&a, a.bin));
  // The hint points to the bin of b, 102, while a lies in 512, so the search has to go beyond the
  // hinted bin.
  EXPECT_TRUE(queue.locate_unguarded(&a, b.bin));
  Item c{1.0f};
  // This item has the priority of a but was never inserted; elements are matched by pointer, not
  // by priority.
  EXPECT_FALSE(queue.locate_unguarded(&c, a.bin));
}
