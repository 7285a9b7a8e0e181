// The instance cache's access queues and the group that evicts from them.

#include "engine/geodata/pipeline/AccessQueue.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecoderStats;
using pipelinetest::FakeOwner;

namespace {

// Owns the entries a test puts into a queue. Member order matters: stats must exist before the
// prototype built from it, and entries come last so that they are destroyed before the prototype
// and owner they point to.
struct QueueEntries {
  QueueEntries() : stats(std::make_shared<DecoderStats>()), prototype(stats) {}
  // The id becomes the entry's x, which names() turns into a letter. Entries sit behind unique_ptr
  // because queues keep their raw addresses, which must survive growth of the vector.
  CacheEntryT* make(unsigned id) {
    entries.emplace_back(new CacheEntryT(id, 0, 0, &prototype, &owner));
    AccessQueue::initEntry(entries.back().get());
    return entries.back().get();
  }
  // Gives the entry an instance, so that it adds to the byte total of a queue; the blob's content
  // does not matter to these tests.
  void giveInstance(CacheEntryT* entry) {
    const unsigned char blob[] = {'i'};
    entry->instantiator()->create_instance(entry->x(), 0, 0, blob, 1);
  }
  // Instances still held at the end of a test are deleted while their entries and the prototype
  // are alive.
  ~QueueEntries() {
    for (auto& entry : entries)
      if (entry->instantiator()->instance())
        entry->instantiator()->delete_instance();
  }
  std::shared_ptr<DecoderStats> stats;
  CountingInstantiator prototype;
  FakeOwner owner;
  std::vector<std::unique_ptr<CacheEntryT>> entries;
};

// Spells the evicted entries in order of eviction, x = 0 as 'a', so that expectations can be short
// strings.
std::string names(const std::vector<CacheEntryT*>& evicted) {
  std::string out;
  for (CacheEntryT* entry : evicted)
    out += static_cast<char>('a' + entry->x());
  return out;
}

} // namespace

TEST(AccessQueueTest, GroupsEvictBySchemeAsEntriesAreReleased) {
  const struct {
    int scheme;
    const char* afterB;
    const char* afterC;
  } cases[] = {{LRU, "a", "ab"}, {MRU, "b", "bc"}, {FIFO, "a", "ab"}};
  for (const auto& c : cases) {
    QueueEntries e;
    // Reaching the entry limit is enough to evict: with a limit of 2, one entry stays and the
    // second forces one out. The byte limit is set high enough to play no part.
    CacheGroup group(c.scheme, 2, 1u << 30);
    CacheEntryT* a = e.make(0);
    CacheEntryT* b = e.make(1);
    CacheEntryT* entryC = e.make(2);
    group.accessQueue()->touchEntry(&e.owner, a);
    group.swap_entries();
    EXPECT_EQ(names(e.owner.swappedEntries()), "") << c.scheme;
    group.accessQueue()->touchEntry(&e.owner, b);
    group.swap_entries();
    EXPECT_EQ(names(e.owner.swappedEntries()), c.afterB) << c.scheme;
    group.accessQueue()->touchEntry(&e.owner, entryC);
    group.swap_entries();
    EXPECT_EQ(names(e.owner.swappedEntries()), c.afterC) << c.scheme;
    // Two entries meet the limit, one is evicted, and 1 < 2 ends the round.
    EXPECT_EQ(group.accessQueue()->entries(), 1u);
    for (auto& swapped : e.owner.swapped)
      EXPECT_EQ(swapped.second, SwapCaller::AccessQueue);
  }
}

TEST(AccessQueueTest, TouchingAQueuedEntryMovesItExceptInFifo) {
  const struct {
    int scheme;
    const char* first;
  } cases[] = {{FIFO, "a"}, {LRU, "b"}};
  for (const auto& c : cases) {
    QueueEntries e;
    std::unique_ptr<AccessQueue> queue(AccessQueue::createInstance(c.scheme));
    CacheEntryT* a = e.make(0);
    CacheEntryT* b = e.make(1);
    queue->touchEntry(&e.owner, a);
    queue->touchEntry(&e.owner, b);
    queue->touchEntry(&e.owner, a);
    // The second touch of a must not list it twice.
    EXPECT_EQ(queue->entries(), 2u);
    queue->swapOut();
    EXPECT_EQ(names(e.owner.swappedEntries()), c.first) << c.scheme;
  }
}

TEST(AccessQueueTest, ByteTotalFollowsListedInstancesAndTriggersEviction) {
  QueueEntries e;
  e.stats->bytesPerInstance = 100;
  // The entry limit of 100 is out of reach here, so evictions come from the 250-byte limit alone.
  CacheGroup group(LRU, 100, 250);
  CacheEntryT* a = e.make(0);
  CacheEntryT* b = e.make(1);
  CacheEntryT* entryC = e.make(2);
  // Instances are created before the entries are queued, so each touch adds 100 bytes to the
  // total.
  for (CacheEntryT* entry : {a, b, entryC})
    e.giveInstance(entry);
  group.accessQueue()->touchEntry(&e.owner, a);
  group.accessQueue()->touchEntry(&e.owner, b);
  EXPECT_EQ(group.accessQueue()->size(), 200u);
  group.swap_entries();
  EXPECT_TRUE(e.owner.swapped.empty());
  group.accessQueue()->touchEntry(&e.owner, entryC);
  EXPECT_EQ(group.accessQueue()->size(), 300u);
  group.swap_entries(); // 300 >= 250: a goes, 200 < 250 stops
  EXPECT_EQ(names(e.owner.swappedEntries()), "a");
  EXPECT_EQ(group.accessQueue()->size(), 200u);
  // Taking an entry out directly lowers the total as well, without an eviction: 200 becomes 100.
  group.accessQueue()->removeEntry(b);
  EXPECT_EQ(group.accessQueue()->size(), 100u);
  EXPECT_FALSE(group.accessQueue()->contains(b));
}

TEST(AccessQueueTest, ContainsAndUnknownSchemes) {
  QueueEntries e;
  std::unique_ptr<AccessQueue> queue(AccessQueue::createInstance(LRU));
  // A null entry is a legal question and is simply not contained.
  EXPECT_FALSE(queue->contains(nullptr));
  CacheEntryT* a = e.make(0);
  EXPECT_FALSE(queue->contains(a));
  queue->appendEntry(&e.owner, a);
  EXPECT_TRUE(queue->contains(a));
  EXPECT_FALSE(queue->empty());
  queue->swapOut();
  EXPECT_FALSE(queue->contains(a));
  EXPECT_TRUE(queue->empty());
  queue->swapOut(); // nothing left: nothing happens
  EXPECT_EQ(e.owner.swapped.size(), 1u);

  // Values that name no scheme yield a null queue instead of a default one, and a group built on
  // such a value has to cope with that.
  EXPECT_EQ(AccessQueue::createInstance(3), nullptr);
  EXPECT_EQ(AccessQueue::createInstance(-1), nullptr);
  CacheGroup broken(7, 1, 1);
  EXPECT_EQ(broken.accessQueue(), nullptr);
  broken.swap_entries(); // no queue: harmless
}

// swapOut() takes an entry off the queue and notifies its owner, but the eviction stays open until
// it is confirmed. A reclaim in between wins, and the later confirmation has to return false.
TEST(AccessQueueTest, ReclaimCallsOffAPendingEviction) {
  QueueEntries e;
  std::unique_ptr<AccessQueue> queue(AccessQueue::createInstance(LRU));
  CacheEntryT* a = e.make(0);
  CacheEntryT* b = e.make(1);
  queue->touchEntry(&e.owner, a);
  queue->touchEntry(&e.owner, b);
  queue->swapOut(); // a leaves the queue; its owner has not acted yet
  ASSERT_EQ(names(e.owner.swappedEntries()), "a");
  EXPECT_TRUE(queue->reclaim(a)); // a request takes it back first
  EXPECT_FALSE(queue->confirmEviction(a));
  EXPECT_TRUE(queue->reclaim(b)); // a queued entry is simply taken out
  EXPECT_FALSE(queue->contains(b));
  // By now b is neither queued nor awaiting eviction, so there is nothing left to take back.
  EXPECT_FALSE(queue->reclaim(b));
  queue->touchEntry(&e.owner, b);
  queue->swapOut();
  // Without a reclaim in between, the same sequence is confirmed.
  EXPECT_TRUE(queue->confirmEviction(b));
}

TEST(AccessQueueTest, RemoveCacheEvictsOnlyThatCachesEntries) {
  QueueEntries e;
  FakeOwner other;
  std::unique_ptr<AccessQueue> queue(AccessQueue::createInstance(MRU));
  CacheEntryT* a = e.make(0);
  CacheEntryT* b = e.make(1);
  CacheEntryT* foreign = e.make(2);
  queue->touchEntry(&e.owner, a);
  // The entry was made with e.owner but is queued for the other owner; the queue goes by the owner
  // given with the touch.
  queue->touchEntry(&other, foreign);
  queue->touchEntry(&e.owner, b);
  queue->removeCache(&e.owner);
  // The entries leave in list order, a before b, even though this queue evicts the most recently
  // used first.
  EXPECT_EQ(names(e.owner.swappedEntries()), "ab");
  EXPECT_TRUE(other.swapped.empty());
  EXPECT_EQ(queue->entries(), 1u);
  EXPECT_TRUE(queue->contains(foreign));
}

TEST(AccessQueueTest, GroupCountsUsersOnce) {
  FakeOwner a, b;
  CacheGroup group(LRU, 10, 10);
  group.addUser(&a);
  // Adding the same user again must not raise the count, so that a single removal is enough to
  // take it off.
  group.addUser(&a);
  group.addUser(&b);
  EXPECT_EQ(group.users(), 2);
  group.removeUser(&a);
  EXPECT_EQ(group.users(), 1);
}

// Entries that are removed or reclaimed and then touched go to the back of the queue, in FIFO too,
// because they are no longer listed at that moment. Repeated rounds would expose stale links or
// totals that drift.
TEST(AccessQueueTest, EntriesTakenOutAndPutBackKeepTheirOrderAndTotals) {
  const struct {
    int scheme;
    const char* evicted;
  } cases[] = {{LRU, "b"}, {MRU, "c"}, {FIFO, "b"}};
  for (const auto& c : cases) {
    QueueEntries e;
    // The limit of 3 lets two entries stay and makes the third one trigger exactly one eviction.
    CacheGroup group(c.scheme, 3, 1u << 30);
    AccessQueue* queue = group.accessQueue();
    CacheEntryT* a = e.make(0);
    CacheEntryT* b = e.make(1);
    CacheEntryT* entryC = e.make(2);
    queue->touchEntry(&e.owner, a);
    queue->touchEntry(&e.owner, b);
    // Taken before the rounds as the reference for the byte total afterwards.
    const unsigned twoEntries = queue->size();
    // Handed out and given back again and again: the queue ends b, a.
    for (int round = 0; round < 5; ++round) {
      // One round takes a, b through b, a, then a, b twice, and back to b, a.
      queue->removeEntry(a);
      queue->touchEntry(&e.owner, a);
      EXPECT_TRUE(queue->reclaim(b));
      queue->touchEntry(&e.owner, b);
      queue->removeEntry(b);
      queue->touchEntry(&e.owner, b);
      queue->removeEntry(a);
      queue->touchEntry(&e.owner, a);
    }
    EXPECT_EQ(queue->entries(), 2u) << c.scheme;
    EXPECT_EQ(queue->size(), twoEntries) << c.scheme;
    group.swap_entries();
    EXPECT_EQ(names(e.owner.swappedEntries()), "") << c.scheme;
    // The order is now b, a, c: LRU and FIFO evict b from the front, MRU evicts c from the back.
    queue->touchEntry(&e.owner, entryC);
    group.swap_entries();
    EXPECT_EQ(names(e.owner.swappedEntries()), c.evicted) << c.scheme;
    EXPECT_EQ(queue->entries(), 2u) << c.scheme;
    EXPECT_FALSE(queue->contains(c.evicted[0] == 'b' ? b : entryC)) << c.scheme;
    EXPECT_TRUE(queue->contains(a)) << c.scheme;
  }
}
